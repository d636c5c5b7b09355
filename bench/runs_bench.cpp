// Figures for the run-by-run method and the whole program:
//   - time per row of product_by_runs beside product_by_steps (the steps side
//     on a partial count where a whole row would take too long, scaled up),
//     with the products formed in each 128-bit integer the compiler offers:
//     the build's own type first, then the other one;
//   - zones crossed per second by the run-by-run method;
//   - the full run with its output to a file: wall time and peak memory;
//   - the time until the first row line appears on a terminal.
//
// Usage: elimit_runs_bench [output file] [--no-full]

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "approximation/arithmetic_rule.hpp"
#include "approximation/product_by_runs.hpp"
#include "arithmetic/binary64.hpp"
#include "arithmetic/uint128.hpp"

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
    std::printf("%-8s %14s %14s %10s %16s\n", "s", "runs (ms)", "steps (ms)", "speed-up", "zones per s");
    const std::uint64_t steps_sample = 100000000;  // the steps side never does more than this
    for (int i = 0; i < row_figure_count; ++i) {
        const std::uint64_t s = step_counts[i];
        const double factor = approximation::compounding_factor(static_cast<double>(s));
        Clock::time_point start = Clock::now();
        const double by_runs = approximation::detail::product_by_runs_in<Wide>(factor, s);
        const double runs_time = seconds_since(start);

        const std::uint64_t sample = s < steps_sample ? s : steps_sample;
        start = Clock::now();
        const double partial = approximation::detail::continue_by_steps_in<Wide>(1.0, factor, sample);
        const double steps_time = seconds_since(start) * static_cast<double>(s) / static_cast<double>(sample);
        if (sample == s && partial != by_runs) std::printf("MISMATCH at s = %llu\n", static_cast<unsigned long long>(s));
        if (first) reference[i] = by_runs;
        if (!first && by_runs != reference[i]) {
            std::printf("MISMATCH between the types at s = %llu\n", static_cast<unsigned long long>(s));
        }

        std::printf("%-8.0e %14.3f %14.1f%s %9.0fx %16.3e\n", static_cast<double>(s), runs_time * 1e3,
                    steps_time * 1e3, sample == s ? " " : "*", steps_time / runs_time,
                    zones_crossed(factor, by_runs) / runs_time);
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

pid_t start_program(int output) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(output, STDOUT_FILENO);
        ::execl(ELIMIT_PATH, "elimit", static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    return child;
}

void full_run(const char* path) {
    const int output = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (output < 0) {
        std::perror(path);
        return;
    }
    const Clock::time_point start = Clock::now();
    const pid_t child = start_program(output);
    ::close(output);
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    const double wall = seconds_since(start);
    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    std::printf("full run to %s: %.1f s wall, %.0f s CPU, peak resident %.1f MB, exit status %d\n", path,
                wall, cpu, static_cast<double>(usage.ru_maxrss) / 1024.0,
                WIFEXITED(status) ? WEXITSTATUS(status) : -1);
}

// The time from start until the banner and the first row line (86 + 48
// bytes) have arrived on a terminal.
void first_row_on_terminal() {
    const int controller = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (controller < 0 || ::grantpt(controller) != 0 || ::unlockpt(controller) != 0) return;
    const int device = ::open(::ptsname(controller), O_RDWR | O_NOCTTY);
    if (device < 0) return;
    termios raw{};
    ::tcgetattr(device, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(device, TCSANOW, &raw);

    const Clock::time_point start = Clock::now();
    const pid_t child = start_program(device);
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
    std::printf("first row line on a terminal after %.1f ms\n", elapsed * 1e3);
}

}  // namespace

int main(int argc, char** argv) {
    const char* path = "elimit-bench-output.txt";
    bool full = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-full") == 0) {
            full = false;
        } else {
            path = argv[i];
        }
    }
    row_figures();
    first_row_on_terminal();
    if (full) full_run(path);
    return 0;
}
