/*
 * Carries a report stream's device writes, first directly on the printing thread, later through a
 * queue served by a writer thread. attach installs write_for_stream, which starts the writer after
 * enough direct writes; from then on a non-null queue takes each range. finish detaches the stream
 * and ends the writer. The DeviceWrites must stay in place in between, since stream and writer
 * hold its address.
 */
#include "program/device_writes.hpp"

#include <new>

namespace program {

// Every write the stream makes fits a place of the queue.
static_assert(report::largest_device_write <= pipeline::queued_write_size);

namespace {

bool write_to_device(void* context, const char* bytes, std::size_t count, int* error) {
    return platform::device_write(static_cast<const DeviceWrites*>(context)->handle, bytes, count, error);
}

void make_writes(void* context) {
    DeviceWrites& writes = *static_cast<DeviceWrites*>(context);
    platform::keep_only_output_handles(writes.handle);
    pipeline::make_writes(*writes.queue, write_to_device, &writes);
}

void start_writer(DeviceWrites& writes) {
    // Set before anything can fail, so a refused queue or thread is not asked for again at the
    // next write.
    writes.tried = true;
    writes.queue = new (std::nothrow) pipeline::WriteQueue;
    if (writes.queue == nullptr) return;
    if (platform::start_thread(writes.writer, make_writes, &writes)) return;
    delete writes.queue;
    writes.queue = nullptr;
}

// Ends the writer once every write handed in is made, or one failed.
bool stop_writer(DeviceWrites& writes, int* error) {
    const bool drained = pipeline::drain(*writes.queue);
    pipeline::close(*writes.queue);
    // The writer uses the queue until it returns, so the join comes before the delete, and the
    // error is read out in between.
    platform::join_thread(writes.writer);
    if (!drained) *error = pipeline::failed_write_error(*writes.queue);
    delete writes.queue;
    writes.queue = nullptr;
    return drained;
}

// The stream's device write.
bool write_for_stream(void* context, const char* bytes, std::size_t count, int* error) {
    DeviceWrites& writes = *static_cast<DeviceWrites*>(context);
    if (writes.queue != nullptr) {
        if (pipeline::hand_in(*writes.queue, bytes, count)) return true;
        *error = pipeline::failed_write_error(*writes.queue);
        return false;
    }
    if (!platform::device_write(writes.handle, bytes, count, error)) return false;
    // The 4096th write is still made here, before the writer starts; the 4097th is the first
    // handed in, so the order holds.
    if (++writes.made >= writes_before_writer && !writes.tried) start_writer(writes);
    return true;
}

}  // namespace

void attach(DeviceWrites& writes, report::ReportStream& stream) {
    writes = DeviceWrites{stream.handle, 0, false, nullptr, {}};
    stream.write = write_for_stream;
    stream.write_context = &writes;
}

bool finish(DeviceWrites& writes, report::ReportStream& stream) {
    stream.write = nullptr;
    stream.write_context = nullptr;
    if (writes.queue == nullptr) return true;
    int error = 0;
    if (stop_writer(writes, &error)) return true;
    // An error the stream already holds is kept.
    if (!stream.failed) {
        stream.failed = true;
        stream.write_error = error;
    }
    return false;
}

}  // namespace program
