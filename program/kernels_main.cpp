// elimit-kernels: which kernels elimit takes on this CPU, without running
// it. It prints the CPU's features the kernels look at, the kernel table
// this build holds, each proof this CPU runs with its time, and the walk and
// step kernels chosen, as elimit chooses them at start-up.
#include <chrono>
#include <cstdio>
#include <cstring>

#include "approximation/kernels.hpp"

#if !defined(ELIMIT_VERSION)
#define ELIMIT_VERSION "unknown"
#endif

namespace {

using Clock = std::chrono::steady_clock;

constexpr char usage[] =
    "Usage: elimit-kernels [--help | --version]\n"
    "Print the vector kernels elimit chooses on this CPU: the CPU features they\n"
    "need, the kernels this build holds, the time each start-up proof takes\n"
    "here, and the walk and step kernels chosen.\n";

void print_features(approximation::CpuFeatures features) {
    const struct {
        approximation::CpuFeatures bit;
        const char* name;
    } known[] = {
        {approximation::cpu::avx2, "avx2"},         {approximation::cpu::avx512f, "avx512f"},
        {approximation::cpu::avx512dq, "avx512dq"}, {approximation::cpu::avx512vl, "avx512vl"},
        {approximation::cpu::avx512ifma, "avx512ifma"}, {approximation::cpu::neon, "neon"},
    };
    std::printf("cpu features:");
    bool any = false;
    for (const auto& feature : known) {
        if ((features & feature.bit) == 0) continue;
        std::printf(" %s", feature.name);
        any = true;
    }
    std::printf("%s\n", any ? "" : " none the kernels use");
}

double microseconds_since(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// The rest of a part's line: built or not, and where this CPU runs it, its
// proof's result and time.
template <typename Proof>
void print_status(bool built, bool runs_here, Proof prove) {
    if (!built) {
        std::printf(" not built\n");
        return;
    }
    if (!runs_here) {
        std::printf(" built; this CPU lacks its features\n");
        return;
    }
    const Clock::time_point start = Clock::now();
    const bool proved = prove();
    std::printf(" proof %s in %.1f us\n", proved ? "passed" : "FAILED", microseconds_since(start));
}

bool has(approximation::CpuFeatures features, approximation::CpuFeatures needs) { return (needs & ~features) == 0; }

void print_walk_part(const approximation::WalkPart& part, approximation::CpuFeatures features) {
    std::printf("  walk %-7s", part.name);
    if (part.kernel == approximation::WalkKernel::scalar) {
        std::printf(" every CPU; defines the result, no proof\n");
        return;
    }
    print_status(part.blocks != nullptr, has(features, part.needs),
                 [&] { return approximation::walk_blocks_prove_themselves(*part.blocks); });
}

void print_step_part(const approximation::StepPart& part, approximation::CpuFeatures features) {
    std::printf("  step %-7s", part.name);
    if (part.kernel == approximation::StepKernel::scalar) {
        std::printf(" every CPU; defines the result, no proof\n");
        return;
    }
    print_status(part.block != nullptr, has(features, part.needs),
                 [&] { return approximation::step_block_proves_itself(part.block); });
}

int print_kernels() {
    const approximation::CpuFeatures features = approximation::this_cpu_features();
    print_features(features);
    const approximation::KernelTable table = approximation::kernel_table();
    std::printf("the kernel table, widest first:\n");
    // Each scalar kernel once, from the last entry: an earlier entry without
    // a kernel of its own for a family holds the scalar one, a repeat.
    for (unsigned i = 0; i < table.count; ++i) {
        const bool last = i + 1 == table.count;
        const approximation::KernelEntry& entry = table.entry[i];
        if (last || entry.walk.kernel != approximation::WalkKernel::scalar) print_walk_part(entry.walk, features);
        if (last || entry.step.kernel != approximation::StepKernel::scalar) print_step_part(entry.step, features);
    }
    const Clock::time_point start = Clock::now();
    const approximation::Kernels chosen = approximation::choose_kernels(features);
    const double choice = microseconds_since(start);
    std::printf("walk kernel: %s\n", approximation::walk_kernel_name(chosen.walk));
    std::printf("step kernel: %s\n", approximation::step_kernel_name(chosen.step));
    std::printf("choice with its proofs: %.1f us\n", choice);
    return 0;
}

// Standard output flushed: 0, or 1 with one line on standard error.
int finish_output(int status) {
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return status;
    std::fputs("elimit-kernels: write error on standard output\n", stderr);
    return 1;
}

bool known(const char* argument) { return std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "--version") == 0; }

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 || (argc == 2 && !known(argv[1]))) {
        const char* refused = known(argv[1]) ? argv[2] : argv[1];
        std::fprintf(stderr, "elimit-kernels: unexpected argument '%s' (try --help)\n", refused);
        return 2;
    }
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(usage, stdout);
        return finish_output(0);
    }
    if (argc == 2) {
        std::printf("elimit-kernels %s\n", ELIMIT_VERSION);
        return finish_output(0);
    }
    return finish_output(print_kernels());
}
