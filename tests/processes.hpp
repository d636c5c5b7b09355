#pragma once

// The programs of this build run as processes with fork and exec, on
// descriptors, limits and users the tests choose; under the build's
// emulator in a cross build. ELIMIT_PATH and ELIMIT_LIMITED_ROWS_PATH name
// the program and its limited-rows build, ELIMIT_EMULATOR the emulator.
// Every child ends with the test process, however that ends (at its time
// limit, say): the system sends it SIGKILL then. A program that a child
// starts in turn (strace's) is bound to it the same way, through the bound
// child (ELIMIT_BOUND_CHILD_PATH, tests/bound_child.cpp).

#include <sched.h>
#include <sys/personality.h>
#include <sys/prctl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace test_processes {

using namespace std::chrono_literals;

// The sanitizers the build carries, for the few tests that allow for them.
#if defined(__has_feature)
#define TEST_PROCESSES_HAS_FEATURE(name) __has_feature(name)
#else
#define TEST_PROCESSES_HAS_FEATURE(name) 0
#endif
#if defined(__SANITIZE_ADDRESS__) || TEST_PROCESSES_HAS_FEATURE(address_sanitizer)
constexpr bool address_sanitizer = true;
#else
constexpr bool address_sanitizer = false;
#endif
#if defined(__SANITIZE_THREAD__) || TEST_PROCESSES_HAS_FEATURE(thread_sanitizer)
constexpr bool thread_sanitizer = true;
#else
constexpr bool thread_sanitizer = false;
#endif

inline const std::string elimit_path = ELIMIT_PATH;
inline const std::string limited_path = ELIMIT_LIMITED_ROWS_PATH;
inline const std::string bound_child_path = ELIMIT_BOUND_CHILD_PATH;

// A resource limit for Launch, as setrlimit takes it.
struct Limit {
    int resource;
    rlim_t value;
};

// A descriptor number for Launch: the child gets the parent's own, or none.
constexpr int inherit = -2;
constexpr int closed = -1;

struct Launch {
    Launch(std::string program, std::vector<std::string> argv,
           std::optional<std::vector<std::string>> variables = std::nullopt)
        : path(std::move(program)), arguments(std::move(argv)), environment(std::move(variables)) {}

    std::string path;
    std::vector<std::string> arguments;                  // argv, argv[0] included
    std::optional<std::vector<std::string>> environment;  // the parent's when none is given
    int input = inherit;
    int output = inherit;
    int error = inherit;
    bool ignore_pipe_signal = false;
    bool ignore_file_size_signal = false;  // SIGXFSZ, as "trap '' XFSZ" leaves it
    int only_cpu = -1;  // the one CPU the child may run on, or -1 for the parent's set
    std::vector<Limit> limits;  // set in the child before the exec, soft and hard alike
    bool fixed_layout = false;  // no address-space randomization: the stack starts where it always does
    uid_t own_user = 0;         // a user id (and group id) the child switches to first, or 0 for none
};

// A cross build runs its programs through the build's emulator: its command
// and arguments, separated by ";", or nothing for a native build.
#ifndef ELIMIT_EMULATOR
#define ELIMIT_EMULATOR ""
#endif

inline std::vector<std::string> emulator_command() {
    std::vector<std::string> command;
    std::stringstream entries(ELIMIT_EMULATOR);
    std::string entry;
    while (std::getline(entries, entry, ';')) {
        if (!entry.empty()) command.push_back(entry);
    }
    return command;
}

// The launch as it is executed: with an emulator, the emulator goes in front
// of this build's program, whether the program is the one started or the
// one strace starts. The program then gets its own path as argv[0], also
// where the launch gives it none; it ignores its arguments either way.
inline Launch emulated(Launch launch) {
    const std::vector<std::string> emulator = emulator_command();
    if (emulator.empty()) return launch;
    auto ours = [](const std::string& path) {
        return path == elimit_path || path == limited_path || path == bound_child_path;
    };
    if (ours(launch.path)) {
        std::vector<std::string> arguments = emulator;
        arguments.push_back(launch.path);
        if (!launch.arguments.empty()) {
            arguments.insert(arguments.end(), launch.arguments.begin() + 1, launch.arguments.end());
        }
        launch.path = emulator.front();
        launch.arguments = std::move(arguments);
        return launch;
    }
    // Each of this build's programs among the arguments (the bound child's
    // and the program it starts), from the last.
    for (auto program = launch.arguments.end(); program != launch.arguments.begin();) {
        --program;
        if (ours(*program)) program = launch.arguments.insert(program, emulator.begin(), emulator.end());
    }
    return launch;
}

