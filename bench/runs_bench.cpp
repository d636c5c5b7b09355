// Figures for the run-by-run method and the whole program:
//   - time per row by the method chain_method chooses (product_by; the zone
//     walk for these rows) beside product_by_steps (the steps side on a
//     partial count where a whole row would take too long, scaled up),
//     with the products formed in each 128-bit integer the compiler offers:
//     the build's own type first, then the other one;
//   - zones crossed per second by the run-by-run method;
//   - whole rows by the zone walk beside rows by runs, in ns per zone, and
//     where stepping gives way to the walk, ns per step of stepping two
//     chains at once, of the walk and of runs;
//   - the lanes' walk: whole rows from 1, as many consecutive ones at a time
//     as the lanes take (most_walk_lanes),
//     in ns per zone and row, by kernel and by band of s, beside the scalar
//     walk of one row at a time;
//   - the groups of rows that share a factor: how many rows are computed
//     from 1 and how many as continuations;
//   - the time until the first row line appears on a terminal;
//   - the full run with its output to a file, on all CPUs and on the first
//     two: wall time, CPU time, peak memory and the output's SHA-256.
//
// With --baseline PROGRAM another build of elimit runs beside this one: the
// full runs alternate between the two, round after round, so that whatever
// else the machine does weighs on both alike, and the figures end with this
// program's share of the other's times and whether the bytes are the same.
//
// Usage: elimit_runs_bench [output file] [--baseline PROGRAM] [--rounds N]
//                          [--no-two-cpus] [--no-full] [--lanes-only]
//        elimit_runs_bench --tail [output file] [--rounds N]
// The second form gives the figures of the run's tail alone and of the
// printer (tail_figures.cpp).

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <cstdlib>
#include <cstring>

#include <string>

#include "approximation/arithmetic_rule.hpp"
#include "approximation/chain_method.hpp"
#include "approximation/kernels.hpp"
#include "approximation/product_by_runs.hpp"
#include "approximation/two_chains.hpp"
#include "approximation/walk_lanes.hpp"
#include "approximation/zone_walk.hpp"
#include "arithmetic/binary64.hpp"
#include "arithmetic/uint128.hpp"
#include "rows/row_groups.hpp"
#include "rows/row_schedule.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Zones of constant increment a complete row crosses: k runs from about d at
// 1 to about 2d just below 2; above 2 the significand starts again at 2^52,
// and k runs from about d to d * e / 2.
double zones_crossed(double factor, double e) {
    const double d = static_cast<double>(arithmetic::binary64::fraction(arithmetic::binary64_bits(factor)));
    return d * e / 2.0;
}

constexpr int row_figure_count = 5;
const std::uint64_t step_counts[row_figure_count] = {100000000, 1000000000, 10000000000ULL, 100000000000ULL,
                                                     10000001000000ULL};

// The table for one 128-bit type. The products of the first table are kept
// in reference; a later table checks its own against them.
template <typename Wide>
void row_figures(const char* type_name, bool first, double* reference) {
    std::printf("products in the %s 128-bit integer%s\n", type_name, first ? " (this build's)" : "");
    std::printf("%-8s %14s %14s %10s %16s\n", "s", "chosen (ms)", "steps (ms)", "speed-up", "zones per s");
    const std::uint64_t steps_sample = 100000000;  // the steps side never does more than this
    for (int i = 0; i < row_figure_count; ++i) {
        const std::uint64_t s = step_counts[i];
        const double factor = approximation::compounding_factor(static_cast<double>(s));
        Clock::time_point start = Clock::now();
        const double chosen = approximation::detail::continue_by_in<Wide>(1.0, factor, s);
        const double chosen_time = seconds_since(start);

        const std::uint64_t sample = s < steps_sample ? s : steps_sample;
        start = Clock::now();
        const double partial = approximation::detail::continue_by_steps_in<Wide>(1.0, factor, sample);
        const double steps_time = seconds_since(start) * static_cast<double>(s) / static_cast<double>(sample);
        if (sample == s && partial != chosen) std::printf("MISMATCH at s = %llu\n", static_cast<unsigned long long>(s));
        if (first) reference[i] = chosen;
        if (!first && chosen != reference[i]) {
            std::printf("MISMATCH between the types at s = %llu\n", static_cast<unsigned long long>(s));
        }

        std::printf("%-8.0e %14.3f %14.1f%s %9.0fx %16.3e\n", static_cast<double>(s), chosen_time * 1e3,
                    steps_time * 1e3, sample == s ? " " : "*", steps_time / chosen_time,
                    zones_crossed(factor, chosen) / chosen_time);
    }
    std::printf("* steps on %llu multiplications, scaled to the whole row\n\n",
                static_cast<unsigned long long>(steps_sample));
}

