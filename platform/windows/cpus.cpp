#include "platform/cpus.hpp"

#include <windows.h>

#include <bit>
#include <cstdint>

namespace platform {

unsigned usable_cpus() {
    DWORD_PTR process_mask = 0;
    DWORD_PTR system_mask = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask) != 0) {
        const int count = std::popcount(static_cast<std::uint64_t>(process_mask));
        if (count > 0) return static_cast<unsigned>(count);
    }
    // A process whose threads span several processor groups has no single
    // mask: all the system's processors.
    const DWORD active = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    return active > 0 ? static_cast<unsigned>(active) : 1;
}

}  // namespace platform
