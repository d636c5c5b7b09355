/*
 * Sends the whole run to standard output through one stream and turns a failure at any stage into
 * a reported write error and the return value 1.
 */
#include "approximation/process.hpp"


#include "approximation/run.hpp"
#include "platform/error_output.hpp"
#include "report/report_stream.hpp"

namespace approximation {

namespace {

int fail(const report::ReportStream& stream) {
    platform::report_write_error(stream.write_error);
    return 1;
}

}  // namespace

int run_process(std::uint64_t rows) {
    report::ReportStream stream{};
    report::set_up(stream, platform::standard_output_handle());
    if (run(stream, rows) < 0) return fail(stream);
    // Success from run does not cover this flush, which can still fail by itself.
    if (report::final_flush(stream) < 0) return fail(stream);
    return 0;
}

}  // namespace approximation
