// The tail of the run, where the printing thread sets the pace: rows
// 1,000,000 to 10,000,000 (every worker computing only until about row
// 100,000), and the printer alone on the same number of lines, beside the
// floor of the bare device writes.
//
//   - tail: the rows computed and printed through a report stream on a file,
//     as the program prints them: wall time, the printing thread's CPU time
//     per row (its waits for rows included, which it spends looking);
//   - printer alone: composed lines through the stream into the file, no
//     rows computed: wall time per row and the printing thread's CPU per row;
//   - bare writes: the same device writes, the same sizes, from the bytes in
//     memory: the least any printer can take on this file system;
//   - the printer's own work: the printer alone with its device writes
//     discarded, what the printing thread spends per row when the device
//     writes are another thread's.
//
// On a character device (/dev/null, a terminal) the device is opened as it
// is, the bare writes are left out (there is no file to take their bytes
// from) and nothing is removed at the end.
//
// Compiled with ELIMIT_TAIL_BASELINE against an earlier build's sources and
// library, the same figures for that build (whose workers compose lines
// before translation and whose stream translates them).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/cpus.hpp"
#include "platform/standard_output.hpp"
#include "program/run.hpp"
#include "report/report_stream.hpp"
#ifndef ELIMIT_TAIL_BASELINE
#include "program/device_writes.hpp"
#endif

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint64_t tail_first = 1000000;
constexpr std::uint64_t tail_last = 10000000;
constexpr std::uint64_t tail_rows = tail_last - tail_first + 1;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double thread_cpu_seconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Figures {
    double wall;
    double printer_cpu;
    bool ok;
};

bool is_character_device(const char* path) {
    struct stat status {};
    return ::stat(path, &status) == 0 && S_ISCHR(status.st_mode);
}

// A stream on a new file at path, or on the character device there, its
// device writes as the program routes them.
struct FileStream {
    int handle = -1;
    report::ReportStream stream{};
#ifndef ELIMIT_TAIL_BASELINE
    program::DeviceWrites writes{};
#endif
    explicit FileStream(const char* path) {
        handle = is_character_device(path) ? ::open(path, O_WRONLY) : ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        report::set_up(stream, handle);
#ifndef ELIMIT_TAIL_BASELINE
        program::attach(writes, stream);
#endif
    }
    bool finish() {
        bool ok = report::final_flush(stream) == 0;
#ifndef ELIMIT_TAIL_BASELINE
        ok = program::finish(writes, stream) && ok;
#endif
        ::close(handle);
        return ok;
    }
};

#ifdef ELIMIT_TAIL_BASELINE
bool print_line(void* context, const char* line, std::size_t length) {
    return report::print_composed(*static_cast<report::ReportStream*>(context), line, length) >= 0;
}
#endif

Figures tail(const char* path) {
    FileStream file(path);
    const double cpu = thread_cpu_seconds();
    const Clock::time_point start = Clock::now();
#ifdef ELIMIT_TAIL_BASELINE
    bool ok = program::hand_over_rows(tail_first, tail_last, platform::usable_cpus(), print_line, &file.stream);
#else
    bool ok = program::print_rows(file.stream, tail_first, tail_last) == 0;
#endif
    ok = file.finish() && ok;
    return Figures{seconds_since(start), thread_cpu_seconds() - cpu, ok};
}

// The lines of rows from tail_first on, as the build's workers hand them to
// the printer; e is made up (the printer does not look at digits).
std::vector<std::string> sample_lines(std::size_t count) {
    std::vector<std::string> lines(count);
    for (std::size_t k = 0; k < count; ++k) {
        const double s = static_cast<double>((tail_first + k + 1) * 1000000);
        const double e = 2.718281828459045 - static_cast<double>(k % 99991) * 1e-14;
        char text[report::row_line_capacity + 1];
#ifdef ELIMIT_TAIL_BASELINE
        lines[k].assign(text, report::compose_row_line(s, e, text));
#else
        lines[k].assign(text, report::compose_device_row_line(s, e, text));
#endif
    }
    return lines;
}

std::vector<std::size_t>* recorded_sizes = nullptr;
void record_size(platform::Handle, const char*, std::size_t count) { recorded_sizes->push_back(count); }

