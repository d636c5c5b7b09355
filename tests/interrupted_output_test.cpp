// The rule the signal tests judge an interrupted run's output by
// (tests/interrupted_output.hpp), on device writes made up here: cuts where
// writes end, at page boundaries inside a write, elsewhere, beyond the end,
// and outputs that are not a prefix.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "tests/expected_texts.hpp"
#include "tests/interrupted_output.hpp"

namespace {

using test_interrupted::Device;
using test_interrupted::is_interrupted_output;

constexpr std::size_t no_byte = static_cast<std::size_t>(-1);

// Writes of 511, 8 and 3,577 bytes (the third ends at 4,096, a page boundary)
// and then eighteen of 486, 12,844 bytes in all: write 12 (bytes 7,984 to
// 8,470) holds the page boundary at 8,192, write 20 (11,872 to 12,358) the
// one at 12,288. The bytes are a pattern that no shift by a write's length
// maps onto itself, so that a byte out of place shows.
std::vector<std::string> made_up_writes(const std::string& bytes) {
    std::vector<std::size_t> sizes{511, 8, 3577};
    for (int i = 0; i < 18; ++i) sizes.push_back(486);
    std::vector<std::string> writes;
    std::size_t at = 0;
    for (std::size_t size : sizes) {
        writes.push_back(bytes.substr(at, size));
        at += size;
    }
    return writes;
}

struct CutCase {
    const char* name;
    std::size_t length;  // of the output
    Device device;
    std::size_t page_size;
    bool accepted;
    std::size_t changed_byte = no_byte;  // a byte of the output made different, or none
    std::size_t left_out = no_byte;      // a write (counted from 0) missing from the output, or none
};

TEST(InterruptedOutput, AcceptsWriteEndsAndPageBoundariesInsideAWriteToAFileOnly) {
    const Device file = Device::regular_file;
    const Device pipe = Device::pipe_or_terminal;
    const CutCase cases[] = {
        {"nothing written, file", 0, file, 4096, true},
        {"nothing written, pipe", 0, pipe, 4096, true},
        // Where writes ended.
        {"end of write 1, file", 511, file, 4096, true},
        {"end of write 2, pipe", 519, pipe, 4096, true},
        {"end of write 3, a page boundary too, pipe", 4096, pipe, 4096, true},
        {"end of write 12, file", 8470, file, 4096, true},
        {"end of the last write, file", 12844, file, 4096, true},
        {"end of the last write, pipe", 12844, pipe, 4096, true},
        // Page boundaries inside a write: a file only.
        {"byte 8,192 inside write 12, file", 8192, file, 4096, true},
        {"byte 12,288 inside write 20, file", 12288, file, 4096, true},
        {"byte 8,192 inside write 12, pipe", 8192, pipe, 4096, false},
        {"byte 12,288 inside write 20, pipe", 12288, pipe, 4096, false},
        // Pages of 8 KiB: 12,288 is no boundary of them.
        {"8 KiB pages, byte 8,192, file", 8192, file, 8192, true},
        {"8 KiB pages, byte 12,288, file", 12288, file, 8192, false},
        // Inside a write, elsewhere.
        {"one byte into write 1, file", 1, file, 4096, false},
        {"one byte before the end of write 1, file", 510, file, 4096, false},
        {"one byte before the page boundary, file", 4095, file, 4096, false},
        {"one byte after the page boundary, file", 4097, file, 4096, false},
        {"one byte before byte 8,192, file", 8191, file, 4096, false},
        {"one byte after byte 8,192, file", 8193, file, 4096, false},
        {"one byte into write 12, pipe", 7985, pipe, 4096, false},
        {"one byte before the end, file", 12843, file, 4096, false},
        // Beyond the end of the writes.
        {"one byte beyond the end, file", 12845, file, 4096, false},
        {"a page boundary beyond the end, file", 16384, file, 4096, false},
        // Not a prefix, ending where the system may cut.
        {"a byte changed, at a write end", 519, file, 4096, false, 300},
        {"the last byte changed, at a write end", 519, file, 4096, false, 518},
        {"a byte changed, at a page boundary", 8192, file, 4096, false, 8000},
        {"the byte before the page boundary changed", 8192, file, 4096, false, 8191},
        {"write 2 left out, at a write end", 12844 - 8, file, 4096, false, no_byte, 1},
        {"write 12 left out, at a page boundary", 12288, file, 4096, false, no_byte, 11},
    };
    const std::string bytes = test_texts::pattern(20000);
    const std::vector<std::string> writes = made_up_writes(bytes);
    for (const CutCase& c : cases) {
        std::string output;
        for (std::size_t i = 0; i < writes.size(); ++i) {
            if (i != c.left_out) output += writes[i];
        }
        output += bytes.substr(12844, 4096);  // bytes beyond the writes, for the cuts beyond their end
        output.resize(c.length);
        if (c.changed_byte != no_byte) output[c.changed_byte] = static_cast<char>(output[c.changed_byte] ^ 0x20);
        const ::testing::AssertionResult verdict = is_interrupted_output(output, writes, c.device, c.page_size);
        EXPECT_EQ(static_cast<bool>(verdict), c.accepted) << c.name << ": " << verdict.message();
    }
}

// The page size the rule is applied with is the system's: a power of two of
// at least 4 KiB on every system the program runs on.
TEST(InterruptedOutput, SystemPageSizeIsAPowerOfTwoOfAtLeast4KiB) {
    const std::size_t page = test_interrupted::system_page_size();
    EXPECT_GE(page, 4096u);
    EXPECT_EQ(page & (page - 1), 0u) << page;
}

}  // namespace