inline std::string describe_status(int status) {
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return std::string("killed by ") + ::strsignal(WTERMSIG(status));
    return "status " + std::to_string(status);
}

// A started child; killed and reaped when it goes out of scope unreaped.
class Process {
public:
    Process() = default;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process() { kill_and_reap(); }

    // Forks and execs; returns once the exec has succeeded, false when it did
    // not: with the reason as a test failure, or in *exec_error when given.
    bool start(const Launch& requested, int* exec_error = nullptr) {
        const Launch launch = emulated(requested);
        std::vector<char*> argv;
        for (const std::string& argument : launch.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        if (launch.environment) {
            for (const std::string& variable : *launch.environment) envp.push_back(const_cast<char*>(variable.c_str()));
        }
        envp.push_back(nullptr);
        char* const* environment = launch.environment ? envp.data() : environ;

        int report[2];
        if (::pipe2(report, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe: " << std::strerror(errno);
            return false;
        }
        const pid_t parent = ::getpid();
        pid = ::fork();
        if (pid < 0) {
            ADD_FAILURE() << "fork: " << std::strerror(errno);
            ::close(report[0]);
            ::close(report[1]);
            return false;
        }
        if (pid == 0) run_child(launch, argv.data(), environment, report[1], parent);
        ::close(report[1]);
        int child_errno = 0;
        ssize_t n;
        do n = ::read(report[0], &child_errno, sizeof child_errno);
        while (n < 0 && errno == EINTR);
        ::close(report[0]);
        if (n > 0) {
            if (exec_error != nullptr) {
                *exec_error = child_errno;
            } else {
                ADD_FAILURE() << "exec of " << launch.path << ": " << std::strerror(child_errno);
            }
            reap();
            return false;
        }
        return true;
    }

    // Waits for the end within the limit: the wait status, or nullopt when
    // the child was still running then (it is killed).
    std::optional<int> wait(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (pid > 0) {
            int status = 0;
            const pid_t done = ::waitpid(pid, &status, WNOHANG);
            if (done == pid) {
                pid = -1;
                return status;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                kill_and_reap();
                return std::nullopt;
            }
            std::this_thread::sleep_for(2ms);
        }
        return std::nullopt;
    }

    void signal(int number) {
        if (pid > 0) ::kill(pid, number);
    }

    // Waits until the child has used the given CPU time, all its threads
    // together; false when it ended or the wall-clock limit passed first.
    bool wait_for_cpu_time(std::chrono::milliseconds used, std::chrono::milliseconds limit) {
        clockid_t clock;
        if (pid <= 0 || ::clock_getcpuclockid(pid, &clock) != 0) return false;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            timespec now{};
            if (::clock_gettime(clock, &now) != 0) return false;
            if (std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec) >= used) return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }

    // The child's threads as the system counts them, or -1 when it is gone.
    int threads() const {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        std::string field;
        while (pid > 0 && status >> field) {
            int count = -1;
            if (field == "Threads:" && status >> count) return count;
        }
        return -1;
    }

    // Kills the child if it is still there and returns how it ended.
    std::optional<int> kill_and_reap() {
        if (pid <= 0) return std::nullopt;
        ::kill(pid, SIGKILL);
        return reap();
    }

private:
    std::optional<int> reap() {
        int status = 0;
        pid_t done;
        do done = ::waitpid(pid, &status, 0);
        while (done < 0 && errno == EINTR);
        pid = -1;
        if (done < 0) return std::nullopt;
        return status;
    }

    [[noreturn]] static void run_child(const Launch& launch, char* const* argv, char* const* envp, int report,
                                       pid_t parent) {
        for (int number : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ}) ::signal(number, SIG_DFL);
        if (launch.ignore_pipe_signal) ::signal(SIGPIPE, SIG_IGN);
        if (launch.ignore_file_size_signal) ::signal(SIGXFSZ, SIG_IGN);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        if (launch.only_cpu >= 0) {
            cpu_set_t set;
            CPU_ZERO(&set);
            CPU_SET(launch.only_cpu, &set);
            if (::sched_setaffinity(0, sizeof set, &set) != 0) fail_child(report);
        }
        if (launch.own_user != 0) {
            const uid_t user = launch.own_user;
            if (::setgroups(0, nullptr) != 0 || ::setresgid(user, user, user) != 0 ||
                ::setresuid(user, user, user) != 0) {
                fail_child(report);
            }
        }
        if (launch.fixed_layout && ::personality(ADDR_NO_RANDOMIZE) == -1) fail_child(report);
        for (const Limit& limit : launch.limits) {
            const rlimit value{limit.value, limit.value};
            if (::setrlimit(limit.resource, &value) != 0) fail_child(report);
        }
        // After the change of user, which clears it; the exec keeps it. A
        // parent gone before it was set is seen here.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail_child(report);
        if (::getppid() != parent) ::_exit(127);
        // A source may itself be 0, 1 or 2 (when the test runs with one of
        // them closed): every source moves above them before any is placed.
        int sources[3] = {launch.input, launch.output, launch.error};
        for (int& source : sources) {
            if (source >= 0 && (source = ::fcntl(source, F_DUPFD_CLOEXEC, 3)) < 0) fail_child(report);
        }
        for (int target = 0; target < 3; ++target) {
            if (sources[target] == closed) {
                ::close(target);
            } else if (sources[target] != inherit && ::dup2(sources[target], target) < 0) {
                fail_child(report);
            }
        }
        ::execve(launch.path.c_str(), argv, envp);
        fail_child(report);
    }

