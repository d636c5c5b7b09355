#include "program/process.hpp"

#include <cstddef>

#include "approximation/kernels.hpp"
#include "platform/error_output.hpp"
#include "platform/threads.hpp"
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

void choose(void* chosen) { *static_cast<approximation::Kernels*>(chosen) = approximation::choose_kernels(approximation::this_cpu_features()); }

// The widest kernels this CPU runs that prove themselves, chosen on a thread
// with a worker's stack: the proof's lanes and frames need more than the
// smallest main thread's stack the program starts under. Where the system
// refuses the thread, the proof runs on the main thread if its stack is
// large enough (proof_stack); otherwise the scalar kernels serve, which
// need no proof. Either way no worker starts then (the system refused a
// thread), and the main thread computes every row; where the thread
// started, its stack, ended and kept by the system, serves the first worker.
approximation::Kernels proven_kernels() {
    approximation::Kernels chosen =
        approximation::kernels_of(approximation::WalkKernel::scalar, approximation::StepKernel::scalar);
    platform::Thread prover;
    if (platform::start_thread(prover, choose, &chosen)) {
        platform::join_thread(prover);
    } else if (platform::main_thread_stack_limit() >= proof_stack) {
        chosen = approximation::choose_kernels(approximation::this_cpu_features());
    }
    return chosen;
}

}  // namespace

int run_process(std::uint64_t rows) {
    // Chosen once, before any worker starts.
    approximation::use_kernels(proven_kernels());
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
