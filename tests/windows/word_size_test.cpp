// What changes with the word size of the Windows build, 32-bit x86 or
// x86-64: the executable's headers, the width of the affinity mask (and so
// the most CPUs, and workers, a process can have), and the address space the
// workers' stacks take.

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <bit>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/cpus.hpp"
#include "platform/threads.hpp"

namespace {

const std::string elimit_path = ELIMIT_PATH;
// The processor the build is for, as its toolchain file names it.
const std::string target_processor = ELIMIT_TARGET_PROCESSOR;

// What the executable's headers must say for that processor.
struct TargetImage {
    const char* processor;
    unsigned word_bits;
    std::uint16_t machine;         // IMAGE_FILE_HEADER.Machine
    std::uint16_t optional_magic;  // PE32 or PE32+
};
constexpr TargetImage target_images[] = {
    {"i686", 32, IMAGE_FILE_MACHINE_I386, IMAGE_NT_OPTIONAL_HDR32_MAGIC},
    {"x86_64", 64, IMAGE_FILE_MACHINE_AMD64, IMAGE_NT_OPTIONAL_HDR64_MAGIC},
};

const TargetImage* find_target_image() {
    for (const TargetImage& image : target_images) {
        if (target_processor == image.processor) return &image;
    }
    return nullptr;
}

// --- the executable's headers, read from the file ------------------------------------

using Bytes = std::vector<unsigned char>;

Bytes read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::uint32_t read_le(const Bytes& bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = value << 8 | bytes.at(at + static_cast<std::size_t>(i));
    return value;
}

// The fields of a PE image that say what it is and what it needs.
struct ImageFacts {
    std::uint16_t machine = 0;
    std::uint16_t optional_magic = 0;
    std::uint16_t subsystem = 0;
    std::vector<std::string> imported_dlls;
};

// The file offset of a relative virtual address, through the section table.
std::size_t file_offset(const Bytes& image, std::size_t sections, unsigned count, std::uint32_t rva) {
    for (unsigned i = 0; i < count; ++i) {
        const std::size_t section = sections + 40 * i;
        const std::uint32_t address = read_le(image, section + 12, 4);
        const std::uint32_t size = read_le(image, section + 16, 4);
        if (rva >= address && rva < address + size) return rva - address + read_le(image, section + 20, 4);
    }
    throw std::out_of_range("address outside every section");
}

ImageFacts read_image_facts(const Bytes& image) {
    ImageFacts facts;
    const std::size_t pe = read_le(image, 0x3C, 4);
    if (read_le(image, 0, 2) != 0x5A4D || read_le(image, pe, 4) != 0x00004550) return facts;
    const std::size_t optional = pe + 24;
    facts.machine = static_cast<std::uint16_t>(read_le(image, pe + 4, 2));
    facts.optional_magic = static_cast<std::uint16_t>(read_le(image, optional, 2));
    facts.subsystem = static_cast<std::uint16_t>(read_le(image, optional + 68, 2));
    const unsigned section_count = read_le(image, pe + 6, 2);
    const std::size_t sections = optional + read_le(image, pe + 20, 2);
    // The data directories follow the fixed fields, which PE32+ makes longer.
    const std::size_t directories = optional + (facts.optional_magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC ? 112 : 96);
    const std::uint32_t imports = read_le(image, directories + 8 * IMAGE_DIRECTORY_ENTRY_IMPORT, 4);
    if (imports == 0) return facts;
    for (std::size_t entry = file_offset(image, sections, section_count, imports);; entry += 20) {
        const std::uint32_t name = read_le(image, entry + 12, 4);
        if (name == 0) break;
        const std::size_t at = file_offset(image, sections, section_count, name);
        facts.imported_dlls.emplace_back(reinterpret_cast<const char*>(image.data() + at));
    }
    return facts;
}

// Windows' own: the kernel, the C runtime every Windows has, API sets.
bool is_system_dll(std::string name) {
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name == "kernel32.dll" || name == "msvcrt.dll" || name.rfind("api-ms-win-", 0) == 0;
}

// elimit.exe is a console program for the build's processor, as Windows'
// loader reads it, and needs no DLL but the system's (no C++ runtime, libgcc
// or threads library beside it).
TEST(WindowsWordSize, ProgramIsAConsoleImageForTheTargetNeedingOnlySystemDlls) {
    const TargetImage* target = find_target_image();
    ASSERT_NE(target, nullptr) << "no image facts for the processor " << target_processor;
    const ImageFacts facts = read_image_facts(read_file(elimit_path));
    EXPECT_EQ(facts.machine, target->machine);
    EXPECT_EQ(facts.optional_magic, target->optional_magic);
    EXPECT_EQ(facts.subsystem, IMAGE_SUBSYSTEM_WINDOWS_CUI);
    EXPECT_FALSE(facts.imported_dlls.empty());
    for (const std::string& dll : facts.imported_dlls) EXPECT_TRUE(is_system_dll(dll)) << dll;
    // This suite is built for the same word.
    EXPECT_EQ(8 * sizeof(void*), target->word_bits);
}

// --- the affinity mask: one bit per CPU, as wide as the word ------------------------

// Every CPU the process may use counts, up to the highest of the system's
// mask: alone, and with all below it. A 32-bit process has a 32-bit mask and
// so sees at most 32 CPUs however many the machine has.
TEST(WindowsWordSize, EveryCpuOfTheMaskCountsUpToTheHighest) {
    const TargetImage* target = find_target_image();
    ASSERT_NE(target, nullptr);
    static_assert(sizeof(DWORD_PTR) == sizeof(void*));
    DWORD_PTR process_mask = 0;
    DWORD_PTR system_mask = 0;
    ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask));
    ASSERT_NE(system_mask, 0u);
    EXPECT_LE(platform::usable_cpus(), target->word_bits);
    unsigned cpus_so_far = 0;
    DWORD_PTR all_so_far = 0;
    for (unsigned bit = 0; bit < target->word_bits; ++bit) {
        const DWORD_PTR cpu = DWORD_PTR{1} << bit;
        if ((system_mask & cpu) == 0) continue;
        all_so_far |= cpu;
        ++cpus_so_far;
        ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), cpu)) << "bit " << bit;
        EXPECT_EQ(platform::usable_cpus(), 1u) << "bit " << bit;
        ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), all_so_far)) << "bits 0 to " << bit;
        EXPECT_EQ(platform::usable_cpus(), cpus_so_far) << "bits 0 to " << bit;
    }
    SetProcessAffinityMask(GetCurrentProcess(), process_mask);
}

