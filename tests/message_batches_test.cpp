/*
 * Tests MessageBatch and BatchQueue. A batch appends each message's bytes to one buffer and
 * records its offset, size, source index, receive time and truncation flag. The queue passes a
 * fixed pool of batches between a producer, which uses TakeFree or WaitFree and then Submit, and a
 * consumer, which uses Pop and then Recycle. The tests check the pool bound, the onSpace and idle
 * callbacks and how Close drains the queue. One test uses a real second thread to check
 * ConsumerWaiting and the hand-back through WaitFree.
 */
#include "host/listen/message_batches.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Sources are stored per run. The empty "udp b" message still starts a run, and the return to "tcp
// a" adds a third entry, so the source indices are 0, 0, 1, 2. The offsets are 0, 3, 6, 6.
TEST(MessageBatches, AddKeepsOneSourcePerRun) {
    MessageBatch batch;
    batch.Add("tcp a", "one", 3, 10, false);
    // The embedded NUL, passed with an explicit size of 3, checks that bytes are copied by length
    // and not as a C string.
    batch.Add("tcp a", std::string("t\0o", 3).data(), 3, 11, true);
    batch.Add("udp b", "", 0, 12, false);
    batch.Add("tcp a", "four", 4, 13, false);
    EXPECT_EQ(batch.bytes, std::string("onet\0ofour", 10));
    EXPECT_EQ(batch.sources, (std::vector<std::string>{"tcp a", "udp b", "tcp a"}));
    ASSERT_EQ(batch.messages.size(), 4u);
    const size_t expected[][3] = {{0, 3, 0}, {3, 3, 0}, {6, 0, 1}, {6, 4, 2}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(batch.messages[i].offset, expected[i][0]) << i;
        EXPECT_EQ(batch.messages[i].size, expected[i][1]) << i;
        EXPECT_EQ(batch.messages[i].source, expected[i][2]) << i;
        // The receive time is the fourth argument, 10 through 13.
        EXPECT_EQ(batch.messages[i].receivedMicroseconds, int64_t(10 + i));
    }
    EXPECT_TRUE(batch.messages[1].truncated);
    EXPECT_FALSE(batch.Full());
    batch.Clear();
    EXPECT_TRUE(batch.bytes.empty() && batch.messages.empty() && batch.sources.empty());
}

TEST(MessageBatches, FullByBytesOrMessages) {
    MessageBatch bytes;
    // The batch becomes full at exactly kFullBytes: kFullBytes - 1 bytes is not enough, and one
    // more byte makes it full.
    const std::string big(MessageBatch::kFullBytes - 1, 'x');
    bytes.Add("s", big.data(), big.size(), 0, false);
    EXPECT_FALSE(bytes.Full());
    bytes.Add("s", "y", 1, 0, false);
    EXPECT_TRUE(bytes.Full());
    MessageBatch messages;
    // Empty messages still count toward kFullMessages.
    for (size_t i = 0; i < MessageBatch::kFullMessages; ++i) {
        EXPECT_FALSE(messages.Full());
        messages.Add("s", "", 0, 0, false);
    }
    EXPECT_TRUE(messages.Full());
}

// The pool is all there is: when every batch is out, TakeFree answers null, and the batch that comes
// back calls onSpace once.
TEST(MessageBatches, BoundedPoolAndSpaceSignal) {
    int spaces = 0;
    // The arguments are a pool of two batches, the onSpace callback and no idle callback.
    BatchQueue queue(
        2, [&] { ++spaces; }, nullptr);
    std::unique_ptr<MessageBatch> first = queue.TakeFree();
    std::unique_ptr<MessageBatch> second = queue.TakeFree();
    ASSERT_TRUE(first && second);
    // Both batches are out, so the third TakeFree finds nothing.
    EXPECT_EQ(queue.TakeFree(), nullptr);
    first->Add("s", "1", 1, 0, false);
    second->Add("s", "2", 1, 0, false);
    queue.Submit(std::move(first));
    queue.Submit(std::move(second));
    bool closed = true;
    std::unique_ptr<MessageBatch> popped = queue.Pop(Clock::now() + std::chrono::seconds(60), &closed);
    ASSERT_TRUE(popped);
    EXPECT_FALSE(closed);
    EXPECT_EQ(popped->bytes, "1");
    queue.Recycle(std::move(popped));
    // onSpace fired once because a TakeFree had come back empty before this batch returned.
    EXPECT_EQ(spaces, 1);
    std::unique_ptr<MessageBatch> again = queue.TakeFree();
    ASSERT_TRUE(again);
    // A recycled batch comes back cleared.
    EXPECT_TRUE(again->bytes.empty() && again->messages.empty());
    // No one was waiting this time.
    popped = queue.Pop(Clock::now() + std::chrono::seconds(60), &closed);
    ASSERT_TRUE(popped);
    EXPECT_EQ(popped->bytes, "2");
    queue.Recycle(std::move(popped));
    // The last TakeFree succeeded, so this recycle does not signal again.
    EXPECT_EQ(spaces, 1);
}

