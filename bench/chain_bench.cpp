// Nanoseconds per multiplication of the chain: product_by_steps with its
// integer steps in each 128-bit type the compiler offers (the native
// unsigned __int128 where there is one, and the portable type), beside a
// plain x87 long double chain, on the same factors in the same run, with the
// bits of the results, which must agree. The exit status is 1 if they do not.
//
//   elimit_chain_bench [multiplications per chain [repetitions]]
//
// By default 10^8 multiplications per chain, timed once; with repetitions the
// best time is kept.
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <type_traits>

#include "approximation/arithmetic_rule.hpp"
#include "arithmetic/binary64.hpp"
#include "arithmetic/uint128.hpp"

namespace {

using arithmetic::binary64_bits;

#if defined(__x86_64__) || defined(__i386__)
constexpr bool x87_target = true;
// Precision control 11 (64 bits), rounding control 00 (to nearest), all
// exceptions masked.
void set_x87_mode() {
    std::uint16_t word;
    __asm__ volatile("fnstcw %0" : "=m"(word) : : "memory");
    word = static_cast<std::uint16_t>((word & ~0x0F3F) | 0x033F);
    __asm__ volatile("fldcw %0" : : "m"(word) : "memory");
}
#else
constexpr bool x87_target = false;
void set_x87_mode() {}
#endif

// Each product in long double, stored to double before the next: the store is
// the second rounding. Every multiplication needs the previous stored e, so
// the loop can be neither hoisted nor vectorised.
[[gnu::noinline]] double x87_chain(double factor, std::uint64_t count) {
    const long double f = factor;
    double e = 1.0;
    for (std::uint64_t i = 0; i < count; ++i) e = static_cast<double>(static_cast<long double>(e) * f);
    return e;
}

#if defined(__x86_64__)
// The same loop written out, so that the figure does not depend on how the
// compiler moves e between the units: load the factor once, then per step
// multiply it by the stored e and store the product rounded to double.
constexpr bool hand_chain = true;
[[gnu::noinline]] double x87_chain_by_hand(double factor, std::uint64_t count) {
    double e = 1.0;
    if (count == 0) return e;
    __asm__ volatile(
        "fldl %[f]\n\t"
        "1:\n\t"
        "fld %%st(0)\n\t"
        "fmull %[e]\n\t"
        "fstpl %[e]\n\t"
        "decq %[n]\n\t"
        "jnz 1b\n\t"
        "fstp %%st(0)"
        : [e] "+m"(e), [n] "+r"(count)
        : [f] "m"(factor)
        : "cc", "memory", "st");
    return e;
}
#else
constexpr bool hand_chain = false;
double x87_chain_by_hand(double factor, std::uint64_t count) { return x87_chain(factor, count); }
#endif

// The literal chain from 1 with its integer steps in the given type.
template <typename Wide>
double steps_in(double factor, std::uint64_t count) {
    return approximation::detail::continue_by_steps_in<Wide>(1.0, factor, count);
}

struct Chain {
    const char* name;
    double (*run)(double, std::uint64_t);
};

// The build's own type (arithmetic::uint128) first.
const Chain integer_chains[] = {
#if defined(ELIMIT_HAS_NATIVE_UINT128) && !defined(ELIMIT_PORTABLE_UINT128)
    {"integer, native  ", steps_in<arithmetic::NativeUint128>},
    {"integer, portable", steps_in<arithmetic::PortableUint128>},
#elif defined(ELIMIT_HAS_NATIVE_UINT128)
    {"integer, portable", steps_in<arithmetic::PortableUint128>},
    {"integer, native  ", steps_in<arithmetic::NativeUint128>},
#else
    {"integer, portable", steps_in<arithmetic::PortableUint128>},
#endif
};

struct Timing {
    double nanoseconds_per_step;
    double e;
};

template <typename Chain>
Timing time_chain(Chain chain, double factor, std::uint64_t count, int repetitions) {
    Timing best{0.0, 0.0};
    for (int r = 0; r < repetitions; ++r) {
        double f = factor;
        auto start = std::chrono::steady_clock::now();
        // The empty statements pin the chain between the two clock readings:
        // its input appears to change after the first, its output is used
        // before the second.
        __asm__ volatile("" : "+m"(f) : : "memory");
        double e = chain(f, count);
        __asm__ volatile("" : : "m"(e) : "memory");
        auto stop = std::chrono::steady_clock::now();
        double ns = std::chrono::duration<double, std::nano>(stop - start).count() / static_cast<double>(count);
        if (r == 0 || ns < best.nanoseconds_per_step) best = {ns, e};
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t count = 100000000;
    int repetitions = 1;
    if (argc > 1) count = std::strtoull(argv[1], nullptr, 10);
    if (argc > 2) repetitions = std::atoi(argv[2]);
    if (count == 0 || repetitions <= 0 || argc > 3) {
        std::fprintf(stderr, "usage: %s [multiplications per chain [repetitions]]\n", argv[0]);
        return 2;
    }
    const bool x87 = x87_target && std::numeric_limits<long double>::digits == 64;
    if (x87) {
        set_x87_mode();
    } else {
        std::printf("long double is not the x87 80-bit format here: no reference chain\n");
    }

    const double step_counts[] = {100000000.0, 2000000.0, 10000001000000.0};
    bool agree = true;
    const bool portable_build = std::is_same_v<arithmetic::uint128, arithmetic::PortableUint128>;
    std::printf("product_by_steps forms its products in the %s 128-bit integer\n",
                portable_build ? "portable" : "native");
    if (repetitions == 1) {
        std::printf("%" PRIu64 " multiplications per chain, timed once\n", count);
    } else {
        std::printf("%" PRIu64 " multiplications per chain, best of %d timings\n", count, repetitions);
    }
    for (double s : step_counts) {
        double factor = approximation::compounding_factor(s);
        std::printf("s = %.0f, factor %016" PRIX64 "\n", s, binary64_bits(factor));
        // The build's own type first: every other chain must give its bits.
        Timing steps{0.0, 0.0};
        for (const Chain& chain : integer_chains) {
            Timing timing = time_chain(chain.run, factor, count, repetitions);
            const bool own = &chain == &integer_chains[0];
            if (own) steps = timing;
            const bool same = binary64_bits(timing.e) == binary64_bits(steps.e);
            agree = agree && same;
            std::printf("  %s %7.3f ns/multiplication  e = %016" PRIX64 "  %s\n", chain.name,
                        timing.nanoseconds_per_step, binary64_bits(timing.e),
                        own ? "(product_by_steps)" : same ? "same bits" : "DIFFERENT BITS");
        }
        if (!x87) continue;
        Timing reference = time_chain(x87_chain, factor, count, repetitions);
        bool same = binary64_bits(reference.e) == binary64_bits(steps.e);
        agree = agree && same;
        std::printf("  x87 long double   %7.3f ns/multiplication  e = %016" PRIX64 "  %s\n",
                    reference.nanoseconds_per_step, binary64_bits(reference.e), same ? "same bits" : "DIFFERENT BITS");
        double fastest = reference.nanoseconds_per_step;
        if (hand_chain) {
            Timing by_hand = time_chain(x87_chain_by_hand, factor, count, repetitions);
            bool same_by_hand = binary64_bits(by_hand.e) == binary64_bits(steps.e);
            agree = agree && same_by_hand;
            std::printf("  x87 by hand       %7.3f ns/multiplication  e = %016" PRIX64 "  %s\n",
                        by_hand.nanoseconds_per_step, binary64_bits(by_hand.e),
                        same_by_hand ? "same bits" : "DIFFERENT BITS");
            fastest = std::min(fastest, by_hand.nanoseconds_per_step);
        }
        std::printf("  product_by_steps / fastest x87 chain: %.3f\n", steps.nanoseconds_per_step / fastest);
    }
    return agree ? 0 : 1;
}