void row_figures() {
    double reference[row_figure_count] = {};
#if defined(ELIMIT_HAS_NATIVE_UINT128) && !defined(ELIMIT_PORTABLE_UINT128)
    row_figures<arithmetic::NativeUint128>("native", true, reference);
    row_figures<arithmetic::PortableUint128>("portable", false, reference);
#elif defined(ELIMIT_HAS_NATIVE_UINT128)
    row_figures<arithmetic::PortableUint128>("portable", true, reference);
    row_figures<arithmetic::NativeUint128>("native", false, reference);
#else
    row_figures<arithmetic::PortableUint128>("portable", true, reference);
#endif
}

// Whole rows by runs and by the walk, alternately, the best of three of
// each, in the build's own 128-bit type.
void walk_figures() {
    const double rows[] = {1.2e8, 1e9, 5e9, 2e10, 6e10, 1e11, 1e12, 10000001000000.0};
    std::printf("whole rows by the zone walk beside rows by runs (best of 3, interleaved)\n");
    std::printf("%-8s %12s %12s %10s %10s %8s\n", "s", "runs (ms)", "walk (ms)", "runs ns/z", "walk ns/z", "ratio");
    for (double s : rows) {
        const double factor = approximation::compounding_factor(s);
        const auto count = static_cast<std::uint64_t>(s);
        double runs_best = 1e30;
        double walk_best = 1e30;
        double by_runs = 0;
        double by_walk = 0;
        for (int round = 0; round < 3; ++round) {
            Clock::time_point start = Clock::now();
            by_runs = approximation::continue_by_runs(1.0, factor, count);
            const double runs_time = seconds_since(start);
            start = Clock::now();
            by_walk = approximation::detail::continue_by_walk_in<arithmetic::uint128>(1.0, factor, count);
            const double walk_time = seconds_since(start);
            if (runs_time < runs_best) runs_best = runs_time;
            if (walk_time < walk_best) walk_best = walk_time;
        }
        const double zones = zones_crossed(factor, by_runs);
        std::printf("%-8.2g %12.3f %12.3f %10.2f %10.2f %7.2fx%s\n", s, runs_best * 1e3, walk_best * 1e3,
                    runs_best * 1e9 / zones, walk_best * 1e9 / zones, runs_best / walk_best,
                    by_runs == by_walk ? "" : "  MISMATCH");
    }
    std::printf("\n");
}

// most_walk_lanes consecutive rows from s on, whole, in the lanes' walk with the
// given kernel: the seconds taken, and whether every product is the one
// walked alone.
double lanes_time(approximation::WalkKernel kernel, double s, const double alone[], double& zones) {
    approximation::WalkLanes lanes;
    approximation::start_lanes(lanes, kernel);
    for (unsigned i = 0; i < approximation::most_walk_lanes; ++i) {
        const double row_s = s + 1e6 * i;
        const double factor = approximation::compounding_factor(row_s);
        approximation::add_lane(lanes, 1.0, factor, static_cast<std::uint64_t>(row_s));
    }
    const Clock::time_point start = Clock::now();
    while (approximation::walk_lanes_round(lanes)) {
    }
    const double time = seconds_since(start);
    zones = 0;
    for (unsigned i = 0; i < approximation::most_walk_lanes; ++i) {
        zones += zones_crossed(approximation::compounding_factor(s + 1e6 * i), alone[i]);
        if (approximation::lane_product(lanes, i) != alone[i]) return -1;
    }
    return time;
}

