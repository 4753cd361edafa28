/*
 * Drives a bounded frame queue from a single thread, acting as both producer and consumer, and
 * watches its wake-up descriptor between steps. A plain push into an empty queue makes the
 * descriptor readable at once, while held pushes leave it quiet until a hand-over or a full batch.
 * Taking the frames empties the queue and quiets the descriptor again.
 */
#include "feeds/frame_queue.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <cstring>

namespace {

FeedFrame frame_numbered(uint64_t n) {
    FeedFrame f;
    std::memset(&f, 0, sizeof f);
    f.clock12 = n;
    return f;
}

// The zero timeout makes poll return at once, and polling reads nothing, so a check leaves a
// pending wake-up in place.
bool readable(int fd) {
    pollfd p = {fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
}

TEST(FrameQueue, a_full_queue_drops_and_counts_and_keeps_what_it_had) {
    FrameQueue q;
    ASSERT_TRUE(frame_queue_init(&q, 3));
    // Frames 0, 1 and 2 fill the three places; 3 and 4 are refused and count only as dropped.
    for (uint64_t i = 0; i < 5; ++i) frame_queue_push(&q, frame_numbered(i));
    uint64_t pushed, dropped;
    frame_queue_counts(&q, &pushed, &dropped);
    EXPECT_EQ(pushed, 3u);
    EXPECT_EQ(dropped, 2u);
    std::vector<FeedFrame> out;
    out.reserve(3);
    frame_queue_take(&q, &out);
    ASSERT_EQ(out.size(), 3u);
    for (uint64_t i = 0; i < 3; ++i) EXPECT_EQ(out[i].clock12, i);
    // Room again after the take.
    out.clear();
    EXPECT_TRUE(frame_queue_push(&q, frame_numbered(9)));
    frame_queue_destroy(&q);
}

TEST(FrameQueue, the_first_frame_into_an_empty_queue_wakes_the_consumer) {
    FrameQueue q;
    ASSERT_TRUE(frame_queue_init(&q, 8));
    EXPECT_FALSE(readable(q.wake_fd));
    frame_queue_push(&q, frame_numbered(1));
    EXPECT_TRUE(readable(q.wake_fd));
    frame_queue_push(&q, frame_numbered(2));
    std::vector<FeedFrame> out;
    out.reserve(8);
    frame_queue_take(&q, &out);
    EXPECT_EQ(out.size(), 2u);
    EXPECT_FALSE(readable(q.wake_fd));
    frame_queue_push(&q, frame_numbered(3));
    EXPECT_TRUE(readable(q.wake_fd));
    frame_queue_destroy(&q);
}

TEST(FrameQueue, held_frames_wake_the_consumer_at_the_hand_over_or_when_many_wait) {
    FrameQueue q;
    // At most FRAME_QUEUE_HELD_MAX frames wait at once here, so none is dropped for lack of room.
    ASSERT_TRUE(frame_queue_init(&q, 2 * FRAME_QUEUE_HELD_MAX));
    std::vector<FeedFrame> out;
    out.reserve(2 * FRAME_QUEUE_HELD_MAX);
    frame_queue_wake(&q);
    EXPECT_FALSE(readable(q.wake_fd)) << "nothing held: no wake-up";
    for (uint64_t i = 0; i < 3; ++i) frame_queue_push_held(&q, frame_numbered(i));
    EXPECT_FALSE(readable(q.wake_fd));
    frame_queue_wake(&q);
    EXPECT_TRUE(readable(q.wake_fd));
    frame_queue_take(&q, &out);
    EXPECT_EQ(out.size(), 3u);
    frame_queue_wake(&q);
    EXPECT_FALSE(readable(q.wake_fd)) << "taken: no second wake-up for them";
    // A producer that never pauses still hands over every FRAME_QUEUE_HELD_MAX frames.
    out.clear();
    // Pushes one frame short of the limit. The three frames taken earlier must no longer count, or
    // the wake-up would come early.
    for (uint64_t i = 0; i + 1 < FRAME_QUEUE_HELD_MAX; ++i)
        frame_queue_push_held(&q, frame_numbered(i));
    EXPECT_FALSE(readable(q.wake_fd));
    frame_queue_push_held(&q, frame_numbered(FRAME_QUEUE_HELD_MAX));
    EXPECT_TRUE(readable(q.wake_fd));
    frame_queue_take(&q, &out);
    EXPECT_EQ(out.size(), FRAME_QUEUE_HELD_MAX);
    frame_queue_destroy(&q);
}

}  // namespace
