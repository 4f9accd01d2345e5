#include "net/byte_queue_internal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace varmello::net::detail {
namespace {

// A busy connection hands the blocks it cannot keep to its endpoint's spares, where another
// connection (or the next one) finds them instead of allocating; the spares stay bounded.
TEST(BlockPoolTest, BlocksBeyondAConnectionsOwnGoToTheEndpointsSpares) {
  auto spares = std::make_shared<SpareBlocks>();
  std::vector<const uint8_t*> handed_back;
  {
    BlockPool busy(spares);
    std::vector<std::vector<uint8_t>> in_use;
    for (int i = 0; i < 40; ++i) in_use.push_back(busy.get());
    for (auto& block : in_use) {
      block.push_back(1);
      handed_back.push_back(block.data());
      busy.put(std::move(block));
    }
    EXPECT_EQ(busy.kept(), 16u);
    EXPECT_EQ(spares->kept(), 24u);
  }
  // A closed connection's own blocks join the spares too.
  EXPECT_EQ(spares->kept(), 40u);

  BlockPool next(spares);
  auto block = next.get();
  EXPECT_TRUE(block.empty());
  EXPECT_GE(block.capacity(), BlockPool::kBlockSize);
  EXPECT_NE(std::find(handed_back.begin(), handed_back.end(), block.data()), handed_back.end());
  EXPECT_EQ(spares->kept(), 39u);

  // Blocks of another size are not kept, and the spares never hold more than their bound.
  next.put(std::vector<uint8_t>(16));
  EXPECT_EQ(next.kept(), 0u);
  for (std::size_t i = 0; i < SpareBlocks::kMaxKept + 10; ++i) {
    std::vector<uint8_t> extra;
    extra.reserve(BlockPool::kBlockSize);
    spares->give(std::move(extra));
  }
  EXPECT_EQ(spares->kept(), SpareBlocks::kMaxKept);
}

// A reader that gives back the bytes it was handed puts them before everything queued after
// them, partly read front block included, and the queue reads on in stream order.
TEST(ByteQueueTest, BytesGivenBackComeFirstAndTheRestFollowsInOrder) {
  BlockPool pool;
  std::vector<uint8_t> stream(3 * kBlockSize + 123);
  for (std::size_t i = 0; i < stream.size(); ++i) stream[i] = static_cast<uint8_t>(i * 7 + i / 251);
  const std::size_t given_back = 1000;
  ByteQueue queue;
  queue.append(stream.data() + given_back, stream.size() - given_back, pool);
  queue.prepend(stream.data(), given_back, pool);
  EXPECT_EQ(queue.size(), stream.size());
  std::vector<uint8_t> out(stream.size());
  std::size_t read = queue.read({out.data(), 10}, pool);
  // Given back again, after part of the front block was read.
  queue.prepend(out.data(), read, pool);
  EXPECT_EQ(queue.size(), stream.size());
  std::size_t total = 0;
  while (total < out.size()) {
    std::size_t count =
        queue.read({out.data() + total, std::min<std::size_t>(4097, out.size() - total)}, pool);
    ASSERT_GT(count, 0u);
    total += count;
  }
  EXPECT_TRUE(queue.empty());
  EXPECT_EQ(out, stream);
  queue.prepend(stream.data(), 0, pool);
  EXPECT_TRUE(queue.empty());
}

}  // namespace
}  // namespace varmello::net::detail
