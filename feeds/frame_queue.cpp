/*
 * A bounded queue between a producer and a consumer that sleeps on an eventfd. Pushes append under
 * the lock and write the eventfd after releasing it, normally just when the buffer was empty,
 * since otherwise a wake-up is already due. frame_queue_take clears the eventfd and swaps the
 * whole buffer out.
 */
#include "feeds/frame_queue.h"

#include <sys/eventfd.h>
#include <unistd.h>

bool frame_queue_init(FrameQueue* q, size_t capacity) {
    q->capacity = capacity > 0 ? capacity : 1;
    q->pending.clear();
    q->pending.reserve(q->capacity);
    q->pushed = q->dropped = 0;
    q->wake_owed = q->wake_written = false;
    q->wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return q->wake_fd >= 0;
}

void frame_queue_destroy(FrameQueue* q) {
    if (q->wake_fd >= 0) close(q->wake_fd);
    q->wake_fd = -1;
    // Swapping with a temporary frees the memory, which clear() would keep.
    std::vector<FeedFrame>().swap(q->pending);
}

namespace {

void wake_consumer(FrameQueue* q) {
    uint64_t one = 1;
    // A full counter (never at these rates) only means the consumer is already due.
    ssize_t ignored = write(q->wake_fd, &one, sizeof one);
    (void)ignored;
    // After the write: a take that sees the mark finds the count to read (one that
    // comes between finds the descriptor readable, and the mark at its next take).
    std::lock_guard<std::mutex> guard(q->lock);
    q->wake_written = true;
}

bool push(FrameQueue* q, const FeedFrame& f, bool held) {
    bool wake;
    {
        std::lock_guard<std::mutex> guard(q->lock);
        if (q->pending.size() >= q->capacity) {
            ++q->dropped;
            return false;
        }
        wake = q->pending.empty() && !held;
        q->pending.push_back(f);
        ++q->pushed;
        if (held) {
            // The 255th waiting frame still leaves the wake-up owed; the 256th wakes the consumer
            // at once.
            q->wake_owed = q->pending.size() < FRAME_QUEUE_HELD_MAX;
            wake = !q->wake_owed;
        }
    }
    if (wake) wake_consumer(q);
    return true;
}

}  // namespace

bool frame_queue_push(FrameQueue* q, const FeedFrame& f) {
    return push(q, f, false);
}

bool frame_queue_push_held(FrameQueue* q, const FeedFrame& f) {
    return push(q, f, true);
}

void frame_queue_wake(FrameQueue* q) {
    bool wake;
    {
        std::lock_guard<std::mutex> guard(q->lock);
        // Held frames may have been taken meanwhile, and an empty buffer needs no wake-up.
        wake = q->wake_owed && !q->pending.empty();
        q->wake_owed = false;
    }
    if (wake) wake_consumer(q);
}

void frame_queue_take(FrameQueue* q, std::vector<FeedFrame>* out) {
    bool written;
    {
        std::lock_guard<std::mutex> guard(q->lock);
        written = q->wake_written;
        q->wake_written = false;
    }
    // The count is read before the swap. A frame pushed in between is taken now and costs one
    // empty wake-up; in the other order its wake-up would be erased while it still waited.
    if (written) {
        uint64_t count;
        ssize_t ignored = read(q->wake_fd, &count, sizeof count);
        (void)ignored;
    }
    std::lock_guard<std::mutex> guard(q->lock);
    // The caller's empty buffer becomes the new pending one, so its reserved capacity keeps later
    // pushes from reallocating.
    q->pending.swap(*out);
}

void frame_queue_counts(FrameQueue* q, uint64_t* pushed, uint64_t* dropped) {
    std::lock_guard<std::mutex> guard(q->lock);
    *pushed = q->pushed;
    *dropped = q->dropped;
}

size_t frame_queue_push_each(FrameQueue* q, size_t n, FrameQueueMake make, void* ctx) {
    size_t queued = 0;
    bool wake;
    {
        std::lock_guard<std::mutex> guard(q->lock);
        wake = q->pending.empty();
        for (size_t i = 0; i < n; ++i) {
            if (q->pending.size() < q->capacity) {
                q->pending.emplace_back();
                // make fills the frame in place to spare a copy. It runs under the lock, so it
                // must not call back into the queue.
                if (make(ctx, i, &q->pending.back()))
                    ++queued;
                else
                    q->pending.pop_back();
            } else {
                FeedFrame unused;
                // make still runs when the queue is full, so that only frames it accepts count as
                // dropped. With room for 2 and 4 accepted, 2 are queued and 2 dropped.
                if (make(ctx, i, &unused)) ++q->dropped;
            }
        }
        q->pushed += queued;
        wake = wake && queued > 0;
    }
    if (wake) wake_consumer(q);
    return queued;
}
