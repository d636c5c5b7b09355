#pragma once

// Where the output of a run that a fatal signal ended may stop. No signal is
// caught, so the process dies at once and makes no further write; what the
// device holds is an exact prefix of the full output, and it ends
//   - where a device write ended (nothing of the next one), or,
//   - on a regular file only, at a page boundary of the file inside the
//     write the signal came in: Linux copies a write into a file page by page
//     and stops at the page it has reached once a fatal signal is pending
//     (ext4 and tmpfs alike), so the process dies with that write cut short.
// A pipe takes each device write whole (none is longer than PIPE_BUF), and a
// terminal with room for the write takes it whole too: there the first rule
// alone holds.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstddef>
#include <string>
#include <vector>

namespace test_interrupted {

// What standard output was.
enum class Device { regular_file, pipe_or_terminal };

// The page size the system reports.
inline std::size_t system_page_size() {
    const long size = ::sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<std::size_t>(size) : 4096;
}

// Whether `written`, the output of an interrupted run from the file's start,
// is what the system may leave of the device writes `writes` (those of a run
// that went on past it, in order) on the given device, with pages of
// page_size bytes. The failure says where the output breaks the rule.
inline ::testing::AssertionResult is_interrupted_output(const std::string& written,
                                                        const std::vector<std::string>& writes, Device device,
                                                        std::size_t page_size) {
    const std::size_t length = written.size();
    if (length == 0) return ::testing::AssertionSuccess() << "nothing written";
    std::size_t start = 0;
    for (std::size_t i = 0; i < writes.size(); ++i) {
        const std::string& write = writes[i];
        const std::size_t end = start + write.size();
        const std::size_t compared = (length < end ? length : end) - start;
        for (std::size_t at = 0; at < compared; ++at) {
            if (written[start + at] != write[at]) {
                return ::testing::AssertionFailure() << "not a prefix of the output: byte " << start + at
                                                     << " differs (in write " << i + 1 << ")";
            }
        }
        if (length == end) return ::testing::AssertionSuccess() << "ends where write " << i + 1 << " ended";
        if (length < end) {
            const bool page_boundary = length % page_size == 0;
            if (device == Device::regular_file && page_boundary) {
                return ::testing::AssertionSuccess() << "ends at a page boundary inside write " << i + 1;
            }
            return ::testing::AssertionFailure()
                   << length << " bytes end " << length - start << " bytes into write " << i + 1 << " of "
                   << write.size() << " bytes"
                   << (device == Device::regular_file ? ", not at a page boundary" : ", on a pipe or terminal");
        }
        start = end;
    }
    return ::testing::AssertionFailure() << length << " bytes, more than the " << start
                                         << " bytes the device writes carry";
}

}  // namespace test_interrupted
