#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "pipeline/turns.hpp"

// Device writes handed from the thread that prints to a thread that makes
// them: the printer copies each write's bytes into the next of a ring of
// places and goes on; the writer makes the writes in the order they were
// handed in. After a failed write the writer makes no other: the writes
// handed in after it are dropped, and the printer learns of the failure when
// it hands in its next write or drains the queue.
namespace pipeline {

constexpr std::size_t queued_write_size = 512;
constexpr std::uint32_t queue_length = 64;

struct QueuedWrite {
    std::uint32_t count;
    char bytes[queued_write_size];
};

struct WriteQueue {
    Turn handed;                    // writes handed in so far (the printer moves it)
    alignas(64) Turn done;          // writes made so far (the writer moves it)
    alignas(64) std::atomic<bool> failed{false};  // a write failed; the writer has ended
    int error = 0;                  // that write's error number, the writer's until failed is set
    alignas(64) std::atomic<bool> closed{false};  // no more writes come; the writer ends
    QueuedWrite writes[queue_length];
};

// Printer: hands in a write of count bytes (at most queued_write_size),
// waiting for a free place when the writer is queue_length writes behind.
// False, with the write dropped, once a write has failed.
bool hand_in(WriteQueue& queue, const char* bytes, std::size_t count);

// Printer: waits until every write handed in is made; false when one failed.
bool drain(WriteQueue& queue);

// Printer, once drained (or failed): ends the writer's wait for more.
void close(WriteQueue& queue);

// The failed write's error number, once hand_in or drain has said it failed.
int failed_write_error(const WriteQueue& queue);

// A device write, as the writer makes it: true when every byte was taken,
// otherwise false with the system's error number in *error.
using DeviceWrite = bool (*)(void* context, const char* bytes, std::size_t count, int* error);

// Writer: makes the writes as they are handed in, in order, until close or
// the first failed write.
void make_writes(WriteQueue& queue, DeviceWrite write, void* context);

}  // namespace pipeline
