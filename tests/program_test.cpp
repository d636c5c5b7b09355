// The program as a process: the real binary (and its limited-rows build) run
// with fork and exec on descriptors made here: regular files, pipes, a
// pseudo-terminal, SOCK_SEQPACKET sockets, /dev/null and /dev/full. What is
// checked is what a user sees: the bytes on standard output, when they
// arrive, standard error and how the process ends.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <map>
#include <optional>
#include <poll.h>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "tests/descriptors.hpp"
#include "tests/expected_texts.hpp"
#include "tests/interrupted_output.hpp"
#include "tests/processes.hpp"
#include "tests/temporary_file.hpp"

namespace {

using namespace test_processes;
using test_descriptors::Descriptor;
using test_files::TemporaryFile;
using test_interrupted::Device;
using test_interrupted::is_interrupted_output;
using test_interrupted::system_page_size;
using test_texts::with_cr_lf;

// A wait for an end that comes in far below a second stands only for "it
// hangs": it lasts as long as the whole test may (its time limit, which ends
// a hang and the test's children with it), so that no loaded machine or
// emulator meets it.
constexpr auto prompt = std::chrono::seconds(ELIMIT_TEST_TIME_LIMIT_SECONDS);

// --- expected bytes -----------------------------------------------------------

// The banner as the device receives it: 82 bytes of text, four LFs as CR LF.
const std::string banner = with_cr_lf(test_texts::banner);

// The first three row lines as the device receives them, s = 2,000,000,
// 3,000,000 and 4,000,000.
const std::string first_rows[3] = {
    with_cr_lf(test_texts::first_row_line),
    with_cr_lf(test_texts::row_line("3000000.000000", "2.71828137579237694200")),
    with_cr_lf(test_texts::row_line("4000000.000000", "2.71828148905354716200")),
};

// The s of a row, rows counted from 1.
long long step_count(int row) { return (row + 1) * 1000000LL; }

// --- descriptors ----------------------------------------------------------------

int close_on_exec(int fd) {
    if (fd >= 0) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
}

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

// --- device writes on a socket ----------------------------------------------------

// A run whose standard output is a SOCK_SEQPACKET socket, which keeps each
// device write one message.
struct PacketRun {
    std::vector<std::string> writes;
    std::optional<int> ending;
    std::string error;  // standard error
    int exec_error = 0;  // why the child could not start, or 0
};

// Starts the launch with the socket as its standard output and reads every
// write until the program closes it (or nothing comes for as long as the
// test may take).
PacketRun packets_of(Launch launch) {
    PacketRun run;
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        ADD_FAILURE() << "socketpair: " << std::strerror(errno);
        return run;
    }
    Descriptor device(ends[0]);
    Descriptor peer(ends[1]);
    const TemporaryFile error;
    launch.output = device.fd;
    launch.error = error.handle();
    Process process;
    if (!process.start(launch, &run.exec_error)) return run;
    device.reset(-1);
    char message[4096];
    for (;;) {
        pollfd ready{peer.fd, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(std::chrono::milliseconds(prompt).count())) <= 0) break;
        const ssize_t n = ::recv(peer.fd, message, sizeof message, 0);
        if (n <= 0) break;
        run.writes.emplace_back(message, static_cast<std::size_t>(n));
    }
    run.ending = process.wait(prompt);
    run.error = error.content();
    return run;
}

// The device writes of a run of the limited program with the given rows,
// which must end normally.
std::vector<std::string> device_writes_of(int rows) {
    const PacketRun run = packets_of(Launch{limited_path, {limited_path, std::to_string(rows)}});
    EXPECT_EQ(run.exec_error, 0) << std::strerror(run.exec_error);
    EXPECT_TRUE(exited_with(run.ending, 0)) << describe(run.ending);
    EXPECT_EQ(run.error, "");
    return run.writes;
}

// --- normal ends ------------------------------------------------------------------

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

// The banner and row lines 1 to `rows`, in row order, each with the e of its
// own row, and nothing after them.
void expect_every_row_line(const std::string& written, int rows, const std::vector<double>& products,
                           const std::string& name) {
    ASSERT_GE(written.size(), banner.size()) << name;
    EXPECT_TRUE(written.compare(0, banner.size(), banner) == 0) << name;
    std::size_t at = banner.size();
    for (int row = 1; row <= rows; ++row) {
        const std::string head = "s=" + std::to_string(step_count(row)) + ".000000" + "\x82\xCC\x8E\x9E\x81\x40" "e=";
        ASSERT_LE(at + head.size() + 24, written.size()) << name << ": row " << row << " is missing";
        ASSERT_TRUE(written.compare(at, head.size(), head) == 0) << name << ": row " << row;
        const std::string e = written.substr(at + head.size(), 22);
        EXPECT_TRUE(e[0] >= '0' && e[0] <= '9' && e[1] == '.' &&
                    e.find_first_not_of("0123456789", 2) == std::string::npos)
            << name << ": row " << row << ": " << e;
        EXPECT_EQ(written.substr(at + head.size() + 22, 2), "\r\n") << name << ": row " << row;
        if (row <= 3) {
            EXPECT_EQ(written.substr(at, first_rows[row - 1].size()), first_rows[row - 1]) << name;
        }
        // Nineteen significant digits name one binary64 value only.
        if (!products.empty()) {
            EXPECT_EQ(std::strtod(e.c_str(), nullptr), products[static_cast<std::size_t>(row - 1)])
                << name << ": row " << row << ": " << e;
        }
        at += head.size() + 24;
    }
    EXPECT_EQ(at, written.size()) << name << ": bytes after the last row line";
}

