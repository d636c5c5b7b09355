#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// Device writes handed from the thread that prints to a thread that makes
// them: the printer copies each write's bytes into the next of a ring of
// places and goes on; the writer makes the writes in the order they were
// handed in. After a failed write the writer makes no other: the writes
// handed in after it are dropped, and the printer learns of the failure when
// it hands in its next write or drains the queue.
//
// A printer faster than the device finds the ring full; it then sleeps until
// half of it is free, so that the writer wakes it once per half a ring, not
// once per write. Each wake costs the writer a system call while the device
// waits, so the ring is long: a wake per 512 writes, half a megabyte taken
// once per run (with a ring of 64 the rows after the millionth took some 7 %
// longer).
namespace pipeline {

constexpr std::size_t queued_write_size = 512;
constexpr std::uint32_t queue_length = 1024;

// A place of the ring on cache lines of its own: a row line and its count
// share one line, which the writer fetches once.
struct alignas(64) QueuedWrite {
    std::uint32_t count;
    char bytes[queued_write_size];
};

struct WriteQueue {
    // The printer's: writes handed in so far, the word the writer sleeps on
    // (moved on whenever the printer wakes it), and the writes it last saw
    // made (looked at again only when the ring seems full).
    alignas(64) std::atomic<std::uint32_t> handed{0};
    std::atomic<std::uint32_t> writer_bell{0};
    std::atomic<bool> closed{false};  // no more writes come; the writer ends
    std::uint32_t done_seen = 0;
    // The writer's: writes made so far, and the writes it last saw handed in
    // (looked at again only when it has made them all).
    alignas(64) std::atomic<std::uint32_t> done{0};
    std::uint32_t handed_seen = 0;
    // The failure, on a line that changes once at most, so that the
    // printer's look at it before every write costs no transfer.
    alignas(64) std::atomic<bool> failed{false};  // a write failed; the writer has ended
    int error = 0;                    // that write's error number, set before failed
    // Who sleeps: the writer (1 while it may), the printer (the count of
    // writes made it waits for, 0 while it does not), and the word the
    // printer sleeps on, moved on when the writer wakes it: done itself
    // moves on with every write, and a sleep on it would end at once.
    alignas(64) std::atomic<std::uint32_t> writer_sleeping{0};
    std::atomic<std::uint32_t> printer_waits_for{0};
    std::atomic<std::uint32_t> printer_bell{0};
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
