#pragma once

namespace platform {

// Writes "elimit: write error: " and the system's message for the error
// number to standard error, as one line.
void report_write_error(int error);

}  // namespace platform