Figures printer_alone(const char* path, const std::vector<std::string>& lines, std::vector<std::size_t>* sizes) {
    recorded_sizes = sizes;
    if (sizes != nullptr) platform::observe_device_writes(record_size);
    FileStream file(path);
    const double cpu = thread_cpu_seconds();
    const Clock::time_point start = Clock::now();
    bool ok = true;
    for (std::uint64_t row = 0; row < tail_rows && ok; ++row) {
        const std::string& line = lines[row % lines.size()];
#ifdef ELIMIT_TAIL_BASELINE
        ok = report::print_composed(file.stream, line.data(), line.size()) >= 0;
#else
        ok = report::print_device_line(file.stream, line.data(), line.size()) >= 0;
#endif
    }
    ok = file.finish() && ok;
    platform::observe_device_writes(nullptr);
    return Figures{seconds_since(start), thread_cpu_seconds() - cpu, ok};
}

#ifndef ELIMIT_TAIL_BASELINE
bool discard_write(void*, const char*, std::size_t, int*) { return true; }

// The printing thread's own work per row: the printer alone with every
// device write discarded as soon as it is handed over.
Figures printer_own_work(const std::vector<std::string>& lines) {
    report::ReportStream stream{};
    report::set_up(stream, -1);  // not a character device: buffered, as a file is
    stream.write = discard_write;
    const double cpu = thread_cpu_seconds();
    const Clock::time_point start = Clock::now();
    bool ok = true;
    for (std::uint64_t row = 0; row < tail_rows && ok; ++row) {
        const std::string& line = lines[row % lines.size()];
        ok = report::print_device_line(stream, line.data(), line.size()) >= 0;
    }
    ok = report::final_flush(stream) == 0 && ok;
    return Figures{seconds_since(start), thread_cpu_seconds() - cpu, ok};
}
#endif

// The writes of sizes, from the bytes of the file at path, to a new file.
Figures bare_writes(const char* from, const char* path, const std::vector<std::size_t>& sizes) {
    const int input = ::open(from, O_RDONLY);
    struct stat status {};
    ::fstat(input, &status);
    std::vector<char> bytes(static_cast<std::size_t>(status.st_size));
    for (std::size_t at = 0; at < bytes.size();) {
        const ssize_t got = ::read(input, bytes.data() + at, bytes.size() - at);
        if (got <= 0) break;
        at += static_cast<std::size_t>(got);
    }
    ::close(input);
    const int output = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const Clock::time_point start = Clock::now();
    bool ok = true;
    std::size_t at = 0;
    for (const std::size_t size : sizes) {
        ok = ok && platform::device_write(output, bytes.data() + at, size, nullptr);
        at += size;
    }
    ::close(output);
    return Figures{seconds_since(start), 0, ok && at == bytes.size()};
}

void print_figures(const char* what, const Figures& f) {
    std::printf("  %-13s %7.3f s wall %7.1f ns per row  printing thread %6.1f ns CPU per row%s\n", what, f.wall,
                f.wall * 1e9 / static_cast<double>(tail_rows), f.printer_cpu * 1e9 / static_cast<double>(tail_rows),
                f.ok ? "" : "  FAILED");
    std::fflush(stdout);
}

}  // namespace

// elimit_runs_bench --tail [FILE] [--rounds N]: the tail and the printer's
// figures, N rounds, the output to FILE (removed at the end unless it is a
// character device).
int tail_main(int argc, char** argv) {
    const char* path = "elimit-tail-output.txt";
    int rounds = 3;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--tail") == 0) continue;
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = std::atoi(argv[++i]);
        } else {
            path = argv[i];
        }
    }
#ifdef ELIMIT_TAIL_BASELINE
    std::printf("the tail, rows %llu to %llu (baseline build)\n", static_cast<unsigned long long>(tail_first),
                static_cast<unsigned long long>(tail_last));
#else
    std::printf("the tail, rows %llu to %llu\n", static_cast<unsigned long long>(tail_first),
                static_cast<unsigned long long>(tail_last));
#endif
    const bool device = is_character_device(path);
    const std::vector<std::string> lines = sample_lines(1000000);
    const std::string copy = std::string(path) + ".bare";
    // The printer's device writes, recorded once, untimed.
    std::vector<std::size_t> sizes;
    printer_alone(path, lines, &sizes);
    for (int round = 0; round < rounds; ++round) {
        print_figures("tail", tail(path));
        print_figures("printer alone", printer_alone(path, lines, nullptr));
        if (!device) print_figures("bare writes", bare_writes(path, copy.c_str(), sizes));
#ifndef ELIMIT_TAIL_BASELINE
        print_figures("printer's own", printer_own_work(lines));
#endif
    }
    if (!device) {
        ::unlink(copy.c_str());
        ::unlink(path);
    }
    return 0;
}
