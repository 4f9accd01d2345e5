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

}  // namespace
}  // namespace varmello::net::detail
