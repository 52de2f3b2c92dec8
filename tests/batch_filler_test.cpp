#include "host/network/batch_filler.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr size_t kSmallestRead = 64 * 1024;

// A read of a batch's whole room leaves the framer's partial message behind: the batch, a few hundred
// bytes short of full, goes on without a second read for those bytes.
TEST(BatchFiller, ABatchWithLessRoomThanTheSmallestReadIsHandedOver) {
    BatchQueue queue(2, nullptr, nullptr);
    BatchFiller filler(&queue);
    filler.Start();
    ASSERT_TRUE(filler.MakeRoom());
    EXPECT_EQ(filler.ReadSize(MessageBatch::kFullBytes), MessageBatch::kFullBytes);

    NetworkCounters counters;
    uint64_t taken = 0;
    const std::string chunk(1024, 'a');
    const size_t source = filler.SourceOf("tcp a");
    for (size_t held = 0; held < MessageBatch::kFullBytes - kSmallestRead; held += chunk.size()) {
        filler.Take(source, FramedMessage{chunk.data(), chunk.size(), false}, 0, &taken, &counters);
    }
    // Exactly the smallest read's room left: still room, for a read of that size.
    ASSERT_TRUE(filler.MakeRoom());
    EXPECT_EQ(filler.ReadSize(MessageBatch::kFullBytes), kSmallestRead);
    filler.AfterInput(); // nobody waits, and the batch is not full: it stays
    bool closed = false;
    EXPECT_EQ(queue.Pop(std::chrono::steady_clock::now(), &closed), nullptr);

    // One byte more, and the batch counts as full: handed over, and a new one takes a whole read.
    filler.Take(source, FramedMessage{"b", 1, false}, 0, &taken, &counters);
    ASSERT_TRUE(filler.MakeRoom());
    EXPECT_EQ(filler.ReadSize(MessageBatch::kFullBytes), MessageBatch::kFullBytes);
    std::unique_ptr<MessageBatch> first = queue.Pop(std::chrono::steady_clock::now(), &closed);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->messages.size(), taken);
    EXPECT_EQ(first->bytes.size(), MessageBatch::kFullBytes - kSmallestRead + 1);

    // The second batch nearly full too, and no free one: no room until one comes back.
    const std::string most(MessageBatch::kFullBytes - kSmallestRead + 1, 'c');
    filler.Take(filler.SourceOf("tcp a"), FramedMessage{most.data(), most.size(), false}, 0, &taken,
                &counters);
    EXPECT_FALSE(filler.MakeRoom());
    queue.Recycle(std::move(first));
    EXPECT_TRUE(filler.MakeRoom());
    EXPECT_EQ(filler.ReadSize(MessageBatch::kFullBytes), MessageBatch::kFullBytes);
}

} // namespace
