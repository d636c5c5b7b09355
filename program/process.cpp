#include "program/process.hpp"

#include <cstddef>

#include "platform/error_output.hpp"
#include "program/run.hpp"
#include "report/report_stream.hpp"

namespace program {

namespace {

// One line on standard error for the failed write: the program's words, then
// the system's text for the error.
void report_write_error(int error) {
    constexpr char prefix[] = "elimit: write error: ";
    char line[256];
    std::size_t length = 0;
    for (const char* p = prefix; *p != '\0'; ++p) line[length++] = *p;
    length += platform::system_error_text(error, line + length, sizeof line - length);
    platform::write_error_line(line, length);
}

}  // namespace

int run_process(std::uint64_t rows) {
    report::ReportStream stream{};
    report::set_up(stream, platform::standard_output_handle());
    const bool written = run(stream, rows) == 0;
    // The final flush also releases the stream buffer; after a failed write
    // its bytes would only go to a device that has already failed.
    if (!written) report::release(stream);
    if (!written || report::final_flush(stream) < 0) {
        report_write_error(stream.write_error);
        return 1;
    }
    return 0;
}

}  // namespace program
