#include "pipeline/write_queue.hpp"

#include <algorithm>

#include "platform/threads.hpp"

namespace pipeline {

namespace {

// The writer looks this often for the next write before it sleeps: the
// printer hands writes in every few microseconds while rows come fast. A
// printer that finds the ring full sleeps at once: half a ring of writes is
// some 50 microseconds away, and a core that looks meanwhile may be the one
// the writer or a worker shares.
constexpr int looks_before_sleeping = 2000;

// Printer: waits until the writer has made `wanted` writes (or failed).
bool wait_for_done(WriteQueue& queue, std::uint32_t wanted) {
    for (;;) {
        if (queue.failed.load(std::memory_order_acquire)) return false;
        const std::uint32_t seen = queue.done.load(std::memory_order_acquire);
        if (seen >= wanted) return true;
        // The writer moves done on, then looks here: either it sees the
        // wait, or this side sees the new count.
        queue.printer_waits_for.store(wanted, std::memory_order_seq_cst);
        const std::uint32_t now = queue.done.load(std::memory_order_seq_cst);
        if (now < wanted && !queue.failed.load(std::memory_order_seq_cst)) {
            platform::wait_while_equal(queue.done, now);
        }
        queue.printer_waits_for.store(0, std::memory_order_relaxed);
    }
}

void wake_writer(WriteQueue& queue) {
    if (queue.writer_sleeping.load(std::memory_order_seq_cst) == 0) return;
    queue.writer_bell.fetch_add(1, std::memory_order_seq_cst);
    platform::wake_all(queue.writer_bell);
}

// Writer: waits until write `next` is handed in; false once closed.
bool wait_for_write(WriteQueue& queue, std::uint32_t next) {
    for (int look = 0; look < looks_before_sleeping; ++look) {
        if (queue.handed.load(std::memory_order_acquire) > next) return true;
    }
    for (;;) {
        if (queue.handed.load(std::memory_order_acquire) > next) return true;
        if (queue.closed.load(std::memory_order_acquire)) return false;
        queue.writer_sleeping.store(1, std::memory_order_seq_cst);
        const std::uint32_t bell = queue.writer_bell.load(std::memory_order_seq_cst);
        if (queue.handed.load(std::memory_order_seq_cst) <= next && !queue.closed.load(std::memory_order_seq_cst)) {
            platform::wait_while_equal(queue.writer_bell, bell);
        }
        queue.writer_sleeping.store(0, std::memory_order_relaxed);
    }
}

// Writer: write `count` is made; wakes the printer if it waits for it.
void count_done(WriteQueue& queue, std::uint32_t count) {
    queue.done.store(count, std::memory_order_seq_cst);
    const std::uint32_t wanted = queue.printer_waits_for.load(std::memory_order_seq_cst);
    if (wanted != 0 && count >= wanted) platform::wake_all(queue.done);
}

// Writer: brings the next place's bytes, which the printer's core wrote,
// towards this core while the system makes the current write.
void fetch_ahead(const QueuedWrite& write) {
#if defined(__GNUC__)
    const char* bytes = reinterpret_cast<const char*>(&write);
    for (std::size_t at = 0; at < sizeof write; at += 64) __builtin_prefetch(bytes + at);
#else
    (void)write;
#endif
}

}  // namespace

bool hand_in(WriteQueue& queue, const char* bytes, std::size_t count) {
    const std::uint32_t handed = queue.handed.load(std::memory_order_relaxed);
    if (queue.failed.load(std::memory_order_acquire)) return false;
    if (handed >= queue_length && queue.done.load(std::memory_order_acquire) <= handed - queue_length &&
        !wait_for_done(queue, handed - queue_length / 2)) {
        return false;
    }
    QueuedWrite& write = queue.writes[handed % queue_length];
    write.count = static_cast<std::uint32_t>(count);
    std::copy(bytes, bytes + count, write.bytes);
    queue.handed.store(handed + 1, std::memory_order_seq_cst);
    wake_writer(queue);
    return true;
}

bool drain(WriteQueue& queue) {
    const std::uint32_t handed = queue.handed.load(std::memory_order_relaxed);
    return wait_for_done(queue, handed);
}

void close(WriteQueue& queue) {
    queue.closed.store(true, std::memory_order_seq_cst);
    wake_writer(queue);
}

int failed_write_error(const WriteQueue& queue) {
    // The flag, set after the error number was, makes it visible here.
    return queue.failed.load(std::memory_order_acquire) ? queue.error : 0;
}

void make_writes(WriteQueue& queue, DeviceWrite write, void* context) {
    for (std::uint32_t done = 0; wait_for_write(queue, done); ++done) {
        const QueuedWrite& next = queue.writes[done % queue_length];
        fetch_ahead(queue.writes[(done + 1) % queue_length]);
        int error = 0;
        if (!write(context, next.bytes, next.count, &error)) {
            queue.error = error;
            queue.failed.store(true, std::memory_order_seq_cst);
            queue.done.store(done + queue_length, std::memory_order_seq_cst);
            platform::wake_all(queue.done);
            return;
        }
        count_done(queue, done + 1);
    }
}

}  // namespace pipeline