// The lanes' walk by kernel and band, in ns per zone and row.
void lane_figures() {
    const double bands[] = {1.2e8, 1e9, 2e9, 3.3e9, 5e9, 1e10, 3e10, 6e10, 1e11, 1e12};
    std::printf("the lanes' walk: %u consecutive whole rows from 1, ns per zone and row\n", approximation::most_walk_lanes);
    std::printf("%-8s %10s %10s %10s %10s %10s\n", "s", "alone", "scalar", "avx2", "avx512", "gain");
    for (double s : bands) {
        double alone[approximation::most_walk_lanes];
        const Clock::time_point start = Clock::now();
        for (unsigned i = 0; i < approximation::most_walk_lanes; ++i) {
            const double row_s = s + 1e6 * i;
            const double factor = approximation::compounding_factor(row_s);
            alone[i] = approximation::detail::continue_by_walk_in<arithmetic::uint128>(
                1.0, factor, static_cast<std::uint64_t>(row_s));
        }
        const double alone_time = seconds_since(start);
        double zones = 0;
        const double scalar = lanes_time(approximation::WalkKernel::scalar, s, alone, zones);
        std::printf("%-8.2g %10.3f %10.3f", s, alone_time * 1e9 / zones, scalar * 1e9 / zones);
        double best = scalar;
        for (const approximation::WalkKernel kernel :
             {approximation::WalkKernel::avx2, approximation::WalkKernel::avx512, approximation::WalkKernel::neon}) {
            if (!approximation::walk_kernel_runs_here(kernel)) {
                std::printf(" %10s", "-");
                continue;
            }
            const double time = lanes_time(kernel, s, alone, zones);
            std::printf(" %10.3f", time * 1e9 / zones);
            if (time < best) best = time;
            if (time < 0) best = -1;
        }
        std::printf(" %9.2fx%s\n", alone_time / best, scalar < 0 || best < 0 ? "  MISMATCH" : "");
    }
    std::printf("\n");
}

// Where stepping gives way to the walk: ns per step over the first 3 * 10^7
// steps of rows from 1, stepped two chains at a time (the rows s and
// s + 10^6, per chain), walked and by runs; "-" where zones are too narrow
// for the walk.
void stepping_or_walk_figures() {
    const double rows[] = {8e7, 9e7, 9.4e7, 9.5e7, 1e8, 1.1e8, 1.2e8, 1.3e8};
    const std::uint64_t count = 30000000;
    std::printf("stepping or the walk: ns per step over the first %llu steps from 1\n",
                static_cast<unsigned long long>(count));
    std::printf("%-8s %14s %10s %10s\n", "s", "two stepped", "walk", "runs");
    for (double s : rows) {
        const double factor[2] = {approximation::compounding_factor(s), approximation::compounding_factor(s + 1e6)};
        double e[2] = {1.0, 1.0};
        Clock::time_point start = Clock::now();
        approximation::continue_two_by_steps(e, factor, count);
        const double stepped = seconds_since(start) / 2;
        const bool walked = approximation::chain_method(factor[0], count) == approximation::ChainMethod::walk;
        start = Clock::now();
        const double by_walk =
            walked ? approximation::detail::continue_by_walk_in<arithmetic::uint128>(1.0, factor[0], count) : e[0];
        const double walk = seconds_since(start);
        start = Clock::now();
        const double by_runs = approximation::continue_by_runs(1.0, factor[0], count);
        const double runs = seconds_since(start);
        const double per_step = 1e9 / static_cast<double>(count);
        std::printf("%-8.3g %14.3f ", s, stepped * per_step);
        if (walked) std::printf("%10.3f", walk * per_step);
        if (!walked) std::printf("%10s", "-");
        std::printf(" %10.3f%s\n", runs * per_step, by_walk == e[0] && by_runs == e[0] ? "" : "  MISMATCH");
    }
    std::printf("\n");
}

// The rows of the run by how they are computed: the first row of each group
// from 1, the others as continuations; the stepped rows two at a time.
void group_figures() {
    std::uint64_t groups = 0;
    std::uint64_t largest = 0;
    std::uint64_t stepped = 0;
    std::uint64_t walked = 0;
    for (std::uint64_t row = 1; row <= rows::row_count;) {
        const std::uint64_t end = rows::group_end(row, rows::row_count);
        const double factor = rows::row_factor(row);
        const approximation::ChainMethod method = approximation::chain_method(factor, rows::step_count(row));
        if (method == approximation::ChainMethod::steps) stepped += end - row + 1;
        if (method == approximation::ChainMethod::walk) walked += end - row + 1;
        ++groups;
        if (end - row + 1 > largest) largest = end - row + 1;
        row = end + 1;
    }
    std::printf("groups of rows that share a factor: %llu (the largest %llu rows); rows from 1: %llu, "
                "continuation rows: %llu; stepped rows: %llu, rows of walked factors: %llu (the walk leaves\n"
                "continuations of fewer than 32 zones to runs)\n\n",
                static_cast<unsigned long long>(groups), static_cast<unsigned long long>(largest),
                static_cast<unsigned long long>(groups),
                static_cast<unsigned long long>(rows::row_count - groups),
                static_cast<unsigned long long>(stepped), static_cast<unsigned long long>(walked));
}

