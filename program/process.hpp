#pragma once

#include <cstdint>

namespace program {

// The process from start to stop around a run of the given number of rows:
// the report stream's set-up on standard output, the run, the final flush.
// Returns the exit status: 0, or 1 after a failed write, which is reported on
// standard error as one line, "elimit: write error: " and the system's text
// for the error of the first write that failed. Nothing is written to
// standard output after that write.
int run_process(std::uint64_t rows);

}  // namespace program
