// The program as a process: the real binary (and its limited-rows build) run
// with fork and exec on descriptors made here: regular files, pipes, a
// pseudo-terminal, SOCK_SEQPACKET sockets, /dev/null and /dev/full. What is
// checked is what a user sees: the bytes on standard output, when they
// arrive, standard error and how the process ends.

#include <gtest/gtest.h>

#include <sched.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <poll.h>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <unistd.h>
#include <vector>

#include "tests/descriptors.hpp"

extern char** environ;

// The sanitizers the build carries, for the few tests that allow for them.
#if defined(__has_feature)
#define PROGRAM_TEST_HAS_FEATURE(name) __has_feature(name)
#else
#define PROGRAM_TEST_HAS_FEATURE(name) 0
#endif
#if defined(__SANITIZE_ADDRESS__) || PROGRAM_TEST_HAS_FEATURE(address_sanitizer)
constexpr bool address_sanitizer = true;
#else
constexpr bool address_sanitizer = false;
#endif
#if defined(__SANITIZE_THREAD__) || PROGRAM_TEST_HAS_FEATURE(thread_sanitizer)
constexpr bool thread_sanitizer = true;
#else
constexpr bool thread_sanitizer = false;
#endif

namespace {

using test_descriptors::Descriptor;
using namespace std::chrono_literals;

const std::string elimit_path = ELIMIT_PATH;
const std::string limited_path = ELIMIT_LIMITED_ROWS_PATH;

// Long enough for anything that must end "promptly"; every such end is in
// fact far below a second.
constexpr auto prompt = 20s;

// --- expected bytes -----------------------------------------------------------

// The banner as the device receives it: 82 bytes of text, four LFs as CR LF.
const std::string banner =
    "\x91\xCE\x90\x94\x65\x82\xCC\x8B\xDF\x8E\x97\x92\x6C\x0D\x0A"
    "\x65\x3D\x6C\x69\x6D\x5B\x73\x81\xA8\x81\x87\x5D\x81\x40\x28\x31\x2B\x31\x2F\x73\x29\x5E\x73"
    "\x82\xC5\x8B\x81\x82\xDF\x82\xE9\x0D\x0A"
    "\x92\x41\x82\xB5\x81\x41\x90\xB3\x8A\x6D\x82\xC9\x8B\x81\x82\xDF\x82\xE9\x82\xC9\x82\xCD\x90"
    "\x94\x8E\x9E\x8A\xD4\x82\xA9\x82\xA9\x82\xE9\x0D\x0A"
    "\x0D\x0A";

// "の時　" between s and "e=".
const std::string row_middle = "\x82\xCC\x8E\x9E\x81\x40";

// The first three row lines, s = 2,000,000, 3,000,000 and 4,000,000.
const std::string first_rows[3] = {
    "s=2000000.000000\x82\xCC\x8E\x9E\x81\x40" "e=2.71828114926894093300\x0D\x0A",
    "s=3000000.000000\x82\xCC\x8E\x9E\x81\x40" "e=2.71828137579237694200\x0D\x0A",
    "s=4000000.000000\x82\xCC\x8E\x9E\x81\x40" "e=2.71828148905354716200\x0D\x0A",
};

// The s of a row, rows counted from 1.
long long step_count(int row) { return (row + 1) * 1000000LL; }

// --- descriptors ----------------------------------------------------------------

int close_on_exec(int fd) {
    if (fd >= 0) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
}

int temporary_file() { return close_on_exec(test_descriptors::temporary_file()); }

int open_path(const char* path, int flags) { return ::open(path, flags | O_CLOEXEC); }

struct Pipe {
    Descriptor read;
    Descriptor write;
};

void open_pipe(Pipe& pipe) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    pipe.read.reset(ends[0]);
    pipe.write.reset(ends[1]);
}

// Everything a regular file holds, from its start.
std::string file_content(int fd) {
    std::string content;
    char chunk[4096];
    off_t offset = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, chunk, sizeof chunk, offset);
        if (n <= 0) return content;
        content.append(chunk, static_cast<std::size_t>(n));
        offset += n;
    }
}

off_t file_size(int fd) {
    struct stat status;
    return ::fstat(fd, &status) == 0 ? status.st_size : -1;
}

// Reads from a pipe or terminal until `length` bytes have come, the writer
// is gone or nothing has come for the time limit; no more than `length`.
std::string read_up_to(int fd, std::size_t length, int limit_ms = 20000) {
    std::string received;
    char chunk[4096];
    while (received.size() < length) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, limit_ms) <= 0) break;
        const std::size_t wanted = std::min(sizeof chunk, length - received.size());
        const ssize_t n = ::read(fd, chunk, wanted);
        if (n <= 0) break;
        received.append(chunk, static_cast<std::size_t>(n));
    }
    return received;
}

// Like read_up_to, but each read takes whatever is there, so that the ends
// of the reads, which `read_ends` receives, show how the bytes arrived. May
// return more than `length`.
std::string read_at_least(int fd, std::size_t length, std::vector<std::size_t>& read_ends,
                          int limit_ms = 20000) {
    std::string received;
    char chunk[4096];
    while (received.size() < length) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, limit_ms) <= 0) break;
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) break;
        received.append(chunk, static_cast<std::size_t>(n));
        read_ends.push_back(received.size());
    }
    return received;
}

// --- processes ------------------------------------------------------------------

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
    int only_cpu = -1;  // the one CPU the child may run on, or -1 for the parent's set
    std::vector<Limit> limits;  // set in the child before the exec, soft and hard alike
    uid_t own_user = 0;         // a user id (and group id) the child switches to first, or 0 for none
};

