// The program under a limit on its data size ("ulimit -d"), which counts its
// static storage, its heap and every thread's stack: from a few hundred KiB,
// where a C++ program with the same libraries can just start, up to a limit
// that leaves room for some of the workers, the run is the same to the byte
// and ends with status 0. The window of rows in flight and the workers take
// what the limit leaves; nothing large is in static storage.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tests/expected_texts.hpp"
#include "tests/processes.hpp"
#include "tests/temporary_file.hpp"

namespace {

using namespace std::chrono_literals;
using namespace test_processes;
using test_files::TemporaryFile;
using test_texts::with_cr_lf;

struct Ending {
    std::optional<int> status;
    std::string output;
    std::string error;
};

// The limited program's whole run of `rows` rows to a file, under the limits.
Ending run_rows(int rows, const std::vector<Limit>& limits) {
    const TemporaryFile output;
    const TemporaryFile error;
    Launch launch{limited_path, {limited_path, std::to_string(rows)}};
    launch.output = output.handle();
    launch.error = error.handle();
    launch.limits = limits;
    Process process;
    Ending ending;
    if (!process.start(launch)) return ending;
    ending.status = process.wait(60s);
    ending.output = output.content();
    ending.error = error.content();
    return ending;
}

TEST(DataLimitTest, TheRunIsTheSameUnderAnyDataLimitItStartsUnder) {
    if (runs_under_an_emulator()) GTEST_SKIP() << "the limit would hold the emulator";
    if (address_sanitizer || thread_sanitizer) GTEST_SKIP() << "the sanitizer runtime needs far more data";
    constexpr int rows = 20;
    const Ending reference = run_rows(rows, {});
    ASSERT_TRUE(exited_with(reference.status, 0)) << describe(reference.status);
    const std::string start = with_cr_lf(test_texts::banner) + with_cr_lf(test_texts::first_row_line);
    ASSERT_EQ(reference.output.compare(0, start.size(), start), 0);

    // 300 KiB is near the least a C++ program linked as this one starts
    // under (about 212 KiB on x86-64 Debian, 12 KiB above a C++ hello
    // world); 2000 KiB once killed the program before main, its window of
    // rows then in static storage; from 4000 KiB on some workers start.
    for (const rlim_t kib : {300, 600, 1000, 2000, 2300, 4000}) {
        const Ending limited = run_rows(rows, {{RLIMIT_DATA, kib << 10}});
        EXPECT_TRUE(exited_with(limited.status, 0)) << kib << " KiB: " << describe(limited.status);
        EXPECT_TRUE(limited.output == reference.output)
            << kib << " KiB: " << limited.output.size() << " bytes, " << reference.output.size() << " expected";
        EXPECT_EQ(limited.error, "") << kib << " KiB";
    }
}

}  // namespace
