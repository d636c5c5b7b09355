// bound_child PROGRAM [ARGUMENT...]: runs the program as this process, bound
// to the life of its parent: when the parent ends, however it ends, the
// system sends the program SIGKILL. A tracer that a test starts is bound to
// the test that way, and the traced program, started by the tracer, to the
// tracer through this one: a test ended at its time limit leaves neither
// behind. Status 127 when the program cannot be started.

#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: bound_child PROGRAM [ARGUMENT...]\n", stderr);
        return 127;
    }
    const pid_t parent = ::getppid();
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) {
        std::fprintf(stderr, "bound_child: prctl: %s\n", std::strerror(errno));
        return 127;
    }
    // A parent gone before the binding finds this process adopted already.
    if (::getppid() != parent) return 127;
    ::execv(argv[1], argv + 1);
    std::fprintf(stderr, "bound_child: %s: %s\n", argv[1], std::strerror(errno));
    return 127;
}