// --- the workers' stacks in the address space ------------------------------------------

constexpr unsigned most_workers = 8 * sizeof(DWORD_PTR);

// The threads started at once; each notes the stack it was given and waits
// until all are running.
struct Gathering {
    std::atomic<std::uint32_t> running{0};
    std::atomic<std::uint32_t> released{0};
    std::uintptr_t reserved[most_workers] = {};
};

struct Worker {
    Gathering* gathering;
    unsigned index;
};

void note_stack_and_wait(void* context) {
    const Worker& worker = *static_cast<const Worker*>(context);
    ULONG_PTR low = 0;
    ULONG_PTR high = 0;
    GetCurrentThreadStackLimits(&low, &high);
    worker.gathering->reserved[worker.index] = high - low;
    worker.gathering->running.fetch_add(1);
    platform::wake_all(worker.gathering->running);
    while (worker.gathering->released.load() == 0) platform::wait_while_equal(worker.gathering->released, 0);
}

// As many workers as the mask has CPUs all run at once, each on a stack that
// reserves the workers' size, not the executable's default for threads: in
// the 2 GiB of a 32-bit process the stacks are what the workers take.
TEST(WindowsWordSize, AsManyWorkersAsTheMaskHoldsRunAtOnceOnSmallStacks) {
    const auto* image = reinterpret_cast<const unsigned char*>(GetModuleHandleA(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(image + dos->e_lfanew);
    const std::uintptr_t default_reserve = nt->OptionalHeader.SizeOfStackReserve;
    ASSERT_GT(default_reserve, platform::worker_stack_size);

    Gathering gathering;
    Worker workers[most_workers];
    platform::Thread threads[most_workers];
    unsigned started = 0;
    while (started < most_workers) {
        workers[started] = Worker{&gathering, started};
        if (!platform::start_thread(threads[started], note_stack_and_wait, &workers[started])) break;
        ++started;
    }
    for (std::uint32_t seen = gathering.running.load(); seen < started; seen = gathering.running.load()) {
        platform::wait_while_equal(gathering.running, seen);
    }
    gathering.released.store(1);
    platform::wake_all(gathering.released);
    for (unsigned i = 0; i < started; ++i) platform::join_thread(threads[i]);

    EXPECT_EQ(started, most_workers);
    for (unsigned i = 0; i < started; ++i) {
        EXPECT_GE(gathering.reserved[i], platform::worker_stack_size) << "worker " << i;
        EXPECT_LT(gathering.reserved[i], default_reserve) << "worker " << i;
    }
}

}  // namespace