// A cross build runs its programs through the build's emulator: its command
// and arguments, separated by ";", or nothing for a native build.
#ifndef ELIMIT_EMULATOR
#define ELIMIT_EMULATOR ""
#endif

std::vector<std::string> emulator_command() {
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
Launch emulated(Launch launch) {
    const std::vector<std::string> emulator = emulator_command();
    if (emulator.empty()) return launch;
    auto ours = [](const std::string& path) { return path == elimit_path || path == limited_path; };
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
    const auto program = std::find_if(launch.arguments.begin(), launch.arguments.end(), ours);
    if (program != launch.arguments.end()) launch.arguments.insert(program, emulator.begin(), emulator.end());
    return launch;
}

std::string describe_status(int status) {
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
        pid = ::fork();
        if (pid < 0) {
            ADD_FAILURE() << "fork: " << std::strerror(errno);
            ::close(report[0]);
            ::close(report[1]);
            return false;
        }
        if (pid == 0) run_child(launch, argv.data(), environment, report[1]);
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

    [[noreturn]] static void run_child(const Launch& launch, char* const* argv, char* const* envp,
                                       int report) {
        for (int number : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::signal(number, SIG_DFL);
        if (launch.ignore_pipe_signal) ::signal(SIGPIPE, SIG_IGN);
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
        for (const Limit& limit : launch.limits) {
            const rlimit value{limit.value, limit.value};
            if (::setrlimit(limit.resource, &value) != 0) fail_child(report);
        }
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

std::string describe(const std::optional<int>& ending) {
    return ending ? describe_status(*ending) : "still running at the time limit";
}

bool exited_with(const std::optional<int>& ending, int code) {
    return ending && WIFEXITED(*ending) && WEXITSTATUS(*ending) == code;
}

bool killed_by(const std::optional<int>& ending, int number) {
    return ending && WIFSIGNALED(*ending) && WTERMSIG(*ending) == number;
}

// The first CPU of this process's affinity mask.
int first_usable_cpu() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return 0;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set)) return cpu;
    }
    return 0;
}

// The device writes of a run of the limited program with the given rows to
// a SOCK_SEQPACKET socket, which keeps each write one message.
std::vector<std::string> device_writes_of(int rows) {
    std::vector<std::string> writes;
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        ADD_FAILURE() << "socketpair: " << std::strerror(errno);
        return writes;
    }
    Descriptor device(ends[0]);
    Descriptor peer(ends[1]);
    Descriptor error(temporary_file());
    Process process;
    Launch launch{limited_path, {limited_path, std::to_string(rows)}};
    launch.output = device.fd;
    launch.error = error.fd;
    if (!process.start(launch)) return writes;
    device.reset(-1);
    char message[4096];
    for (;;) {
        pollfd ready{peer.fd, POLLIN, 0};
        if (::poll(&ready, 1, 20000) <= 0) {
            ADD_FAILURE() << "no write for 20 s";
            break;
        }
        const ssize_t n = ::recv(peer.fd, message, sizeof message, 0);
        if (n <= 0) break;
        writes.emplace_back(message, static_cast<std::size_t>(n));
    }
    const std::optional<int> ending = process.wait(prompt);
    EXPECT_TRUE(exited_with(ending, 0)) << describe(ending);
    EXPECT_EQ(file_content(error.fd), "");
    return writes;
}

// --- normal ends ------------------------------------------------------------------

TEST(ProgramTest, FirstThreeRowLinesToAFileByteForByte) {
    Descriptor output(temporary_file());
    Descriptor error(temporary_file());
    ASSERT_GE(output.fd, 0);
    ASSERT_GE(error.fd, 0);
    Launch launch{limited_path, {limited_path, "3"}};
    launch.output = output.fd;
    launch.error = error.fd;
    Process process;
    ASSERT_TRUE(process.start(launch));
    const std::optional<int> ending = process.wait(prompt);
    EXPECT_TRUE(exited_with(ending, 0)) << describe(ending);

    ASSERT_EQ(banner.size(), 86u);
    const std::string expected = banner + first_rows[0] + first_rows[1] + first_rows[2];
    const std::string written = file_content(output.fd);
    EXPECT_TRUE(written == expected) << written.size() << " bytes written, " << expected.size()
                                     << " expected";
    EXPECT_EQ(file_content(error.fd), "");
}

// The e of rows 1 to `rows` by the arithmetic rule on the x87 unit, which
// multiplies with a 64-bit significand: the factor 1 + 1/s and every product
// formed in extended precision and stored as binary64. Empty where long
// double is not that format.
std::vector<double> x87_products(int rows) {
    std::vector<double> products;
#if defined(__i386__) || defined(__x86_64__)
    if (std::numeric_limits<long double>::digits != 64) return products;
    for (int row = 1; row <= rows; ++row) {
        const long long s = step_count(row);
        const double factor = static_cast<double>(1.0L / static_cast<long double>(s) + 1.0L);
        double e = 1.0;
        for (long long i = 0; i < s; ++i) e = static_cast<double>(static_cast<long double>(e) * factor);
        products.push_back(e);
    }
#else
    (void)rows;
#endif
    return products;
}

