// The write queue on its own: a printer thread hands writes in, a writer
// thread makes them on a device the test holds back or lets go a write at a
// time. A full ring keeps the printer off the place of a write not yet made
// and puts it to sleep until half the ring is free; after a failed write the
// writer makes no other and the printer learns of it; a close ends the
// writer, asleep or not.
//
// No outcome depends on how fast the threads run: the test waits for the
// step that shows a thread is past a point (a write made, a hand-in
// returned, a thread asleep), and the progress guard turns a lost wake into
// a failure.

#include "pipeline/write_queue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "progress_watch.hpp"

namespace {

using pipeline::queue_length;

constexpr std::uint32_t no_write = ~std::uint32_t{0};
constexpr std::uint32_t every_write = ~std::uint32_t{0};

// Write k of a test: 1 to 512 bytes, each made from k and its place, so that
// a write made with another's bytes, or with bytes of two, shows.
std::string write_text(std::uint32_t k) {
    std::string text(1 + (k * 37u) % pipeline::queued_write_size, '\0');
    for (std::size_t at = 0; at < text.size(); ++at) text[at] = static_cast<char>((k * 131u + at * 7u) & 0xFF);
    return text;
}

// The device: it lets a write through once the test has allowed it, keeps
// its bytes, and fails the write numbered fail_at (counted from 0).
struct Device {
    std::mutex lock;
    std::condition_variable allowed_more;
    std::uint32_t allowed = every_write;
    std::uint32_t fail_at = no_write;
    std::vector<std::string> made;
    std::atomic<std::uint32_t> attempted{0};
    std::atomic<std::uint32_t> made_count{0};
    std::atomic<std::uint32_t>* steps = nullptr;

    void allow(std::uint32_t writes) {
        const std::lock_guard<std::mutex> held(lock);
        allowed = writes;
        allowed_more.notify_all();
    }
};

bool device_write(void* context, const char* bytes, std::size_t count, int* error) {
    Device& device = *static_cast<Device*>(context);
    const std::uint32_t index = device.attempted.fetch_add(1);
    device.steps->fetch_add(1);
    std::unique_lock<std::mutex> held(device.lock);
    device.allowed_more.wait(held, [&] { return device.allowed == every_write || index < device.allowed; });
    // The bytes are read only now, so that a place overwritten meanwhile shows.
    if (index == device.fail_at) {
        *error = EIO;
        return false;
    }
    device.made.emplace_back(bytes, count);
    device.made_count.fetch_add(1);
    device.steps->fetch_add(1);
    return true;
}

// A queue, its device, its writer thread, and a printer thread that hands
// in writes 0 to `writes` - 1 and then drains, stopping at the first
// hand-in that fails.
struct QueueRun {
    std::unique_ptr<pipeline::WriteQueue> queue = std::make_unique<pipeline::WriteQueue>();
    Device device;
    std::atomic<std::uint32_t> steps{0};  // writes tried and made, hand-ins returned, threads ended
    std::atomic<std::uint32_t> handed{0};  // hand-ins that returned true
    std::atomic<bool> printer_ended{false};
    std::atomic<bool> writer_ended{false};
    bool failed_hand_in = false;
    bool drained = false;
    std::thread writer;
    std::thread printer;
    std::string name;

    explicit QueueRun(std::string what) : name(std::move(what)) { device.steps = &steps; }

    void start_writer() {
        writer = std::thread([this] {
            pipeline::make_writes(*queue, device_write, &device);
            writer_ended.store(true);
            steps.fetch_add(1);
        });
    }

    void start_printer(std::uint32_t writes) {
        printer = std::thread([this, writes] {
            for (std::uint32_t k = 0; k < writes; ++k) {
                const std::string text = write_text(k);
                if (!pipeline::hand_in(*queue, text.data(), text.size())) {
                    failed_hand_in = true;
                    break;
                }
                handed.fetch_add(1);
                steps.fetch_add(1);
            }
            drained = pipeline::drain(*queue);
            printer_ended.store(true);
            steps.fetch_add(1);
        });
    }

    template <typename Done>
    void watch_until(Done done) {
        progress_watch::watch_until(steps, done, name.c_str());
    }

    void end_printer() {
        watch_until([&] { return printer_ended.load(); });
        printer.join();
    }

    void end_writer() {
        pipeline::close(*queue);
        watch_until([&] { return writer_ended.load(); });
        writer.join();
    }

    // The printer's count of writes it waits for, once it waits.
    std::uint32_t printer_asleep() {
        std::uint32_t waits_for = 0;
        watch_until([&] { return (waits_for = queue->printer_waits_for.load()) != 0 || printer_ended.load(); });
        return waits_for;
    }

