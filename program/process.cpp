#include "program/process.hpp"

#include <cstddef>

#include "approximation/kernels.hpp"
#include "platform/error_output.hpp"
#include "program/device_writes.hpp"
#include "program/run.hpp"
#include "report/report_stream.hpp"
#include "rows/row_tasks.hpp"

namespace program {

namespace {

// One line on standard error for the failed write: the program's words, then
// the system's text for the error.
void report_write_error(int error) {
    constexpr char prefix[] = "elimit: write error: ";
    char line[256];
    std::size_t length = platform::copy_text(prefix, line, sizeof line);
    length += platform::system_error_text(error, line + length, sizeof line - length);
    platform::write_error_line(line, length);
}

}  // namespace

int run_process(std::uint64_t rows) {
    // The widest kernels this CPU runs that prove themselves, chosen once.
    approximation::use_kernels(approximation::choose_kernels(approximation::this_cpu_features()));
    report::ReportStream stream{};
    report::set_up(stream, platform::standard_output_handle());
    DeviceWrites writes;
    attach(writes, stream);
    const bool printed = run(stream, rows) == 0;
    // After a failed write the stream writes nothing more: the final flush
    // then only releases the stream buffer, and the line names that write.
    const bool flushed = report::final_flush(stream) == 0;
    const bool written = finish(writes, stream);
    if (printed && flushed && written) return 0;
    report_write_error(stream.write_error);
    return 1;
}

}  // namespace program