// A normal end to a file: the banner and every row line, in row order, each
// with the e of its own row. Twenty rows make the flush at row 10, a full
// buffer of rows 10 to 19 flushed at row 20, and a final flush of row 20.
TEST(ProgramTest, NormalEndToAFileHoldsEveryRowLine) {
    constexpr int rows = 20;
    Descriptor output(temporary_file());
    Descriptor error(temporary_file());
    Launch launch{limited_path, {limited_path, std::to_string(rows)}};
    launch.output = output.fd;
    launch.error = error.fd;
    Process process;
    ASSERT_TRUE(process.start(launch));
    const std::vector<double> products = x87_products(rows);
    const std::optional<int> ending = process.wait(prompt);
    EXPECT_TRUE(exited_with(ending, 0)) << describe(ending);
    EXPECT_EQ(file_content(error.fd), "");

    const std::string written = file_content(output.fd);
    ASSERT_GE(written.size(), banner.size());
    EXPECT_TRUE(written.compare(0, banner.size(), banner) == 0);
    std::size_t at = banner.size();
    for (int row = 1; row <= rows; ++row) {
        const std::string head = "s=" + std::to_string(step_count(row)) + ".000000" + row_middle + "e=";
        ASSERT_LE(at + head.size() + 24, written.size()) << "row " << row << " is missing";
        ASSERT_TRUE(written.compare(at, head.size(), head) == 0) << "row " << row;
        const std::string e = written.substr(at + head.size(), 22);
        EXPECT_TRUE(e[0] >= '0' && e[0] <= '9' && e[1] == '.' &&
                    e.find_first_not_of("0123456789", 2) == std::string::npos)
            << "row " << row << ": " << e;
        EXPECT_EQ(written.substr(at + head.size() + 22, 2), "\r\n") << "row " << row;
        if (row <= 3) {
            EXPECT_EQ(written.substr(at, first_rows[row - 1].size()), first_rows[row - 1]);
        }
        // Nineteen significant digits name one binary64 value only.
        if (!products.empty()) {
            EXPECT_EQ(std::strtod(e.c_str(), nullptr), products[static_cast<std::size_t>(row - 1)])
                << "row " << row << ": " << e;
        }
        at += head.size() + 24;
    }
    EXPECT_EQ(at, written.size()) << "bytes after the last row line";
}

TEST(ProgramTest, NullDeviceAsOutputEndsNormally) {
    Descriptor output(open_path("/dev/null", O_WRONLY));
    Descriptor error(temporary_file());
    ASSERT_GE(output.fd, 0);
    Launch launch{limited_path, {limited_path, "5"}};
    launch.output = output.fd;
    launch.error = error.fd;
    Process process;
    ASSERT_TRUE(process.start(launch));
    const std::optional<int> ending = process.wait(prompt);
    EXPECT_TRUE(exited_with(ending, 0)) << describe(ending);
    EXPECT_EQ(file_content(error.fd), "");
}

// --- a tight machine ----------------------------------------------------------------

// The runtimes of AddressSanitizer and ThreadSanitizer need what some limits
// take away (a vast address space, threads of their own): in those builds
// such limits cannot be tried.
constexpr bool runtime_needs_threads_and_address_space = address_sanitizer || thread_sanitizer;

// An emulator that runs the program has threads, stacks and mappings of its
// own, which the limits would hold instead of the program's.
bool runs_under_an_emulator() { return !emulator_command().empty(); }

// The first device write to a pipe: the banner and rows 1 to 9, written when
// row 10 is printed.
constexpr std::size_t first_write_length = 511;

// A run of the limited program to a pipe, and the child's threads once its
// first device write has come: by then the workers are started, and with a
// single CPU's worker still computing the later rows.
struct LimitedRun {
    int exec_error = 0;  // why the child could not start, or 0
    std::string output;
    std::string error;
    std::optional<int> ending;
    int threads = -1;  // -1 when the output never came that far
};

LimitedRun run_limited(int rows, int only_cpu, const std::vector<Limit>& limits, uid_t own_user = 0) {
    LimitedRun run;
    Pipe output;
    open_pipe(output);
    Descriptor error(temporary_file());
    Launch launch{limited_path, {limited_path, std::to_string(rows)}};
    launch.output = output.write.fd;
    launch.error = error.fd;
    launch.only_cpu = only_cpu;
    launch.limits = limits;
    launch.own_user = own_user;
    Process process;
    const bool started = process.start(launch, &run.exec_error);
    output.write.reset(-1);
    if (!started) return run;
    run.output = read_up_to(output.read.fd, first_write_length);
    if (run.output.size() == first_write_length) run.threads = process.threads();
    run.output += read_up_to(output.read.fd, std::numeric_limits<std::size_t>::max());
    run.ending = process.wait(prompt);
    run.error = file_content(error.fd);
    return run;
}

// Whether the limited program, under the address-space limit, prints one row
// exactly as without it: the banner and the row in one device write (so with
// its stream buffer), exit status 0.
bool prints_one_row_within(rlim_t address_space, int cpu) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return false;
    Descriptor device(ends[0]);
    Descriptor peer(ends[1]);
    Descriptor error(temporary_file());
    Launch launch{limited_path, {limited_path, "1"}};
    launch.output = device.fd;
    launch.error = error.fd;
    launch.only_cpu = cpu;
    launch.limits = {{RLIMIT_AS, address_space}};
    Process process;
    int exec_error = 0;
    if (!process.start(launch, &exec_error)) return false;
    device.reset(-1);
    std::vector<std::string> writes;
    char message[4096];
    for (;;) {
        pollfd ready{peer.fd, POLLIN, 0};
        if (::poll(&ready, 1, 20000) <= 0) break;
        const ssize_t n = ::recv(peer.fd, message, sizeof message, 0);
        if (n <= 0) break;
        writes.emplace_back(message, static_cast<std::size_t>(n));
    }
    return exited_with(process.wait(prompt), 0) && writes == std::vector<std::string>{banner + first_rows[0]};
}

// The least address space, to 16 KiB, in which the program runs as usual
// but for its workers (each needs a 256 KiB stack); 0 when 1 GiB is not enough.
rlim_t least_address_space(int cpu) {
    constexpr rlim_t step = 16 << 10;
    rlim_t fails = 64 << 10;
    rlim_t runs = rlim_t{1} << 30;
    if (!prints_one_row_within(runs, cpu)) return 0;
    while (runs - fails > step) {
        const rlim_t middle = (fails + runs) / 2 / 4096 * 4096;
        (prints_one_row_within(middle, cpu) ? runs : fails) = middle;
    }
    return runs;
}