    // True when the device made writes 0 to count - 1, each with its bytes.
    bool made_in_order(std::uint32_t count) {
        const std::lock_guard<std::mutex> held(device.lock);
        if (device.made.size() != count) return false;
        for (std::uint32_t k = 0; k < count; ++k) {
            if (device.made[k] != write_text(k)) return false;
        }
        return true;
    }
};

// A printer a ring ahead of the writer hands in no more: the next write's
// place holds the write the device is still making. It sleeps until half
// the ring is free, not the first place only, so that the writer wakes it
// once per half a ring; woken, it fills the free half, and every write
// reaches the device in order with its own bytes.
TEST(WriteQueue, FullRingHoldsThePrinterUntilHalfOfItIsFree) {
    QueueRun run("a full ring");
    run.device.allow(0);
    run.start_writer();
    const std::uint32_t writes = 2 * queue_length + 10;
    run.start_printer(writes);

    EXPECT_EQ(run.printer_asleep(), queue_length / 2);
    EXPECT_EQ(run.handed.load(), queue_length);
    EXPECT_EQ(run.queue->handed.load(), queue_length);

    // Half the ring less one made: the printer still sleeps.
    if (!HasFailure()) {
        run.device.allow(queue_length / 2 - 1);
        run.watch_until([&] { return run.device.made_count.load() == queue_length / 2 - 1; });
        EXPECT_EQ(run.handed.load(), queue_length);
    }

    // The write that frees half the ring wakes it: it fills that half and
    // finds the ring full again.
    if (!HasFailure()) {
        run.device.allow(queue_length / 2);
        run.watch_until([&] { return run.handed.load() >= queue_length + queue_length / 2; });
        EXPECT_EQ(run.printer_asleep(), queue_length);
        EXPECT_EQ(run.handed.load(), queue_length + queue_length / 2);
    }

    run.device.allow(every_write);
    run.end_printer();
    EXPECT_TRUE(run.drained);
    EXPECT_FALSE(run.failed_hand_in);
    EXPECT_EQ(run.handed.load(), writes);
    run.end_writer();
    EXPECT_TRUE(run.made_in_order(writes));
    EXPECT_EQ(run.device.attempted.load(), writes);
}

struct FailureCase {
    const char* name;
    std::uint32_t writes;   // the printer hands in at most these
    std::uint32_t fail_at;  // the write that fails
    bool printer_asleep;    // the device is held until the printer sleeps on a full ring
};

// After a failed write the writer makes no other, the writes handed in
// after it are dropped, and the printer learns of the failure: at its next
// hand-in or its drain, and, asleep on a full ring, woken by it. The failed
// write's error is the one kept.
TEST(WriteQueue, AfterAFailedWriteNothingIsWritten) {
    const FailureCase cases[] = {
        {"the first write fails", 10, 0, false},
        {"a write in the middle fails", 300, 137, false},
        {"the last write fails", 300, 299, false},
        {"a write fails under a printer asleep on a full ring", 2 * queue_length, 5, true},
        {"the write the printer waits for fails", 2 * queue_length, queue_length / 2 - 1, true},
    };
    for (const FailureCase& c : cases) {
        QueueRun run(c.name);
        run.device.fail_at = c.fail_at;
        if (c.printer_asleep) run.device.allow(0);
        run.start_writer();
        run.start_printer(c.writes);
        if (c.printer_asleep) {
            EXPECT_EQ(run.printer_asleep(), queue_length / 2) << c.name;
            run.device.allow(every_write);
        }
        run.end_printer();
        run.watch_until([&] { return run.writer_ended.load(); });
        EXPECT_FALSE(run.drained) << c.name;
        EXPECT_EQ(pipeline::failed_write_error(*run.queue), EIO) << c.name;
        if (c.printer_asleep) {
            // The hand-in it slept in fails.
            EXPECT_TRUE(run.failed_hand_in) << c.name;
            EXPECT_EQ(run.handed.load(), queue_length) << c.name;
        }
        const std::string late = write_text(0);
        EXPECT_FALSE(pipeline::hand_in(*run.queue, late.data(), late.size())) << c.name;
        EXPECT_FALSE(pipeline::drain(*run.queue)) << c.name;
        run.end_writer();
        EXPECT_EQ(run.device.attempted.load(), c.fail_at + 1) << c.name;
        EXPECT_TRUE(run.made_in_order(c.fail_at)) << c.name;
    }
}

enum class Before { nothing, writes_drained, writer_asleep, failure };

struct CloseCase {
    const char* name;
    Before before;
    std::uint32_t writes;
};

// A close ends the writer once the printer has drained (or met a failure):
// with nothing ever handed in, after writes of more than a ring, and with
// the writer asleep for want of writes, which a write handed in wakes too.
TEST(WriteQueue, CloseEndsTheWriter) {
    const CloseCase cases[] = {
        {"nothing handed in", Before::nothing, 0},
        {"writes of two rings and more, drained", Before::writes_drained, 2 * queue_length + 3},
        {"the writer asleep", Before::writer_asleep, 0},
        {"the writer asleep, woken by a write", Before::writer_asleep, 1},
        {"the writer ended by a failure", Before::failure, 20},
    };
    for (const CloseCase& c : cases) {
        QueueRun run(c.name);
        if (c.before == Before::failure) run.device.fail_at = c.writes / 2;
        run.start_writer();
        if (c.before == Before::writer_asleep) {
            run.watch_until([&] { return run.queue->writer_sleeping.load() != 0; });
        }
        run.start_printer(c.writes);
        run.end_printer();
        EXPECT_EQ(run.drained, c.before != Before::failure) << c.name;
        run.end_writer();
        const std::uint32_t made = c.before == Before::failure ? c.writes / 2 : c.writes;
        EXPECT_TRUE(run.made_in_order(made)) << c.name;
    }
}

}  // namespace