    [[noreturn]] static void fail_child(int report) {
        const int number = errno;
        ssize_t ignored = ::write(report, &number, sizeof number);
        (void)ignored;
        ::_exit(127);
    }

    pid_t pid = -1;
};

inline std::string describe(const std::optional<int>& ending) {
    return ending ? describe_status(*ending) : "still running at the time limit";
}

inline bool exited_with(const std::optional<int>& ending, int code) {
    return ending && WIFEXITED(*ending) && WEXITSTATUS(*ending) == code;
}

inline bool killed_by(const std::optional<int>& ending, int number) {
    return ending && WIFSIGNALED(*ending) && WTERMSIG(*ending) == number;
}

// The first CPU of this process's affinity mask.
inline int first_usable_cpu() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return 0;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set)) return cpu;
    }
    return 0;
}

// An emulator that runs the program has threads, stacks and mappings of its
// own, which limits set for the program would hold instead.
inline bool runs_under_an_emulator() { return !emulator_command().empty(); }

// A copy of a program in a directory of its own that every user may enter,
// for a child that switches to another user: the build's own folders need
// not be open to others. The copy is made in the first of TMPDIR, /tmp,
// /var/tmp and /dev/shm where it can be made and where `runs` says it runs
// (a file system may forbid running programs); path is empty when there is
// no such place. Gone when it goes out of scope.
class ReachableCopy {
public:
    template <typename Runs>
    ReachableCopy(const std::string& program, Runs runs) {
        const char* from_environment = std::getenv("TMPDIR");
        const std::string candidates[] = {from_environment != nullptr ? from_environment : "", "/tmp", "/var/tmp",
                                          "/dev/shm"};
        for (const std::string& parent : candidates) {
            if (!parent.empty() && make_in(parent, program)) {
                if (runs(path_)) return;
                remove();
            }
        }
    }
    ReachableCopy(const ReachableCopy&) = delete;
    ReachableCopy& operator=(const ReachableCopy&) = delete;
    ~ReachableCopy() { remove(); }

    const std::string& path() const { return path_; }

private:
    bool make_in(const std::string& parent, const std::string& program) {
        std::string pattern = parent + "/elimit-copy-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) return false;
        directory_ = pattern;
        path_ = directory_ + "/" + program.substr(program.rfind('/') + 1);
        if (::chmod(directory_.c_str(), 0755) == 0 && copy(program, path_)) return true;
        remove();
        return false;
    }

    static bool copy(const std::string& from, const std::string& to) {
        const int source = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
        if (source < 0) return false;
        const int target = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700);
        bool copied = target >= 0;
        char chunk[65536];
        for (ssize_t n; copied && (n = ::read(source, chunk, sizeof chunk)) != 0;) {
            copied = n > 0 && ::write(target, chunk, static_cast<std::size_t>(n)) == n;
        }
        ::close(source);
        // Explicit modes: the umask of whoever runs the tests plays no part.
        if (target >= 0) copied = ::fchmod(target, 0755) == 0 && ::close(target) == 0 && copied;
        return copied;
    }

    void remove() {
        if (!path_.empty()) ::unlink(path_.c_str());
        if (!directory_.empty()) ::rmdir(directory_.c_str());
        path_.clear();
        directory_.clear();
    }

    std::string directory_;
    std::string path_;
};

}  // namespace test_processes