struct TightCase {
    std::string name;
    std::vector<Limit> limits;
    int only_cpu;
    int workers;  // the worker threads that the limits leave
    uid_t own_user = 0;
};

// The limited program under the case's limits prints the same bytes as
// without them, ends with status 0 and nothing on standard error, and ran on
// the number of workers the limits leave: the limit really bit.
void expect_same_run_under(const TightCase& c, const LimitedRun& reference, int other_threads) {
    const LimitedRun run = run_limited(20, c.only_cpu, c.limits, c.own_user);
    EXPECT_EQ(run.exec_error, 0) << c.name << ": " << std::strerror(run.exec_error);
    EXPECT_TRUE(exited_with(run.ending, 0)) << c.name << ": " << describe(run.ending);
    EXPECT_EQ(run.error, "") << c.name;
    EXPECT_TRUE(run.output == reference.output)
        << c.name << ": " << run.output.size() << " bytes, " << reference.output.size() << " expected";
    EXPECT_EQ(run.threads, 1 + other_threads + c.workers) << c.name << ": threads at the first write";
}

// A reference run of 20 rows on one CPU; its threads beyond the main thread
// and the one worker belong to the build's runtime.
LimitedRun reference_run(int cpu, int* other_threads) {
    LimitedRun reference = run_limited(20, cpu, {});
    EXPECT_TRUE(exited_with(reference.ending, 0)) << describe(reference.ending);
    EXPECT_EQ(reference.error, "");
    EXPECT_TRUE(reference.output.compare(0, banner.size() + first_rows[0].size(), banner + first_rows[0]) == 0);
    // Rows 1 to 8 are 48 bytes on the device, rows 9 to 20 are 49.
    EXPECT_EQ(reference.output.size(), banner.size() + 8 * 48 + 12 * 49);
    *other_threads = reference.threads - 2;
    EXPECT_GE(*other_threads, 0) << "no worker in the reference run";
    return reference;
}

// What shared machines, containers and batch systems impose: a small stack,
// or too little address space for the stacks of all the workers or of any.
// The rows are computed on the workers that could be started, on the main
// thread when none could, and the output is the same to the byte.
TEST(ProgramTest, SmallStackOrAddressSpaceChangesOnlyTheWorkers) {
    if (runs_under_an_emulator()) GTEST_SKIP() << "the limits would hold the emulator";
    const int cpu = first_usable_cpu();
    int other_threads = 0;
    const LimitedRun reference = reference_run(cpu, &other_threads);
    ASSERT_FALSE(HasFailure());

    std::vector<TightCase> cases = {
        // The main thread's stack, as "ulimit -s 64"; a worker asks for its own.
        {"64 KiB of stack", {{RLIMIT_STACK, 64 << 10}}, cpu, 1},
    };
    if (!runtime_needs_threads_and_address_space) {
        const rlim_t least = least_address_space(cpu);
        ASSERT_GT(least, 0u) << "the program does not run in 1 GiB of address space";
        // 128 KiB to spare: no worker's stack fits. 256 KiB more: one does,
        // though every CPU wants one.
        cases.push_back({"address space for no worker", {{RLIMIT_AS, least + (128 << 10)}}, cpu, 0});
        cases.push_back({"address space for one worker", {{RLIMIT_AS, least + (384 << 10)}}, -1, 1});
    }
    for (const TightCase& c : cases) expect_same_run_under(c, reference, other_threads);
}

// "prlimit --nproc=1": the user may have no more processes or threads than
// it has, so no worker starts. The superuser is not held to the limit, so
// there the child first becomes a user of its own.
TEST(ProgramTest, OneProcessPerUserRunsWithoutWorkers) {
    if (runtime_needs_threads_and_address_space) GTEST_SKIP() << "the sanitizer runtime needs threads";
    if (runs_under_an_emulator()) GTEST_SKIP() << "the limit would hold the emulator";
    const int cpu = first_usable_cpu();
    int other_threads = 0;
    const LimitedRun reference = reference_run(cpu, &other_threads);
    ASSERT_FALSE(HasFailure());
    const uid_t own_user = ::geteuid() == 0 ? 65534 : 0;
    const TightCase c{"one process per user", {{RLIMIT_NPROC, 1}}, cpu, 0, own_user};
    if (own_user != 0) {
        const LimitedRun probe = run_limited(1, cpu, {}, own_user);
        if (probe.exec_error != 0) {
            GTEST_SKIP() << "the program cannot run as user " << own_user << ": " << std::strerror(probe.exec_error);
        }
    }
    expect_same_run_under(c, reference, other_threads);
}

// --- interruption -----------------------------------------------------------------

// On one CPU the rows come one after another, and the tenth row line, the
// first that makes the buffered stream write, is some 250 ms of work away.
// An interruption once the process has used 30 ms of CPU time (so well into
// the first rows, however loaded the machine) ends it at once with nothing
// written: no handler flushes the buffer.
TEST(ProgramTest, InterruptBeforeTheTenthRowLineLeavesTheFileEmpty) {
    for (int number : {SIGINT, SIGTERM, SIGHUP}) {
        Descriptor output(temporary_file());
        Descriptor error(temporary_file());
        Launch launch{elimit_path, {elimit_path}};
        launch.output = output.fd;
        launch.error = error.fd;
        launch.only_cpu = first_usable_cpu();
        Process process;
        ASSERT_TRUE(process.start(launch));
        ASSERT_TRUE(process.wait_for_cpu_time(30ms, prompt)) << "the program did not run";
        process.signal(number);
        const std::optional<int> ending = process.wait(prompt);
        EXPECT_TRUE(killed_by(ending, number)) << ::strsignal(number) << ": " << describe(ending);
        EXPECT_EQ(file_size(output.fd), 0) << ::strsignal(number);
        EXPECT_EQ(file_content(error.fd), "") << ::strsignal(number);
    }
}