TEST(MessageBatches, PopTimesOutThenEndsAtClose) {
    int idles = 0;
    BatchQueue queue(1, nullptr, [&] { ++idles; });
    bool closed = true;
    // Nothing was submitted, so Pop gives up at its 10 ms deadline. It reports not closed and
    // announces idle.
    EXPECT_EQ(queue.Pop(Clock::now() + std::chrono::milliseconds(10), &closed), nullptr);
    EXPECT_FALSE(closed);
    EXPECT_EQ(idles, 1);
    // Still idle: announced once until a batch comes.
    EXPECT_EQ(queue.Pop(Clock::now() + std::chrono::milliseconds(10), &closed), nullptr);
    EXPECT_EQ(idles, 1);
    std::unique_ptr<MessageBatch> batch = queue.TakeFree();
    batch->Add("s", "last", 4, 0, false);
    queue.Submit(std::move(batch));
    // Close after Submit. The next Pop still delivers the batch with closed false, and the Pop
    // after that returns at once with closed true, without waiting out its 60 s deadline.
    queue.Close();
    // What was submitted before the close still comes.
    batch = queue.Pop(Clock::now() + std::chrono::seconds(60), &closed);
    ASSERT_TRUE(batch);
    EXPECT_EQ(batch->bytes, "last");
    EXPECT_FALSE(closed);
    EXPECT_EQ(queue.Pop(Clock::now() + std::chrono::seconds(60), &closed), nullptr);
    EXPECT_TRUE(closed);
}

TEST(MessageBatches, WaitFreeAndConsumerWaitingAcrossThreads) {
    BatchQueue queue(1, nullptr, nullptr);
    std::unique_ptr<MessageBatch> only = queue.TakeFree();
    std::thread consumer([&] {
        bool closed = false;
        std::unique_ptr<MessageBatch> batch = queue.Pop(Clock::now() + std::chrono::seconds(60), &closed);
        if (batch) {
            queue.Recycle(std::move(batch));
        }
    });
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    // Spin until the consumer is blocked in Pop. The 60 s cap turns a ConsumerWaiting that never
    // becomes true into a failed expectation rather than a hang.
    while (!queue.ConsumerWaiting() && Clock::now() < deadline) {
        std::this_thread::yield();
    }
    EXPECT_TRUE(queue.ConsumerWaiting());
    queue.Submit(std::move(only));
    // The consumer gives it back.
    std::unique_ptr<MessageBatch> back = queue.WaitFree(Clock::now() + std::chrono::seconds(60));
    EXPECT_TRUE(back);
    consumer.join();
    EXPECT_FALSE(queue.ConsumerWaiting());
}

// At the stop the network thread waits for a batch only until its deadline: an output that takes
// nothing must not hold the stop forever.
TEST(MessageBatches, WaitFreeEndsAtItsDeadline) {
    BatchQueue queue(1, nullptr, nullptr);
    std::unique_ptr<MessageBatch> only = queue.TakeFree();
    // The only batch is out and nothing returns it, so WaitFree gives up after 20 ms.
    EXPECT_EQ(queue.WaitFree(Clock::now() + std::chrono::milliseconds(20)), nullptr);
    queue.Submit(std::move(only));
    bool closed = false;
    queue.Recycle(queue.Pop(Clock::now() + std::chrono::seconds(60), &closed));
    // The deadline has already passed, but a batch is free, so WaitFree returns it without
    // waiting.
    EXPECT_TRUE(queue.WaitFree(Clock::now()));
}

TEST(MessageBatches, ClearGivesBackWhatALargeMessageTook) {
    MessageBatch batch;
    const std::string large(8 * MessageBatch::kFullBytes, 'x');
    batch.Add("tcp a", large.data(), large.size(), 0, false);
    batch.Clear();
    // After a message of 8 × kFullBytes, Clear must bring capacity down to at most 2 × kFullBytes.
    // After a 1000-byte message, it must keep at least that much.
    EXPECT_LE(batch.bytes.capacity(), 2 * MessageBatch::kFullBytes);
    const std::string small(1000, 'y');
    batch.Add("tcp a", small.data(), small.size(), 0, false);
    batch.Clear();
    EXPECT_GE(batch.bytes.capacity(), small.size()) << "an ordinary batch keeps its storage";
}

} // namespace