enum class Output { regular_file, pipe, null_device };

struct NormalEndCase {
    const char* name;
    Output output;
    int rows;
};

// A normal end: status 0, nothing on standard error, and every row line.
// Twenty rows to a file or a pipe make the flush at row 10, a full buffer of
// rows 10 to 19 flushed at row 20, and a final flush of row 20.
TEST(ProgramTest, NormalEndWritesEveryRowLine) {
    const NormalEndCase cases[] = {
        {"regular file", Output::regular_file, 20},
        {"pipe", Output::pipe, 20},
        {"/dev/null", Output::null_device, 5},
    };
    const std::vector<double> products = x87_products(20);
    for (const NormalEndCase& c : cases) {
        const TemporaryFile file;
        const TemporaryFile error;
        Pipe pipe;
        open_pipe(pipe);
        Descriptor null_device(open_path("/dev/null", O_WRONLY));
        ASSERT_TRUE(file.is_open() && error.is_open() && null_device.fd >= 0) << c.name;
        Launch launch{limited_path, {limited_path, std::to_string(c.rows)}};
        launch.output = c.output == Output::regular_file ? file.handle()
                        : c.output == Output::pipe       ? pipe.write.fd
                                                         : null_device.fd;
        launch.error = error.handle();
        Process process;
        ASSERT_TRUE(process.start(launch)) << c.name;
        pipe.write.reset(-1);
        std::string written = read_up_to(pipe.read.fd, std::numeric_limits<std::size_t>::max());
        const std::optional<int> ending = process.wait(prompt);
        EXPECT_TRUE(exited_with(ending, 0)) << c.name << ": " << describe(ending);
        EXPECT_EQ(error.content(), "") << c.name;
        if (c.output == Output::regular_file) written = file.content();
        if (c.output != Output::null_device) expect_every_row_line(written, c.rows, products, c.name);
    }
}

// --- a tight machine ----------------------------------------------------------------

// The runtimes of AddressSanitizer and ThreadSanitizer need what some limits
// take away (a vast address space, threads of their own): in those builds
// such limits cannot be tried.
constexpr bool runtime_needs_threads_and_address_space = address_sanitizer || thread_sanitizer;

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

LimitedRun run_limited(int rows, int only_cpu, const std::vector<Limit>& limits, uid_t own_user = 0,
                       const std::string& program = limited_path) {
    LimitedRun run;
    Pipe output;
    open_pipe(output);
    const TemporaryFile error;
    Launch launch{program, {program, std::to_string(rows)}};
    launch.output = output.write.fd;
    launch.error = error.handle();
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
    run.error = error.content();
    return run;
}

// Whether the limited program, under the address-space limit, prints one row
// exactly as without it: the banner and the row in one device write (so with
// its stream buffer), exit status 0.
bool prints_one_row_within(rlim_t address_space, int cpu) {
    Launch launch{limited_path, {limited_path, "1"}};
    launch.only_cpu = cpu;
    launch.limits = {{RLIMIT_AS, address_space}};
    const PacketRun run = packets_of(launch);
    return exited_with(run.ending, 0) && run.writes == std::vector<std::string>{banner + first_rows[0]};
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
    std::string program = limited_path;
};