// The first `count` CPUs of this process's affinity mask, or all of them for 0.
bool first_cpus(int count, cpu_set_t& set) {
    cpu_set_t usable;
    CPU_ZERO(&usable);
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof usable, &usable) != 0) return false;
    int taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && (count == 0 || taken < count); ++cpu) {
        if (CPU_ISSET(cpu, &usable)) {
            CPU_SET(cpu, &set);
            ++taken;
        }
    }
    return count == 0 || taken == count;
}

pid_t start_program(const char* program, int output, int cpus = 0) {
    const pid_t child = ::fork();
    if (child == 0) {
        cpu_set_t set;
        if (cpus != 0 && (!first_cpus(cpus, set) || ::sched_setaffinity(0, sizeof set, &set) != 0)) std::_Exit(126);
        ::dup2(output, STDOUT_FILENO);
        ::execl(program, "elimit", static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    return child;
}

struct RunFigures {
    double wall;
    double cpu;
    double peak_mb;
    int status;
};

RunFigures full_run(const char* program, const char* path, int cpus) {
    RunFigures figures{0, 0, 0, -1};
    const int output = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (output < 0) {
        std::perror(path);
        return figures;
    }
    const Clock::time_point start = Clock::now();
    const pid_t child = start_program(program, output, cpus);
    ::close(output);
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    figures.wall = seconds_since(start);
    figures.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                  static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    figures.peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    figures.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return figures;
}

void print_run(const char* who, const char* where, const RunFigures& figures) {
    std::printf("  %-9s %-9s %7.1f s wall %7.1f s CPU  peak resident %5.1f MB  exit status %d\n", who, where,
                figures.wall, figures.cpu, figures.peak_mb, figures.status);
    std::fflush(stdout);
}

// The SHA-256 of a file, as sha256sum prints it.
std::string sha256_of(const char* path) {
    const std::string command = std::string("sha256sum '") + path + "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return "(sha256sum not run)";
    char digest[65] = {};
    const bool read = std::fscanf(pipe, "%64s", digest) == 1;
    ::pclose(pipe);
    return read ? digest : "(sha256sum not run)";
}

bool same_bytes(const char* a, const char* b) {
    FILE* first = std::fopen(a, "rb");
    FILE* second = std::fopen(b, "rb");
    bool same = first != nullptr && second != nullptr;
    static char one[1 << 16];
    static char other[1 << 16];
    while (same) {
        const std::size_t got = std::fread(one, 1, sizeof one, first);
        same = std::fread(other, 1, sizeof other, second) == got && std::memcmp(one, other, got) == 0;
        if (got == 0) break;
    }
    if (first != nullptr) std::fclose(first);
    if (second != nullptr) std::fclose(second);
    return same;
}

struct Totals {
    double wall = 0;
    double cpu = 0;
    double peak_mb = 0;
    bool all_exited = true;
};

void add(Totals& totals, const RunFigures& figures) {
    totals.wall += figures.wall;
    totals.cpu += figures.cpu;
    if (figures.peak_mb > totals.peak_mb) totals.peak_mb = figures.peak_mb;
    if (figures.status != 0) totals.all_exited = false;
}

// Full runs on `cpus` CPUs (0 for all): this program, then the baseline if
// there is one, `rounds` times.
void full_runs(const char* path, const char* baseline, int rounds, int cpus) {
    const char* where = cpus == 0 ? "all CPUs" : "two CPUs";
    const std::string baseline_path = std::string(path) + ".baseline";
    Totals ours;
    Totals theirs;
    std::printf("full runs to a file on %s%s:\n", where, cpus == 0 ? "" : " (the first two of the mask)");
    for (int round = 0; round < rounds; ++round) {
        const RunFigures our_run = full_run(ELIMIT_PATH, path, cpus);
        print_run("this", where, our_run);
        add(ours, our_run);
        if (baseline == nullptr) continue;
        const RunFigures their_run = full_run(baseline, baseline_path.c_str(), cpus);
        print_run("baseline", where, their_run);
        add(theirs, their_run);
    }
    std::printf("  output SHA-256 %s\n", sha256_of(path).c_str());
    if (baseline != nullptr) {
        std::printf("  same bytes as the baseline: %s; every run exited with 0: %s\n",
                    same_bytes(path, baseline_path.c_str()) ? "yes" : "NO",
                    ours.all_exited && theirs.all_exited ? "yes" : "NO");
        std::printf("  on %s, this program took %.3f of the baseline's CPU time and %.3f of its wall time "
                    "(%.1f s against %.1f s CPU, %.1f s against %.1f s wall over %d rounds); peak resident "
                    "%.1f MB against %.1f MB\n",
                    where, ours.cpu / theirs.cpu, ours.wall / theirs.wall, ours.cpu, theirs.cpu, ours.wall,
                    theirs.wall, rounds, ours.peak_mb, theirs.peak_mb);
        ::unlink(baseline_path.c_str());
    }
    std::printf("\n");
    std::fflush(stdout);
}

// The time from start until the banner and the first row line (86 + 48
// bytes) have arrived on a terminal.
double first_row_on_terminal(const char* program) {
    const int controller = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (controller < 0 || ::grantpt(controller) != 0 || ::unlockpt(controller) != 0) return -1;
    const int device = ::open(::ptsname(controller), O_RDWR | O_NOCTTY);
    if (device < 0) return -1;
    termios raw{};
    ::tcgetattr(device, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(device, TCSANOW, &raw);

    const Clock::time_point start = Clock::now();
    const pid_t child = start_program(program, device);
    ::close(device);
    char bytes[512];
    std::size_t got = 0;
    while (got < 86 + 48) {
        const ssize_t n = ::read(controller, bytes, sizeof bytes);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    const double elapsed = seconds_since(start);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(controller);
    return elapsed;
}

void first_row_figures(const char* baseline) {
    // The best of five: the figure of the program, not of the machine's other work.
    double ours = 1e9;
    double theirs = 1e9;
    for (int attempt = 0; attempt < 5; ++attempt) {
        const double our_time = first_row_on_terminal(ELIMIT_PATH);
        if (our_time >= 0 && our_time < ours) ours = our_time;
        if (baseline == nullptr) continue;
        const double their_time = first_row_on_terminal(baseline);
        if (their_time >= 0 && their_time < theirs) theirs = their_time;
    }
    std::printf("first row line on a terminal after %.1f ms", ours * 1e3);
    if (baseline != nullptr) std::printf(" (baseline %.1f ms)", theirs * 1e3);
    std::printf(", the best of five\n\n");
    std::fflush(stdout);
}

}  // namespace

int tail_main(int argc, char** argv);

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--tail") == 0) return tail_main(argc, argv);
    }
    const char* path = "elimit-bench-output.txt";
    const char* baseline = nullptr;
    int rounds = 1;
    bool full = true;
    bool two_cpus = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-full") == 0) {
            full = false;
        } else if (std::strcmp(argv[i], "--lanes-only") == 0) {
            lane_figures();
            return 0;
        } else if (std::strcmp(argv[i], "--no-two-cpus") == 0) {
            two_cpus = false;
        } else if (std::strcmp(argv[i], "--baseline") == 0 && i + 1 < argc) {
            baseline = argv[++i];
        } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = std::atoi(argv[++i]);
            if (rounds < 1) rounds = 1;
        } else if (argv[i][0] == '-') {
            std::fprintf(stderr,
                         "usage: elimit_runs_bench [output file] [--baseline PROGRAM] [--rounds N] "
                         "[--no-two-cpus] [--no-full] [--lanes-only]\n");
            return 2;
        } else {
            path = argv[i];
        }
    }
    if (baseline != nullptr && ::access(baseline, X_OK) != 0) {
        std::perror(baseline);
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    row_figures();
    walk_figures();
    lane_figures();
    stepping_or_walk_figures();
    group_figures();
    first_row_figures(baseline);
    if (full) {
        full_runs(path, baseline, rounds, 0);
        if (two_cpus) full_runs(path, baseline, rounds, 2);
    }
    return 0;
}
