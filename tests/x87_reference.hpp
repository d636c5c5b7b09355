#pragma once

// The x87 unit as a reference for the arithmetic rule: each operation in long
// double with a 64-bit significand, rounded to nearest, and the result stored
// as double. Only where the target has the unit and long double is its 80-bit
// format; elsewhere available() is false and a test that needs the reference
// skips.

#include <cstdint>
#include <limits>

namespace x87_reference {

#if defined(__x86_64__) || defined(__i386__)
inline std::uint16_t control_word() {
    std::uint16_t word;
    __asm__ volatile("fnstcw %0" : "=m"(word) : : "memory");
    return word;
}
inline void set_control_word(std::uint16_t word) { __asm__ volatile("fldcw %0" : : "m"(word) : "memory"); }
constexpr bool x87_target = true;
#else
inline std::uint16_t control_word() { return 0; }
inline void set_control_word(std::uint16_t) {}
constexpr bool x87_target = false;
#endif

constexpr bool available() { return x87_target && std::numeric_limits<long double>::digits == 64; }

// While it lives, the unit works in 64-bit precision, rounding to nearest
// with all exceptions masked, whatever the mode was (a Windows process, for
// one, may start in 53-bit precision); the mode is restored afterwards.
class Mode {
public:
    Mode() : saved_(control_word()) {
        // Precision control 11 (64 bits), rounding control 00 (to nearest).
        set_control_word(static_cast<std::uint16_t>((saved_ & ~0x0F3F) | 0x033F));
    }
    ~Mode() { set_control_word(saved_); }
    Mode(const Mode&) = delete;
    Mode& operator=(const Mode&) = delete;

private:
    std::uint16_t saved_;
};

// The volatile long double holds the 64-bit product in memory, so the compiler
// can neither skip the first rounding nor merge the two into one.
inline double product(double e, double factor) {
    volatile long double exact_rounded = static_cast<long double>(e) * static_cast<long double>(factor);
    return static_cast<double>(exact_rounded);
}

// 1 / s in long double, plus 1 in long double, stored as double.
inline double factor(double s) {
    volatile long double quotient = 1.0L / static_cast<long double>(s);
    volatile long double sum = quotient + 1.0L;
    return static_cast<double>(sum);
}

// The literal chain: count products of e by factor, each stored as double.
inline double chain(double e, double factor, std::uint64_t count) {
    for (; count != 0; --count) e = product(e, factor);
    return e;
}

}  // namespace x87_reference