// The limited program under the case's limits prints the same bytes as
// without them, ends with status 0 and nothing on standard error, and ran on
// the number of workers the limits leave: the limit really bit.
void expect_same_run_under(const TightCase& c, const LimitedRun& reference, int other_threads) {
    const LimitedRun run = run_limited(20, c.only_cpu, c.limits, c.own_user, c.program);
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
// there the child first becomes a user of its own, one that no other
// process has (a second suite at once included: the limit counts every
// process of the user), and runs a copy of the program that this user can
// reach wherever the build lies.
TEST(ProgramTest, OneProcessPerUserRunsWithoutWorkers) {
    if (runtime_needs_threads_and_address_space) GTEST_SKIP() << "the sanitizer runtime needs threads";
    if (runs_under_an_emulator()) GTEST_SKIP() << "the limit would hold the emulator";
    const int cpu = first_usable_cpu();
    int other_threads = 0;
    const LimitedRun reference = reference_run(cpu, &other_threads);
    ASSERT_FALSE(HasFailure());
    TightCase c{"one process per user", {{RLIMIT_NPROC, 1}}, cpu, 0};
    if (::geteuid() != 0) {
        expect_same_run_under(c, reference, other_threads);
        return;
    }
    c.own_user = static_cast<uid_t>(200000 + ::getpid());
    int exec_error = 0;
    const ReachableCopy copy(limited_path, [&](const std::string& path) {
        exec_error = run_limited(1, cpu, {}, c.own_user, path).exec_error;
        return exec_error == 0;
    });
    ASSERT_FALSE(copy.path().empty()) << "no copy of the program runs as user " << c.own_user << ": "
                                      << std::strerror(exec_error);
    c.program = copy.path();
    expect_same_run_under(c, reference, other_threads);
}

// How a run to a file ended.
struct Ending {
    int exec_error = 0;  // why the child could not start, or 0
    std::optional<int> status;
    std::string output;
    std::string error;
};

struct SmallStackCase {
    const char* name;
    rlim_t stack;
    bool one_process;   // no worker either: "ulimit -u 1"
    bool fixed_layout;  // the stack placed where it always is, else by the system's chance
};

// "ulimit -s 16", what a C++ "hello world" needs: the kernels' proof runs on a
// thread of its own, and where no worker can start either, the main thread
// computes every row with its lanes off its stack. 300 rows hold each kind
// of task: stepped rows, walked rows in lanes, groups. The system starts the
// stack up to 8 KiB lower by chance, which the limit counts: 8 KiB with a
// fixed layout is the least it may leave of 16, and where /bin/true starts
// there, so must the program. The environment is small, as the stack holds it.
TEST(ProgramTest, SmallestStackRunsEveryKindOfRow) {
    if (runs_under_an_emulator()) GTEST_SKIP() << "the limit would hold the emulator";
    if (runtime_needs_threads_and_address_space) GTEST_SKIP() << "the sanitizer runtime needs far more stack";
    const std::vector<std::string> environment{"PATH=/usr/bin:/bin"};
    auto run_rows = [&](const std::string& program, std::vector<std::string> arguments, const SmallStackCase& c,
                        uid_t own_user, Ending& ending) {
        const TemporaryFile output;
        const TemporaryFile error;
        Launch launch{program, std::move(arguments), environment};
        launch.output = output.handle();
        launch.error = error.handle();
        if (c.stack != 0) launch.limits.push_back({RLIMIT_STACK, c.stack});
        if (c.one_process) launch.limits.push_back({RLIMIT_NPROC, 1});
        launch.own_user = own_user;
        launch.fixed_layout = c.fixed_layout;
        Process process;
        if (!process.start(launch, &ending.exec_error)) return;
        ending.status = process.wait(prompt);
        ending.output = output.content();
        ending.error = error.content();
    };
    const std::vector<std::string> rows{limited_path, "300"};
    Ending reference;
    run_rows(limited_path, rows, {"no limit", 0, false, false}, 0, reference);
    ASSERT_TRUE(exited_with(reference.status, 0)) << describe(reference.status);
    ASSERT_EQ(reference.output.compare(0, banner.size(), banner), 0);

    // The superuser is not held to a limit on processes: the child becomes a
    // user of its own there, one no other process has, and runs a copy of the
    // program it can reach.
    const uid_t own_user = ::geteuid() == 0 ? static_cast<uid_t>(200000 + ::getpid()) : 0;
    int exec_error = 0;
    const ReachableCopy copy(limited_path, [&](const std::string& path) {
        Ending ending;
        run_rows(path, {path, "1"}, {"no limit", 0, false, false}, own_user, ending);
        exec_error = ending.exec_error;
        return exec_error == 0;
    });
    ASSERT_FALSE(copy.path().empty()) << "no copy of the program runs as user " << own_user << ": "
                                      << std::strerror(exec_error);
    const SmallStackCase cases[] = {
        {"16 KiB of stack", 16 << 10, false, false},
        {"16 KiB of stack placed 8 KiB low", 8 << 10, false, true},
        // On one thread the rows take some seconds: this case alone.
        {"16 KiB of stack placed 8 KiB low, no worker", 8 << 10, true, true},
    };
    for (const SmallStackCase& c : cases) {
        // A 32-bit build's arithmetic takes minutes for these rows on one thread.
        if (c.one_process && sizeof(void*) < 8) continue;
        if (c.fixed_layout) {
            Ending least;
            run_rows("/bin/true", {"/bin/true"}, c, 0, least);
            if (!exited_with(least.status, 0)) {
                std::printf("%s: /bin/true does not start there; not tried\n", c.name);
                continue;
            }
        }
        Ending ending;
        const std::string& program = c.one_process ? copy.path() : limited_path;
        run_rows(program, {program, "300"}, c, c.one_process ? own_user : 0, ending);
        EXPECT_TRUE(exited_with(ending.status, 0)) << c.name << ": " << describe(ending.status);
        EXPECT_EQ(ending.error, "") << c.name;
        EXPECT_TRUE(ending.output == reference.output)
            << c.name << ": " << ending.output.size() << " bytes, " << reference.output.size() << " expected";
    }
}

// --- interruption -----------------------------------------------------------------

// On one CPU the tenth row line, the first that makes the buffered stream
// write, is some 40-50 ms of CPU time away with the fastest step kernel (the
// first stepped task's 32 rows step side by side up to row 10's 11 million
// steps). An interruption once the process has used 5 ms of CPU time (so
// past its start and into the first rows, however loaded the machine; the
// system may count a running process's time a tick late) ends it at once
// with nothing written: no handler flushes the buffer.
TEST(ProgramTest, InterruptBeforeTheTenthRowLineLeavesTheFileEmpty) {
    for (int number : {SIGINT, SIGTERM, SIGHUP}) {
        const TemporaryFile output;
        const TemporaryFile error;
        Launch launch{elimit_path, {elimit_path}};
        launch.output = output.handle();
        launch.error = error.handle();
        launch.only_cpu = first_usable_cpu();
        Process process;
        ASSERT_TRUE(process.start(launch));
        ASSERT_TRUE(process.wait_for_cpu_time(5ms, prompt)) << "the program did not run";
        process.signal(number);
        const std::optional<int> ending = process.wait(prompt);
        EXPECT_TRUE(killed_by(ending, number)) << ::strsignal(number) << ": " << describe(ending);
        EXPECT_EQ(output.size(), 0) << ::strsignal(number);
        EXPECT_EQ(error.content(), "") << ::strsignal(number);
    }
}

// Interrupted in the middle of the run, the file holds what the device
// writes so far carried, to the byte: a prefix of the full output that ends
// where a device write ended, or at a page boundary inside the write the
// signal came in (tests/interrupted_output.hpp). The rows still in the
// stream buffer are lost.
TEST(ProgramTest, InterruptLaterLeavesAPrefixEndingOnAWriteOrAPageBoundaryInIt) {
    const TemporaryFile output;
    const TemporaryFile error;
    Launch launch{elimit_path, {elimit_path}};
    launch.output = output.handle();
    launch.error = error.handle();
    Process process;
    ASSERT_TRUE(process.start(launch));
    // Once something is written, let the run go on for a while.
    const auto deadline = std::chrono::steady_clock::now() + prompt;
    while (output.size() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_GT(output.size(), 0) << "nothing written";
    std::this_thread::sleep_for(400ms);
    process.signal(SIGINT);
    const std::optional<int> ending = process.wait(prompt);
    EXPECT_TRUE(killed_by(ending, SIGINT)) << describe(ending);
    EXPECT_EQ(error.content(), "");

    const std::string written = output.content();
    int lines = 0;
    for (std::size_t at = written.find("\r\n"); at != std::string::npos; at = written.find("\r\n", at + 2)) ++lines;
    const int rows = lines - 4;
    ASSERT_GE(rows, 9) << "the first device writes carry the banner and nine rows";
    // A run some rows longer makes the same device writes, then a final
    // flush of its own (at most 512 bytes), which is left out. A write cut at
    // a page boundary ends less than 512 bytes past the cut, which lies inside
    // row line rows + 1 at the latest: 24 rows more (over 1,100 bytes) make
    // that write whole before their final flush.
    std::vector<std::string> writes = device_writes_of(rows + 24);
    ASSERT_GE(writes.size(), 2u);
    writes.pop_back();
    EXPECT_TRUE(is_interrupted_output(written, writes, Device::regular_file, system_page_size()));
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
    const TemporaryFile error;
    Launch launch{elimit_path, variant.arguments, variant.environment};
    launch.output = output.write.fd;
    launch.error = error.handle();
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
    EXPECT_EQ(error.content(), "") << variant.name;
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
        const TemporaryFile error;
        Launch launch = c.rows == 0 ? Launch{elimit_path, {elimit_path}}
                                    : Launch{limited_path, {limited_path, std::to_string(c.rows)}};
        launch.output = c.path != nullptr ? output.fd : closed;
        launch.error = error.handle();
        Process process;
        ASSERT_TRUE(process.start(launch));
        const std::optional<int> ending = process.wait(prompt);
        EXPECT_TRUE(exited_with(ending, 1)) << c.name << ": " << describe(ending);
        EXPECT_EQ(error.content(), c.message) << c.name;
    }
}

// --- a limit on file size -------------------------------------------------------------

struct FileSizeCase {
    const char* name;
    rlim_t limit;  // the most bytes a file may hold ("ulimit -f" counts KiB)
    bool ignore_signal;
};

// "ulimit -f": the write that reaches the limit is cut short there and the
// next one fails (EFBIG). SIGXFSZ ends the process then, as the shell reports
// it with status 153; where it is ignored, the failed write ends the run
// with status 1 and one line. Either way the file holds the output's first
// bytes up to the limit exactly: neither a write end nor a page boundary.
// The larger limit lies past the 4,096th device write, where the writes'
// thread makes them.
TEST(ProgramTest, FileSizeLimitCutsTheFileAtTheLimit) {
    constexpr std::size_t compared = 2500000;
    const FileSizeCase cases[] = {
        {"1 KiB, SIGXFSZ", 1024, false},
        {"1 KiB, SIGXFSZ ignored", 1024, true},
        // The writes' thread meets the limit: its write cut short, the
        // next one failed, the printer stopped.
        {"2,500,000 bytes, SIGXFSZ ignored", compared, true},
    };
    // The output's first bytes, as far as the larger limit, from a pipe.
    const std::size_t wanted = runs_under_an_emulator() || sizeof(void*) < 8 ? 1024 : compared;
    Pipe pipe;
    open_pipe(pipe);
    Launch unlimited{elimit_path, {elimit_path}};
    unlimited.output = pipe.write.fd;
    Process reference;
    ASSERT_TRUE(reference.start(unlimited));
    pipe.write.reset(-1);
    const std::string expected = read_up_to(pipe.read.fd, wanted);
    reference.kill_and_reap();
    ASSERT_EQ(expected.size(), wanted);
    for (const FileSizeCase& c : cases) {
        // Some 50,000 rows: minutes under an emulator or in a 32-bit build's
        // arithmetic, where the 1 KiB cases serve.
        if (c.limit > 1024 && (runs_under_an_emulator() || sizeof(void*) < 8)) continue;
        const TemporaryFile output;
        const TemporaryFile error;
        Launch launch{elimit_path, {elimit_path}};
        launch.output = output.handle();
        launch.error = error.handle();
        launch.limits = {{RLIMIT_FSIZE, c.limit}};
        launch.ignore_file_size_signal = c.ignore_signal;
        Process process;
        ASSERT_TRUE(process.start(launch)) << c.name;
        const std::optional<int> ending = process.wait(prompt);
        if (c.ignore_signal) {
            EXPECT_TRUE(exited_with(ending, 1)) << c.name << ": " << describe(ending);
            EXPECT_EQ(error.content(), "elimit: write error: File too large\n") << c.name;
        } else {
            EXPECT_TRUE(killed_by(ending, SIGXFSZ)) << c.name << ": " << describe(ending);
            EXPECT_EQ(error.content(), "") << c.name;
        }
        const std::string written = output.content();
        EXPECT_EQ(written.size(), c.limit) << c.name;
        EXPECT_TRUE(written == expected.substr(0, c.limit)) << c.name << ": not the output's first bytes";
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
        const TemporaryFile error;
        Launch launch{elimit_path, {elimit_path}};
        launch.output = output.write.fd;
        launch.error = error.handle();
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
        EXPECT_EQ(error.content(), c.message) << c.name;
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

// What a terminal showed of one run, read while the program ran or after.
struct ShownRun {
    std::string shown;
    std::vector<std::size_t> read_ends;
    std::optional<int> ending;
    std::string error;
};

ShownRun show_on_terminal(const Launch& requested, bool kill_after_first_row) {
    ShownRun run;
    TerminalPair terminal;
    open_terminal(terminal);
    if (::testing::Test::HasFatalFailure()) return run;
    const TemporaryFile error;
    Launch launch = requested;
    launch.output = terminal.device.fd;
    launch.error = error.handle();
    Process process;
    if (!process.start(launch)) return run;
    terminal.device.reset(-1);
    if (kill_after_first_row) {
        // The banner and the first row line (48 bytes on the device), then
        // the kill, however long the start took (an emulator takes long).
        run.shown = read_at_least(terminal.controller.fd, banner.size() + 48, run.read_ends);
        run.ending = process.kill_and_reap();
    }
    // Everything until the terminal has no writer left.
    std::vector<std::size_t> later_ends;
    const std::string later =
        read_at_least(terminal.controller.fd, std::numeric_limits<std::size_t>::max(), later_ends);
    for (std::size_t end : later_ends) run.read_ends.push_back(run.shown.size() + end);
    run.shown += later;
    if (!kill_after_first_row) run.ending = process.wait(prompt);
    run.error = error.content();
    return run;
}

// The row lines a terminal shows after the banner: the complete lines, each
// ended by CR LF.
std::size_t row_lines_shown(const std::string& shown) {
    std::size_t rows = 0;
    for (std::size_t at = banner.size(); (at = shown.find("\r\n", at)) != std::string::npos; at += 2) ++rows;
    return rows;
}

// The bytes of the first rows' lines on the device: 48 for s up to
// 9,000,000, 49 from s = 10,000,000 (row 9) on.
std::size_t shown_length_of_rows(std::size_t rows) { return rows <= 8 ? rows * 48 : 8 * 48 + (rows - 8) * 49; }

struct TerminalCase {
    const char* name;
    bool killed_early;
};

// On a terminal every print is written at once and whole: the terminal
// shows the banner, then row line after row line, never one cut where a
// buffer filled, and each read ends where a write ended. Run to its end, the
// limited program shows all its 8 rows. Killed on one CPU as soon as the
// terminal shows the first row line, long before the tenth (some 250 ms of
// work, where a buffered stream would first write), the program has shown
// the rows printed so far.
TEST(ProgramTest, TerminalShowsEachPrintAtOnceAndWhole) {
    const TerminalCase cases[] = {
        {"run to its end", false},
        {"killed early", true},
    };
    for (const TerminalCase& c : cases) {
        Launch launch{limited_path, {limited_path, "8"}};
        if (c.killed_early) {
            launch = Launch{elimit_path, {elimit_path}};
            launch.only_cpu = first_usable_cpu();
        }
        ShownRun run;
        std::size_t rows = 0;
        for (int attempt = 1; attempt <= 5; ++attempt) {
            run = show_on_terminal(launch, c.killed_early);
            if (HasFatalFailure()) return;
            rows = row_lines_shown(run.shown);
            // A kill that came too late (this process paused long, or a much
            // faster machine reached the tenth row) proves nothing: try again.
            if (!c.killed_early || rows < 10) break;
        }
        EXPECT_EQ(run.error, "") << c.name;
        ASSERT_GE(run.shown.size(), banner.size()) << c.name << ": the banner is not shown";
        EXPECT_EQ(run.shown.substr(0, banner.size()), banner) << c.name;
        // Whole row lines only: rows 1 to 8 (s up to 9,000,000) are 48 bytes
        // each on the device, row 9 (s = 10,000,000) is 49.
        EXPECT_EQ(run.shown.size(), banner.size() + shown_length_of_rows(rows)) << c.name << ": a row line is cut";
        for (std::size_t row = 0; row < std::min<std::size_t>(rows, 3); ++row) {
            EXPECT_EQ(run.shown.substr(banner.size() + row * 48, 48), first_rows[row]) << c.name << ", row " << row + 1;
        }
        // After the first write of the banner, or after a line end.
        for (std::size_t end : run.read_ends) {
            const bool line_end = end >= 2 && run.shown.compare(end - 2, 2, "\r\n") == 0;
            EXPECT_TRUE(end == 82 || line_end) << c.name << ": a read ended at byte " << end;
        }
        if (c.killed_early) {
            EXPECT_TRUE(killed_by(run.ending, SIGKILL)) << c.name << ": " << describe(run.ending);
            EXPECT_GE(rows, 1u) << c.name;
            // A buffered stream would first write with the tenth row line.
            EXPECT_LT(rows, 10u) << c.name << ": the program reached row 10 before the kill five times";
        } else {
            EXPECT_TRUE(exited_with(run.ending, 0)) << c.name << ": " << describe(run.ending);
            EXPECT_EQ(rows, 8u) << c.name;
        }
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

// One write to standard output in a "strace -e trace=write" log: the bytes
// offered and what the call returned (-1 for a failure).
struct TracedWrite {
    std::size_t offered;
    long result;
};

// The program's writes to standard output, in order, from a "strace -f -e
// trace=write" log, calls that another thread interrupted included.
std::vector<TracedWrite> standard_output_writes(const std::string& log) {
    std::vector<TracedWrite> writes;
    std::map<std::string, std::size_t> unfinished;  // by thread id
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
        const long result = equals != std::string::npos ? std::stol(line.substr(equals + 2)) : -1;
        writes.push_back({offered, result});
    }
    return writes;
}

std::vector<std::size_t> sizes_of(const std::vector<TracedWrite>& writes) {
    std::vector<std::size_t> sizes;
    for (const TracedWrite& write : writes) sizes.push_back(write.offered);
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

struct TracedRun {
    std::string log;
    std::optional<int> ending;
    std::string error;  // standard error: the program's and the tracer's
};

// Runs the program (its argv in `program`) under strace with the given
// options, with standard output on `output`, waiting for its end up to
// `limit`; the program through the bound child, so that it ends with strace.
TracedRun run_traced(const std::string& strace, const std::vector<std::string>& options,
                     const std::vector<std::string>& program, int output,
                     std::chrono::seconds limit = prompt) {
    TracedRun run;
    char log_name[] = "/tmp/elimit-trace-XXXXXX";
    Descriptor log(close_on_exec(::mkstemp(log_name)));
    if (log.fd < 0) {
        ADD_FAILURE() << "mkstemp: " << std::strerror(errno);
        return run;
    }
    std::vector<std::string> arguments{strace, "-qq", "-s", "0", "-o", log_name};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(bound_child_path);
    arguments.insert(arguments.end(), program.begin(), program.end());
    const TemporaryFile error;
    Launch launch{strace, arguments, traced_environment()};
    launch.output = output;
    launch.error = error.handle();
    Process process;
    if (process.start(launch)) run.ending = process.wait(limit);
    run.log = file_content(log.fd);
    ::unlink(log_name);
    run.error = error.content();
    return run;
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
        TerminalPair terminal;
        const TemporaryFile file;
        if (c.terminal) {
            open_terminal(terminal);
            if (HasFatalFailure()) return;
        }
        const TracedRun run = run_traced(*strace, {"-f", "-e", "trace=write"}, {limited_path, std::to_string(c.rows)},
                                         c.terminal ? terminal.device.fd : file.handle());
        ASSERT_TRUE(exited_with(run.ending, 0)) << c.name << ": " << describe(run.ending) << "\n" << run.error;
        EXPECT_EQ(run.error, "") << c.name;
        const std::vector<TracedWrite> writes = standard_output_writes(run.log);
        EXPECT_EQ(sizes_of(writes), c.writes) << c.name << "\n" << run.log;
        for (const TracedWrite& write : writes) {
            EXPECT_EQ(write.result, static_cast<long>(write.offered)) << c.name << "\n" << run.log;
        }
    }
}

enum class FailingOutput { null_device, regular_file, full_device };

struct InjectedCase {
    const char* name;
    FailingOutput output;
    int failing_write;  // the write, counted from 1, that fails with EIO
    std::vector<std::size_t> writes;  // every write to standard output, the failed one last
};

// The tracer makes one write fail with EIO: the first, the second or a later
// one, to a character device (unbuffered) and to a file (buffered). That
// write is the last one to standard output; the process ends with status 1
// and one line naming that error, also where the device goes on failing
// with an error of its own (/dev/full: ENOSPC).
TEST(ProgramTest, FailedWriteIsTheLastWriteToStandardOutput) {
    const std::optional<std::string> strace = find_program("strace");
    if (!strace) GTEST_SKIP() << "strace is not installed; the writes after a failure go unchecked";
    // ThreadSanitizer's runtime makes writes of its own, which the tracer
    // would count among those that the failure is injected into.
    if (thread_sanitizer) GTEST_SKIP() << "the sanitizer runtime writes on its own";
    const InjectedCase cases[] = {
        // The banner goes out as 82 and 4 bytes, each row line as 48.
        {"/dev/null, the first write", FailingOutput::null_device, 1, {82}},
        {"/dev/null, the banner's second write", FailingOutput::null_device, 2, {82, 4}},
        {"/dev/null, the fifth write", FailingOutput::null_device, 5, {82, 4, 48, 48, 48}},
        {"/dev/full, the first write", FailingOutput::full_device, 1, {82}},
        // The flush at row 10 makes writes of 511 and 8, every tenth row
        // after it one of 490.
        {"file, the first write", FailingOutput::regular_file, 1, {511}},
        {"file, the rest of the first flush", FailingOutput::regular_file, 2, {511, 8}},
        {"file, the fifth write", FailingOutput::regular_file, 5, {511, 8, 490, 490, 490}},
    };
    for (const InjectedCase& c : cases) {
        const TemporaryFile file;
        Descriptor device(open_path(c.output == FailingOutput::full_device ? "/dev/full" : "/dev/null", O_WRONLY));
        ASSERT_GE(device.fd, 0) << c.name;
        const std::string inject = "inject=write:error=EIO:when=" + std::to_string(c.failing_write);
        // Sixty rows: far more writes than the failure leaves.
        const TracedRun run = run_traced(*strace, {"-f", "-e", "trace=write", "-e", inject}, {limited_path, "60"},
                                         c.output == FailingOutput::regular_file ? file.handle() : device.fd);
        EXPECT_TRUE(exited_with(run.ending, 1)) << c.name << ": " << describe(run.ending) << "\n" << run.error;
        EXPECT_EQ(run.error, "elimit: write error: Input/output error\n") << c.name;
        const std::vector<TracedWrite> writes = standard_output_writes(run.log);
        EXPECT_EQ(sizes_of(writes), c.writes) << c.name << "\n" << run.log;
        std::size_t delivered = 0;
        for (std::size_t i = 0; i < writes.size(); ++i) {
            const bool last = i + 1 == writes.size();
            EXPECT_EQ(writes[i].result, last ? -1 : static_cast<long>(writes[i].offered)) << c.name << "\n" << run.log;
            if (!last) delivered += writes[i].offered;
        }
        if (c.output == FailingOutput::regular_file) {
            const std::string written = file.content();
            EXPECT_EQ(written.size(), delivered) << c.name;
            EXPECT_TRUE(written.compare(0, banner.size(), banner) == 0 || written.empty()) << c.name;
        }
    }
}

// The thread of each write to standard output in a "strace -f" log, in
// order, as strace names it.
std::vector<std::string> threads_of_standard_output_writes(const std::string& log) {
    std::vector<std::string> threads;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find("write(1, ") == std::string::npos) continue;
        threads.push_back(line.substr(0, line.find(' ')));
    }
    return threads;
}

// A row line's length on the device: 41 bytes and the digits of s.
std::size_t device_row_line_length(std::uint64_t row) { return 41 + std::to_string((row + 1) * 1000000).size(); }

// On a character device, past the first 4,096 writes, the writes' thread
// makes the rest: the same writes as ever, the banner's two and then one
// per row line, each of its size. A write that fails there is the last one
// to standard output (the tracer fails each thread's 4,098th write, which
// only the writes' thread reaches: the printer's 4,096 and its line on
// standard error are fewer), and the process ends with status 1 and one
// line naming the error.
TEST(ProgramTest, ACharacterDevicesWritesGoToTheWritesThreadAndItsFailureIsTheLast) {
    const std::optional<std::string> strace = find_program("strace");
    if (!strace) GTEST_SKIP() << "strace is not installed; the writes' thread goes unchecked";
    if (thread_sanitizer) GTEST_SKIP() << "the sanitizer runtime writes on its own";
    if (runs_under_an_emulator()) GTEST_SKIP() << "8,300 rows would take minutes under the emulator";
    constexpr std::size_t printer_writes = 4096;
    constexpr std::size_t writer_writes = 4098;  // the last one fails
    Descriptor device(open_path("/dev/null", O_WRONLY));
    ASSERT_GE(device.fd, 0);
    // Rows up to 8,300 take some 9 s of CPU, much longer on a busy machine:
    // the limit stands for a hang only.
    const TracedRun run =
        run_traced(*strace, {"-f", "-e", "trace=write", "-e", "inject=write:error=EIO:when=4098"},
                   {limited_path, "8300"}, device.fd, std::chrono::seconds(600));
    EXPECT_TRUE(exited_with(run.ending, 1)) << describe(run.ending) << "\n" << run.error;
    EXPECT_EQ(run.error, "elimit: write error: Input/output error\n");
    const std::vector<TracedWrite> writes = standard_output_writes(run.log);
    const std::vector<std::string> threads = threads_of_standard_output_writes(run.log);
    ASSERT_EQ(writes.size(), printer_writes + writer_writes);
    ASSERT_EQ(threads.size(), writes.size());
    std::vector<std::size_t> expected{82, 4};
    for (std::uint64_t row = 1; expected.size() < writes.size(); ++row) expected.push_back(device_row_line_length(row));
    EXPECT_TRUE(sizes_of(writes) == expected) << "the writes' sizes differ from the printer's own";
    std::size_t on_the_printer = 0;
    for (std::size_t i = 0; i < writes.size(); ++i) {
        if (threads[i] == threads[0]) ++on_the_printer;
        const bool last = i + 1 == writes.size();
        EXPECT_EQ(writes[i].result, last ? -1 : static_cast<long>(writes[i].offered)) << "write " << i + 1;
    }
    EXPECT_EQ(on_the_printer, printer_writes);
    EXPECT_NE(threads.back(), threads.front()) << "the failed write was the printer's";
}

// The time stamp that starts the last (or the first) line of a "strace -ttt"
// log holding `what`, or a negative number when no line does.
double time_of_line_with(const std::string& log, const std::string& what, bool last) {
    std::istringstream lines(log);
    std::string line;
    double time = -1.0;
    while (std::getline(lines, line)) {
        if (line.find(what) == std::string::npos) continue;
        time = std::stod(line.substr(0, line.find(' ')));
        if (!last) break;
    }
    return time;
}

double time_of_last_line_with(const std::string& log, const std::string& what) {
    return time_of_line_with(log, what, true);
}

double time_of_first_line_with(const std::string& log, const std::string& what) {
    return time_of_line_with(log, what, false);
}

// A write that fails while long rows are in flight (the flush at row 70,
// with later rows being computed) ends the process at once: the message,
// then the exit, without waiting for those rows. The tracer makes the eighth
// write fail, and its time stamps say when. The time to the exit is held
// against the run's own pace, which a loaded machine slows as much: the
// sixty rows from the first flush (row 10) to the failed one. The rows in
// flight would still need a good part of a row's time on every worker,
// several times the bound; an exit that waits for them exceeds it in every
// run, while one the machine merely held up does so in few: the bound must
// hold in one of up to three runs.
struct FailedWriteTimes {
    double sixty_rows;  // from the first flush to the failed write
    double to_exit;     // from the failed write to exit_group
};

void expect_prompt_end_after_failed_write(const std::string& strace, FailedWriteTimes& times) {
    const TemporaryFile file;
    const TracedRun run =
        run_traced(strace, {"-ttt", "-e", "trace=write,exit_group", "-e", "inject=write:error=ENOSPC:when=8"},
                   {elimit_path}, file.handle());
    ASSERT_TRUE(exited_with(run.ending, 1)) << describe(run.ending);
    ASSERT_EQ(run.error, "elimit: write error: No space left on device\n");
    // The banner and rows 1 to 69, in the writes of 511, 8 and five of 490.
    ASSERT_EQ(file.size(), 519 + 5 * 490);

    const double first_flush = time_of_first_line_with(run.log, "= 511");
    const double failed = time_of_last_line_with(run.log, "(INJECTED)");
    const double message = time_of_last_line_with(run.log, "write(2, ");
    const double exit = time_of_last_line_with(run.log, "exit_group(");
    ASSERT_GT(first_flush, 0.0) << run.log;
    ASSERT_GT(failed, first_flush) << run.log;
    ASSERT_GE(message, failed) << run.log;
    ASSERT_GE(exit, message) << run.log;
    times = {failed - first_flush, exit - failed};
}

TEST(ProgramTest, FailedWriteEndsTheProcessPromptlyWithLongRowsInFlight) {
    const std::optional<std::string> strace = find_program("strace");
    if (!strace) GTEST_SKIP() << "strace is not installed; the time to the end goes unchecked";
    // ThreadSanitizer's runtime makes writes of its own, which the tracer
    // would count, and slows every step of the way to the end.
    if (thread_sanitizer) GTEST_SKIP() << "the sanitizer runtime writes and waits on its own";
    std::ostringstream seen;
    for (int run = 0; run < 3; ++run) {
        FailedWriteTimes times{};
        expect_prompt_end_after_failed_write(*strace, times);
        if (HasFatalFailure()) return;
        if (times.to_exit < times.sixty_rows / 20) return;
        seen << "\n" << times.to_exit << " s to the exit after " << times.sixty_rows << " s for sixty rows";
    }
    ADD_FAILURE() << "the exit waited for the rows in flight in every run:" << seen.str();
}

}  // namespace
