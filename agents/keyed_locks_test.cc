// The per-key locks of the agent work.

#include "agents/keyed_locks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <optional>
#include <thread>

namespace varmello::agents {
namespace {

// Ids that name nothing, asked for one after another, leave no trace behind: the table holds
// the keys held at once, not every key ever asked for.
TEST(KeyedLocksTest, KeysLetGoAreForgotten) {
  KeyedLocks locks;
  for (int i = 0; i < 10'000; ++i) {
    auto hold = locks.lock("session-" + std::to_string(i));
    EXPECT_LE(locks.size(), 2u);
  }
  std::optional<KeyedLocks::Held> first(locks.lock("a"));
  std::optional<KeyedLocks::Held> second(locks.lock("b"));
  EXPECT_EQ(locks.size(), 2u);
  first.reset();
  second.reset();
  auto again = locks.lock("c");
  EXPECT_EQ(locks.size(), 1u);
}

// Two holders of one key still take turns, also when the key was let go and made again.
TEST(KeyedLocksTest, OneKeyIsHeldByOneHolderAtATime) {
  KeyedLocks locks;
  { auto once = locks.lock("p1"); }
  std::optional<KeyedLocks::Held> held(locks.lock("p1"));
  std::atomic<bool> entered{false};
  std::promise<void> started;
  std::thread other([&] {
    started.set_value();
    auto hold = locks.lock("p1");
    entered = true;
  });
  started.get_future().wait();
  auto unrelated = locks.lock("p2");  // another key is not held up
  EXPECT_FALSE(entered.load());
  held.reset();
  other.join();
  EXPECT_TRUE(entered.load());
}

}  // namespace
}  // namespace varmello::agents
