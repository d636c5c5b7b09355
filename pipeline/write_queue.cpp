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
        const std::uint32_t bell = queue.printer_bell.load(std::memory_order_seq_cst);
        const std::uint32_t now = queue.done.load(std::memory_order_seq_cst);
        if (now < wanted && !queue.failed.load(std::memory_order_seq_cst)) {
            platform::wait_while_equal(queue.printer_bell, bell);
        }
        queue.printer_waits_for.store(0, std::memory_order_relaxed);
    }
}

// Printer: wakes the writer if it may sleep. Only the first hand-in after it
// went to sleep rings: the ones that follow while it is waking see it awake
// and cost no system call each.
void wake_writer(WriteQueue& queue) {
    if (queue.writer_sleeping.load(std::memory_order_seq_cst) == 0) return;
    if (queue.writer_sleeping.exchange(0, std::memory_order_seq_cst) == 0) return;
    queue.writer_bell.fetch_add(1, std::memory_order_seq_cst);
    platform::wake_all(queue.writer_bell);
}

// Writer: whether write `next` is handed in, as handed now says; a count
// seen once holds until the writer has made every write in it.
bool handed_in(WriteQueue& queue, std::uint32_t next, std::memory_order order) {
    if (queue.handed_seen > next) return true;
    queue.handed_seen = queue.handed.load(order);
    return queue.handed_seen > next;
}

// Writer: waits until write `next` is handed in; false once closed.
bool wait_for_write(WriteQueue& queue, std::uint32_t next) {
    if (queue.handed_seen > next) return true;
    for (int look = 0; look < looks_before_sleeping; ++look) {
        if (handed_in(queue, next, std::memory_order_acquire)) return true;
    }
    for (;;) {
        if (handed_in(queue, next, std::memory_order_acquire)) return true;
        if (queue.closed.load(std::memory_order_acquire)) return false;
        queue.writer_sleeping.store(1, std::memory_order_seq_cst);
        const std::uint32_t bell = queue.writer_bell.load(std::memory_order_seq_cst);
        if (!handed_in(queue, next, std::memory_order_seq_cst) && !queue.closed.load(std::memory_order_seq_cst)) {
            platform::wait_while_equal(queue.writer_bell, bell);
        }
        queue.writer_sleeping.store(0, std::memory_order_relaxed);
    }
}

void wake_printer(WriteQueue& queue) {
    queue.printer_bell.fetch_add(1, std::memory_order_seq_cst);
    platform::wake_all(queue.printer_bell);
}

// Writer: write `count` is made; wakes the printer if it waits for it.
void count_done(WriteQueue& queue, std::uint32_t count) {
    queue.done.store(count, std::memory_order_seq_cst);
    std::uint32_t wanted = queue.printer_waits_for.load(std::memory_order_seq_cst);
    if (wanted == 0 || count < wanted) return;
    // Woken once: the writes made while the printer is waking find its wait
    // cleared and cost no system call each.
    if (queue.printer_waits_for.compare_exchange_strong(wanted, 0, std::memory_order_seq_cst)) wake_printer(queue);
}

// Writer: brings the next write's bytes, which the printer's core wrote,
// towards this core while the system makes the current write; only once it
// is handed in, since lines fetched before the printer writes them would
// only come back changed.
void fetch_ahead(const WriteQueue& queue, std::uint32_t next) {
#if defined(__GNUC__)
    if (queue.handed_seen <= next) return;
    const char* bytes = reinterpret_cast<const char*>(&queue.writes[next % queue_length]);
    for (std::size_t at = 0; at < sizeof(QueuedWrite); at += 64) __builtin_prefetch(bytes + at);
#else
    (void)queue;
    (void)next;
#endif
}

}  // namespace

bool hand_in(WriteQueue& queue, const char* bytes, std::size_t count) {
    const std::uint32_t handed = queue.handed.load(std::memory_order_relaxed);
    if (queue.failed.load(std::memory_order_acquire)) return false;
    // The place is free once the writer has made the write a ring before.
    if (handed - queue.done_seen >= queue_length) {
        queue.done_seen = queue.done.load(std::memory_order_acquire);
        if (handed - queue.done_seen >= queue_length) {
            if (!wait_for_done(queue, handed - queue_length / 2)) return false;
            queue.done_seen = queue.done.load(std::memory_order_acquire);
        }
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
        fetch_ahead(queue, done + 1);
        int error = 0;
        if (!write(context, next.bytes, next.count, &error)) {
            queue.error = error;
            queue.failed.store(true, std::memory_order_seq_cst);
            wake_printer(queue);
            return;
        }
        count_done(queue, done + 1);
    }
}

}  // namespace pipeline
