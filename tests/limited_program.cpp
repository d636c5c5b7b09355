// The program with a chosen number of rows, for the tests that run it as a
// process and need it to reach its normal end: "elimit_limited_rows ROWS".
// Everything else (set-up, the run, the final flush, the exit status) is the
// program's own.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "program/process.hpp"
#include "rows/row_schedule.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: elimit_limited_rows ROWS\n", stderr);
        return 2;
    }
    char* end = nullptr;
    const unsigned long long rows = std::strtoull(argv[1], &end, 10);
    if (end == argv[1] || *end != '\0' || rows > rows::row_count) {
        std::fputs("elimit_limited_rows: ROWS must be a number from 0 to 10000000\n", stderr);
        return 2;
    }
    return program::run_process(static_cast<std::uint64_t>(rows));
}
