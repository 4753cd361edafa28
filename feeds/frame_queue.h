// The bounded hand-over from the main flow to the network thread: two buffers swapped
// under a lock held for a copy or a swap only; a frame that finds the buffer full is
// dropped and counted. The first frame into an empty buffer wakes the consumer through
// an eventfd it polls beside its sockets; a held push leaves the wake-up to
// frame_queue_wake (or to the buffer passing FRAME_QUEUE_HELD_MAX frames), so that the
// frames of one pass of the producer cost the consumer one wake-up.
#pragma once
#include <cstdint>
#include <mutex>
#include <vector>

#include "sky/sky.h"

struct FeedFrame {
    SkyFrameResult r;
    bool has_clock12;
    uint64_t clock12;
    uint8_t signal;    // the receiver's signal byte, 0: not given
    double unix_time;  // host time of the hand-over (SBS time stamps)
    double mono_time;  // steady clock at the hand-over (the sky clock's progress)
};

struct FrameQueue {
    std::mutex lock;
    std::vector<FeedFrame> pending;  // reserved to capacity, never reallocated
    size_t capacity = 0;
    uint64_t pushed = 0;
    uint64_t dropped = 0;
    int wake_fd = -1;           // eventfd, readable when pending has frames
    bool wake_owed = false;     // frames pushed held, the consumer not yet woken for them
    bool wake_written = false;  // the eventfd holds a count (set after the write)
};

constexpr size_t FRAME_QUEUE_HELD_MAX = 256;

bool frame_queue_init(FrameQueue* q, size_t capacity);
void frame_queue_destroy(FrameQueue* q);
// Never blocks beyond the lock; false when the frame was dropped.
bool frame_queue_push(FrameQueue* q, const FeedFrame& f);
// The same without waking the consumer, unless the buffer holds FRAME_QUEUE_HELD_MAX.
bool frame_queue_push_held(FrameQueue* q, const FeedFrame& f);
// Wakes the consumer for frames pushed held since the last wake-up, if any wait.
void frame_queue_wake(FrameQueue* q);
// Appends, under one hold of the lock, a frame for each i < n that make(ctx, i, frame)
// fills and returns true for, while there is room; the rest are dropped and counted.
// Returns the number queued.
using FrameQueueMake = bool (*)(void* ctx, size_t i, FeedFrame* frame);
size_t frame_queue_push_each(FrameQueue* q, size_t n, FrameQueueMake make, void* ctx);
// Takes every pending frame into *out (which must be reserved to capacity and empty).
void frame_queue_take(FrameQueue* q, std::vector<FeedFrame>* out);
void frame_queue_counts(FrameQueue* q, uint64_t* pushed, uint64_t* dropped);
