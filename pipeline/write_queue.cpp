#include "pipeline/write_queue.hpp"

#include <algorithm>

namespace pipeline {

namespace {

// Each side looks this often before it sleeps: a write takes about a
// microsecond, so the other side is usually back within these looks.
constexpr int looks_before_sleeping = 2000;

// The count of a turn that only its owner moves, read by that owner.
std::uint32_t own_count(const Turn& turn) { return turn.number.load(std::memory_order_relaxed); }

}  // namespace

bool hand_in(WriteQueue& queue, const char* bytes, std::size_t count) {
    const std::uint32_t handed = own_count(queue.handed);
    if (queue.failed.load(std::memory_order_acquire)) return false;
    if (handed >= queue_length &&
        !wait_for_turn_reaching(queue.done, handed - queue_length + 1, queue.failed, looks_before_sleeping)) {
        return false;
    }
    QueuedWrite& write = queue.writes[handed % queue_length];
    write.count = static_cast<std::uint32_t>(count);
    std::copy(bytes, bytes + count, write.bytes);
    pass_turn(queue.handed, handed + 1);
    return true;
}

bool drain(WriteQueue& queue) {
    return wait_for_turn_reaching(queue.done, own_count(queue.handed), queue.failed, looks_before_sleeping);
}

void close(WriteQueue& queue) {
    queue.closed.store(true, std::memory_order_seq_cst);
    wake_for_stop(queue.handed);
}

int failed_write_error(const WriteQueue& queue) {
    // The flag, set after the error number was, makes it visible here.
    return queue.failed.load(std::memory_order_acquire) ? queue.error : 0;
}

void make_writes(WriteQueue& queue, DeviceWrite write, void* context) {
    for (std::uint32_t done = 0;; ++done) {
        if (!wait_for_turn_reaching(queue.handed, done + 1, queue.closed, looks_before_sleeping)) return;
        const QueuedWrite& next = queue.writes[done % queue_length];
        int error = 0;
        if (!write(context, next.bytes, next.count, &error)) {
            queue.error = error;
            queue.failed.store(true, std::memory_order_seq_cst);
            wake_for_stop(queue.done);
            return;
        }
        pass_turn(queue.done, done + 1);
    }
}

}  // namespace pipeline