// Interrupted in the middle of the run, the file holds what the device
// writes so far carried, to the byte: a prefix of the full output that ends
// where a device write ended. The rows still in the stream buffer are lost.
TEST(ProgramTest, InterruptLaterLeavesAPrefixEndingOnADeviceWrite) {
    Descriptor output(temporary_file());
    Descriptor error(temporary_file());
    Launch launch{elimit_path, {elimit_path}};
    launch.output = output.fd;
    launch.error = error.fd;
    Process process;
    ASSERT_TRUE(process.start(launch));
    // Once something is written, let the run go on for a while.
    const auto deadline = std::chrono::steady_clock::now() + prompt;
    while (file_size(output.fd) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_GT(file_size(output.fd), 0) << "nothing written in 20 s";
    std::this_thread::sleep_for(400ms);
    process.signal(SIGINT);
    const std::optional<int> ending = process.wait(prompt);
    EXPECT_TRUE(killed_by(ending, SIGINT)) << describe(ending);
    EXPECT_EQ(file_content(error.fd), "");

    const std::string written = file_content(output.fd);
    int lines = 0;
    for (std::size_t at = written.find("\r\n"); at != std::string::npos; at = written.find("\r\n", at + 2)) ++lines;
    const int rows = lines - 4;
    ASSERT_GE(rows, 9) << "the first device writes carry the banner and nine rows";
    // A run one row longer ends by flushing that row alone, after the write
    // that would have ended the interrupted file.
    const std::vector<std::string> writes = device_writes_of(rows + 1);
    ASSERT_GE(writes.size(), 2u);
    std::string full;
    std::vector<std::size_t> boundaries;
    for (std::size_t i = 0; i + 1 < writes.size(); ++i) {
        full += writes[i];
        boundaries.push_back(full.size());
    }
    ASSERT_LE(written.size(), full.size()) << "the reference run is too short";
    EXPECT_TRUE(full.compare(0, written.size(), written) == 0) << "not a prefix of the output";
    EXPECT_NE(std::find(boundaries.begin(), boundaries.end(), written.size()), boundaries.end())
        << written.size() << " bytes end inside a device write";
}

// --- input the program does not read ------------------------------------------

enum class Input { null_device, closed, pipe_with_data, pipe_at_end };

const std::vector<std::string> plain_environment{"PATH=/usr/bin:/bin"};

struct Variant {
    const char* name;
    std::vector<std::string> arguments;
    std::optional<std::vector<std::string>> environment = plain_environment;
    Input input = Input::null_device;
};

// The banner and rows 1 to 9: the first two device writes to a pipe, made
// when row 10 is printed.
constexpr std::size_t compared_length = 519;

// Runs the real program on a pipe, reads the start of its output and kills
// it; it must still be running then, with nothing on standard error.
std::string start_of_output(const Variant& variant) {
    Pipe output;
    open_pipe(output);
    Pipe input;
    open_pipe(input);
    Descriptor null_device(open_path("/dev/null", O_RDONLY));
    Descriptor error(temporary_file());
    Launch launch{elimit_path, variant.arguments, variant.environment};
    launch.output = output.write.fd;
    launch.error = error.fd;
    switch (variant.input) {
        case Input::null_device: launch.input = null_device.fd; break;
        case Input::closed: launch.input = closed; break;
        case Input::pipe_with_data:
        case Input::pipe_at_end: launch.input = input.read.fd; break;
    }
    if (variant.input == Input::pipe_with_data) {
        const std::string data = "2\n3\nq\n";
        EXPECT_EQ(::write(input.write.fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    } else {
        input.write.reset(-1);
    }
    Process process;
    if (!process.start(launch)) return "";
    output.write.reset(-1);
    const std::string received = read_up_to(output.read.fd, compared_length);
    const std::optional<int> ending = process.kill_and_reap();
    EXPECT_TRUE(killed_by(ending, SIGKILL)) << variant.name << ": " << describe(ending);
    EXPECT_EQ(file_content(error.fd), "") << variant.name;
    return received;
}

// Every variant gives the same start of output as the program run with no
// arguments, a plain environment and /dev/null as standard input.
void expect_same_output(const std::vector<Variant>& variants) {
    const std::string reference = start_of_output(Variant{"reference", {elimit_path}});
    ASSERT_EQ(reference.size(), compared_length);
    ASSERT_EQ(reference.substr(0, banner.size()), banner);
    EXPECT_EQ(reference.substr(banner.size(), first_rows[0].size()), first_rows[0]);
    for (const Variant& variant : variants) {
        const std::string received = start_of_output(variant);
        EXPECT_TRUE(received == reference) << variant.name << ": " << received.size() << " bytes";
    }
}

TEST(ProgramTest, ArgumentsChangeNothing) {
    const std::string e = elimit_path;
    std::vector<std::string> many{e};
    for (int i = 0; i < 1000; ++i) many.push_back("argument" + std::to_string(i));
    expect_same_output({
        {"no argv at all", {}},
        {"many arguments", many},
        {"quoted, with spaces", {e, "two words", "\"double quoted\"", "'single'", " \t lead", "a\\ b"}},
        {"empty strings", {e, "", "", ""}},
        {"options", {e, "--help", "-h", "--version", "-n", "5", "--", "-"}},
        {"a 100 KB argument", {e, std::string(100 * 1024, 'x')}},
    });
}

TEST(ProgramTest, EnvironmentChangesNothing) {
    const std::string e = elimit_path;
    expect_same_output({
        {"empty environment", {e}, std::vector<std::string>{}},
        {"Shift_JIS locale", {e}, std::vector<std::string>{"LANG=ja_JP.SJIS", "LC_ALL=ja_JP.SJIS"}},
        {"UTF-8 locale", {e}, std::vector<std::string>{"LANG=C.UTF-8", "LC_ALL=C.UTF-8", "LC_CTYPE=C.UTF-8"}},
        {"unusual variables", {e},
         std::vector<std::string>{"NO_EQUALS_SIGN", "=empty name", "EMPTY=", "ROWS=5", "POSIXLY_CORRECT=1",
                                  "MALLOC_PERTURB_=165", "TZ=Asia/Tokyo", "CODEPAGE=932",
                                  "\x82\xCC=\x8E\x9E", "LONG=" + std::string(50000, 'v')}},
        {"the test's own environment", {e}, std::nullopt},
    });
}

TEST(ProgramTest, StandardInputChangesNothing) {
    const std::string e = elimit_path;
    expect_same_output({
        {"closed", {e}, plain_environment, Input::closed},
        {"a pipe holding data", {e}, plain_environment, Input::pipe_with_data},
        {"a pipe at its end", {e}, plain_environment, Input::pipe_at_end},
    });
}

// --- failed writes ------------------------------------------------------------------

struct WriteFailureCase {
    const char* name;
    const char* path;  // what standard output is opened on, or null for closed
    int flags;
    int rows;  // for the limited program, or 0 for the real one
    const char* message;
};

// The first failed device write stops the run with one line on standard
// error and exit status 1.
TEST(ProgramTest, FailedWriteStopsTheRunWithOneLineAndStatusOne) {
    const WriteFailureCase cases[] = {
        // Character devices: the first write of the banner fails.
        {"/dev/full", "/dev/full", O_WRONLY, 0, "elimit: write error: No space left on device\n"},
        {"a character device open for reading", "/dev/zero", O_RDONLY, 0,
         "elimit: write error: Bad file descriptor\n"},
        // Buffered: the flush made by row 10 fails.
        {"closed", nullptr, 0, 0, "elimit: write error: Bad file descriptor\n"},
        // Three rows stay in the stream buffer until the final flush, which fails.
        {"final flush, closed", nullptr, 0, 3, "elimit: write error: Bad file descriptor\n"},
    };
    for (const WriteFailureCase& c : cases) {
        Descriptor output(c.path != nullptr ? open_path(c.path, c.flags) : -1);
        if (c.path != nullptr) {
            ASSERT_GE(output.fd, 0) << c.path;
        }
        Descriptor error(temporary_file());
        Launch launch = c.rows == 0 ? Launch{elimit_path, {elimit_path}}
                                    : Launch{limited_path, {limited_path, std::to_string(c.rows)}};
        launch.output = c.path != nullptr ? output.fd : closed;
        launch.error = error.fd;
        Process process;
        ASSERT_TRUE(process.start(launch));
        const std::optional<int> ending = process.wait(prompt);
        EXPECT_TRUE(exited_with(ending, 1)) << c.name << ": " << describe(ending);
        EXPECT_EQ(file_content(error.fd), c.message) << c.name;
    }
}

struct GoneReaderCase {
    const char* name;
    bool ignore_pipe_signal;
    int signal;           // the signal that ends the process, or 0
    const char* message;  // on standard error
};

// Like "elimit | head -c 100": the reader takes 100 bytes and goes away.
TEST(ProgramTest, PipeWhoseReaderIsGoneEndsTheProcessPromptly) {
    const GoneReaderCase cases[] = {
        {"SIGPIPE by default", false, SIGPIPE, ""},
        {"SIGPIPE ignored", true, 0, "elimit: write error: Broken pipe\n"},
    };
    for (const GoneReaderCase& c : cases) {
        Pipe output;
        open_pipe(output);
        Descriptor error(temporary_file());
        Launch launch{elimit_path, {elimit_path}};
        launch.output = output.write.fd;
        launch.error = error.fd;
        launch.ignore_pipe_signal = c.ignore_pipe_signal;
        Process process;
        ASSERT_TRUE(process.start(launch));
        output.write.reset(-1);
        const std::string received = read_up_to(output.read.fd, 100);
        EXPECT_EQ(received, (banner + first_rows[0]).substr(0, 100)) << c.name;
        output.read.reset(-1);
        const std::optional<int> ending = process.wait(prompt);
        if (c.signal != 0) {
            EXPECT_TRUE(killed_by(ending, c.signal)) << c.name << ": " << describe(ending);
        } else {
            EXPECT_TRUE(exited_with(ending, 1)) << c.name << ": " << describe(ending);
        }
        EXPECT_EQ(file_content(error.fd), c.message) << c.name;
    }
}

// --- a terminal -----------------------------------------------------------------

struct TerminalPair {
    Descriptor controller;
    Descriptor device;
};

void open_terminal(TerminalPair& terminal) {
    const test_descriptors::Terminal opened = test_descriptors::open_terminal();
    terminal.controller.reset(close_on_exec(opened.controller));
    terminal.device.reset(close_on_exec(opened.device));
    ASSERT_GE(terminal.controller.fd, 0);
    ASSERT_GE(terminal.device.fd, 0);
}

// On a terminal every print is written at once: the banner, then row line
// after row line, each arriving whole, never cut where a buffer filled.
TEST(ProgramTest, TerminalShowsTheBannerThenEachRowLineWhole) {
    TerminalPair terminal;
    open_terminal(terminal);
    if (HasFatalFailure()) return;
    Descriptor error(temporary_file());
    Launch launch{elimit_path, {elimit_path}};
    launch.output = terminal.device.fd;
    launch.error = error.fd;
    Process process;
    ASSERT_TRUE(process.start(launch));

    // Rows 1 to 8 (s up to 9,000,000) are 48 bytes each on the device.
    constexpr std::size_t rows = 8;
    std::vector<std::size_t> read_ends;
    const std::string shown = read_at_least(terminal.controller.fd, banner.size() + rows * 48, read_ends);
    process.kill_and_reap();
    EXPECT_EQ(file_content(error.fd), "");

    ASSERT_GE(shown.size(), banner.size() + rows * 48);
    EXPECT_EQ(shown.substr(0, banner.size()), banner);
    for (std::size_t row = 0; row < 3; ++row) {
        EXPECT_EQ(shown.substr(banner.size() + row * 48, 48), first_rows[row]) << "row " << row + 1;
    }
    for (std::size_t row = 0; row < rows; ++row) {
        EXPECT_EQ(shown.substr(banner.size() + row * 48 + 46, 2), "\r\n") << "row " << row + 1;
    }
    // Each read ended where a write ended: after the first write of the
    // banner, or after a line end.
    for (std::size_t end : read_ends) {
        const bool line_end = end >= 2 && shown.compare(end - 2, 2, "\r\n") == 0;
        EXPECT_TRUE(end == 82 || line_end) << "a read ended at byte " << end;
    }
}

// What a print writes on a terminal is there at once, not when a buffer
// fills: the program, on one CPU, is killed after 60 ms of its CPU time, a
// few rows in and long before the ninth row line (some 250 ms of work),
// and the terminal shows the banner and the rows printed so far, whole.
TEST(ProgramTest, TerminalShowsEachPrintAtOnce) {
    for (int attempt = 1;; ++attempt) {
        TerminalPair terminal;
        open_terminal(terminal);
        if (HasFatalFailure()) return;
        Descriptor error(temporary_file());
        Launch launch{elimit_path, {elimit_path}};
        launch.output = terminal.device.fd;
        launch.error = error.fd;
        launch.only_cpu = first_usable_cpu();
        Process process;
        ASSERT_TRUE(process.start(launch));
        terminal.device.reset(-1);
        ASSERT_TRUE(process.wait_for_cpu_time(60ms, prompt)) << "the program did not run";
        process.kill_and_reap();
        // What was written before the kill, up to the end of the terminal.
        const std::string shown = read_up_to(terminal.controller.fd, 1 << 16);
        EXPECT_EQ(file_content(error.fd), "");

        ASSERT_GE(shown.size(), banner.size()) << "the banner is not shown";
        EXPECT_EQ(shown.substr(0, banner.size()), banner);
        const std::size_t rows = (shown.size() - banner.size()) / 48;
        EXPECT_EQ(shown.size(), banner.size() + rows * 48) << "a row line is cut";
        // A kill that came too late (this process paused long, or a much
        // faster machine reached the ninth row) shows nothing: try again,
        // a few times.
        if (rows >= 9 && attempt < 5) continue;
        EXPECT_GE(rows, 1u);
        EXPECT_LT(rows, 9u) << "the program reached row 9 in 60 ms of CPU time " << attempt << " times";
        for (std::size_t row = 0; row < std::min<std::size_t>(rows, 3); ++row) {
            EXPECT_EQ(shown.substr(banner.size() + row * 48, 48), first_rows[row]) << "row " << row + 1;
        }
        return;
    }
}

// --- the device writes, as the system sees them -----------------------------

std::optional<std::string> find_program(const char* name) {
    const char* path = std::getenv("PATH");
    std::stringstream entries(path != nullptr ? path : "/usr/bin:/bin");
    std::string directory;
    while (std::getline(entries, directory, ':')) {
        const std::string candidate = (directory.empty() ? "." : directory) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

// The byte counts of the program's writes to standard output, from a
// "strace -f -e trace=write" log. *all_taken becomes false when a write took
// fewer bytes than offered or failed.
std::vector<std::size_t> standard_output_writes(const std::string& log, bool* all_taken) {
    std::vector<std::size_t> sizes;
    std::map<std::string, std::size_t> unfinished;  // by thread id
    *all_taken = true;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string thread;
        fields >> thread;
        const std::size_t call = line.find("write(1, ");
        const std::size_t resumed = line.find("<... write resumed>");
        std::size_t offered = 0;
        if (call != std::string::npos) {
            const std::size_t close = line.find(')', call);
            const std::size_t pending = line.find(" <unfinished ...>", call);
            const std::size_t end = pending != std::string::npos ? pending : close;
            const std::size_t comma = line.rfind(", ", end);
            offered = std::stoul(line.substr(comma + 2, end - comma - 2));
            if (pending != std::string::npos) {
                unfinished[thread] = offered;
                continue;
            }
        } else if (resumed != std::string::npos && unfinished.count(thread) != 0) {
            offered = unfinished[thread];
            unfinished.erase(thread);
        } else {
            continue;
        }
        const std::size_t equals = line.rfind("= ");
        const long taken = equals != std::string::npos ? std::stol(line.substr(equals + 2)) : -1;
        if (taken != static_cast<long>(offered)) *all_taken = false;
        sizes.push_back(offered);
    }
    return sizes;
}

// LeakSanitizer cannot run in a traced process: in an AddressSanitizer build
// the traced program goes without it. Otherwise the test's own environment.
std::optional<std::vector<std::string>> traced_environment() {
    if (!address_sanitizer) return std::nullopt;
    std::vector<std::string> variables;
    std::string options = "ASAN_OPTIONS=detect_leaks=0";
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string text = *variable;
        if (text.rfind("ASAN_OPTIONS=", 0) == 0) {
            options = text + ":detect_leaks=0";
        } else {
            variables.push_back(text);
        }
    }
    variables.push_back(options);
    return variables;
}

struct TracedCase {
    const char* name;
    bool terminal;  // standard output a terminal, otherwise a regular file
    int rows;
    std::vector<std::size_t> writes;
};

TEST(ProgramTest, DeviceWritesAsTheSystemSeesThem) {
    const std::optional<std::string> strace = find_program("strace");
    if (!strace) GTEST_SKIP() << "strace is not installed; these write sizes go unchecked";
    const TracedCase cases[] = {
        // The banner in two writes, then one write per row line.
        {"terminal", true, 5, {82, 4, 48, 48, 48, 48, 48}},
        // The banner and rows 1 to 9, flushed by row 10; rows 10 to 19,
        // flushed by row 20; the final flush, rows 20 to 25.
        {"regular file", false, 25, {511, 8, 490, 294}},
    };
    for (const TracedCase& c : cases) {
        char log_name[] = "/tmp/elimit-trace-XXXXXX";
        Descriptor log(close_on_exec(::mkstemp(log_name)));
        ASSERT_GE(log.fd, 0);
        TerminalPair terminal;
        Descriptor file;
        if (c.terminal) {
            open_terminal(terminal);
            if (HasFatalFailure()) {
                ::unlink(log_name);
                return;
            }
        } else {
            file.reset(temporary_file());
        }
        Descriptor error(temporary_file());
        Launch launch{*strace,
                      {*strace, "-f", "-qq", "-e", "trace=write", "-s", "0", "-o", log_name, limited_path,
                       std::to_string(c.rows)},
                      traced_environment()};
        launch.output = c.terminal ? terminal.device.fd : file.fd;
        launch.error = error.fd;
        Process process;
        ASSERT_TRUE(process.start(launch));
        if (c.terminal) {
            terminal.device.reset(-1);
            read_up_to(terminal.controller.fd, banner.size() + static_cast<std::size_t>(c.rows) * 48);
        }
        const std::optional<int> ending = process.wait(prompt);
        const std::string log_text = file_content(log.fd);
        ::unlink(log_name);
        const std::string strace_error = file_content(error.fd);
        ASSERT_TRUE(exited_with(ending, 0)) << c.name << ": " << describe(ending) << "\n" << strace_error;
        EXPECT_EQ(strace_error, "") << c.name;
        bool all_taken = false;
        EXPECT_EQ(standard_output_writes(log_text, &all_taken), c.writes) << c.name << "\n" << log_text;
        EXPECT_TRUE(all_taken) << c.name << "\n" << log_text;
    }
}

// The time stamp that starts the last line of a "strace -ttt" log holding
// `what`, or a negative number when no line does.
double time_of_last_line_with(const std::string& log, const std::string& what) {
    std::istringstream lines(log);
    std::string line;
    double time = -1.0;
    while (std::getline(lines, line)) {
        if (line.find(what) != std::string::npos) time = std::stod(line.substr(0, line.find(' ')));
    }
    return time;
}

// A write that fails while long rows are in flight (the flush at row 70, with
// rows of about 0.2 s each being computed) ends the process within
// milliseconds: the message, then the exit, without waiting for those rows.
// The tracer makes the eighth write fail, and its time stamps say when. The
// bound is 50 ms, or a quarter of the time between the last two flushes (ten
// rows) where the machine is so busy that this is longer.
TEST(ProgramTest, FailedWriteEndsTheProcessPromptlyWithLongRowsInFlight) {
    const std::optional<std::string> strace = find_program("strace");
    if (!strace) GTEST_SKIP() << "strace is not installed; the time to the end goes unchecked";
    // ThreadSanitizer's runtime makes writes of its own, which the tracer
    // would count, and slows every step of the way to the end.
    if (thread_sanitizer) GTEST_SKIP() << "the sanitizer runtime writes and waits on its own";
    char log_name[] = "/tmp/elimit-trace-XXXXXX";
    Descriptor log(close_on_exec(::mkstemp(log_name)));
    ASSERT_GE(log.fd, 0);
    Descriptor file(temporary_file());
    Descriptor error(temporary_file());
    Launch launch{*strace,
                  {*strace, "-ttt", "-qq", "-e", "trace=write,exit_group", "-e", "inject=write:error=ENOSPC:when=8",
                   "-s", "0", "-o", log_name, elimit_path},
                  traced_environment()};
    launch.output = file.fd;
    launch.error = error.fd;
    Process process;
    ASSERT_TRUE(process.start(launch));
    const std::optional<int> ending = process.wait(prompt);
    const std::string log_text = file_content(log.fd);
    ::unlink(log_name);
    EXPECT_TRUE(exited_with(ending, 1)) << describe(ending);
    EXPECT_EQ(file_content(error.fd), "elimit: write error: No space left on device\n");
    // The banner and rows 1 to 69, in the writes of 511, 8 and five of 490.
    EXPECT_EQ(file_size(file.fd), 519 + 5 * 490);

    const double failed = time_of_last_line_with(log_text, "(INJECTED)");
    const double flush_before = time_of_last_line_with(log_text, "= 490");
    const double message = time_of_last_line_with(log_text, "write(2, ");
    const double exit = time_of_last_line_with(log_text, "exit_group(");
    ASSERT_GT(flush_before, 0.0) << log_text;
    ASSERT_GT(failed, flush_before) << log_text;
    ASSERT_GE(message, failed) << log_text;
    ASSERT_GE(exit, message) << log_text;
    EXPECT_LT(exit - failed, std::max(0.050, (failed - flush_before) / 4)) << log_text;
}

}  // namespace
