#pragma once

#include <cstdint>

#include "pipeline/write_queue.hpp"
#include "platform/threads.hpp"
#include "report/report_stream.hpp"

// The device writes of a report stream, buffered or not: a file's or a
// pipe's stream buffer, a terminal's or the null device's row line after row
// line. The printing thread makes them itself at first; once the run has made
// writes_before_writer of them (so it is long, and its rows come faster than
// the device takes them), a thread of their own makes the rest, in the same
// order and sizes, while the printing thread goes on. Where the memory or the
// thread for it cannot be had, the printing thread goes on making them.
//
// Every promise of the stream holds either way: nothing is written after a
// failed write, the failure is the first write's that failed, and a process
// ended by a signal has written a prefix that ends on a device write, or, on
// a regular file, at a page boundary inside the write the signal came in
// (the system stops copying a write into a file at the page it has reached
// once a fatal signal is pending).
namespace program {

constexpr std::uint32_t writes_before_writer = 4096;

struct DeviceWrites {
    platform::Handle handle;
    std::uint32_t made;  // writes made on the printing thread
    bool tried;          // a writer thread was asked for
    pipeline::WriteQueue* queue;  // the writer's, while it runs
    platform::Thread writer;
};

// Routes the stream's device writes through writes. An unbuffered stream
// still makes one device write per piece, each handed in as soon as it is
// printed, so a terminal shows every row line as it comes.
void attach(DeviceWrites& writes, report::ReportStream& stream);

// After the final flush: waits until every write is made and ends the writer.
// False when a write the writer made failed; the stream is then marked as
// failed by that write, as if the printing thread had made it.
bool finish(DeviceWrites& writes, report::ReportStream& stream);

}  // namespace program
