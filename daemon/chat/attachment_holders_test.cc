#include "daemon/chat/attachment_holders.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <mutex>
#include <thread>

#include "base/async.h"

namespace varmello::daemon {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// How a holder behaves when asked.
enum class Holder {
  hangs,                   // never connects (the sender gone offline): only abandoning ends it
  refuses,                 // fails before connecting
  drops_after_connecting,  // connects, then fails
  delivers,                // connects, then sends the content
};

struct Asked {
  std::mutex lock;
  std::vector<std::string> holders;
};

asio::awaitable<void> yield_once() {
  co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
}

asio::awaitable<std::optional<chat::AttachmentContent>> fake_ask(
    Holder behaviour, std::string holder, std::function<void()> connected,
    std::shared_ptr<base::Notify> never) {
  switch (behaviour) {
    case Holder::hangs:
      co_await never->wait(never->epoch());
      co_return std::nullopt;
    case Holder::refuses:
      co_return std::nullopt;
    case Holder::drops_after_connecting:
      connected();
      co_await yield_once();
      co_return std::nullopt;
    case Holder::delivers:
      connected();
      co_await yield_once();
      co_return chat::AttachmentContent{.name = holder, .mime = "text/plain", .bytes = "minutes"};
  }
  co_return std::nullopt;
}

AskAttachmentHolder fake_holders(std::map<std::string, Holder> behaviours,
                                 std::shared_ptr<Asked> asked,
                                 std::shared_ptr<base::Notify> never) {
  return [behaviours = std::move(behaviours), asked, never](std::string holder,
                                                            std::function<void()> connected) {
    {
      std::lock_guard guard(asked->lock);
      asked->holders.push_back(holder);
    }
    const Holder behaviour = behaviours.at(holder);
    return fake_ask(behaviour, std::move(holder), std::move(connected), never);
  };
}

struct Case {
  std::string name;
  std::vector<std::pair<std::string, Holder>> holders;
  std::chrono::steady_clock::duration head_start;
  std::optional<std::string> winner;
  std::vector<std::string> asked;
};

// Each case runs on a context of several threads until it has no work left: a holder that hangs
// must therefore have been abandoned once another delivered, or the case would never end.
TEST(AskAttachmentHoldersTest, AnUnreachableHolderDoesNotHoldUpTheOthers) {
  const std::vector<Case> cases = {
      {"the sender is offline, another machine has a copy",
       {{"origin", Holder::hangs}, {"copy", Holder::delivers}},
       1ms,
       "copy",
       {"origin", "copy"}},
      {"two unreachable machines before the one that has it",
       {{"origin", Holder::hangs}, {"sender", Holder::hangs}, {"copy", Holder::delivers}},
       1ms,
       "copy",
       {"origin", "sender", "copy"}},
      {"the sender delivers: nobody else is asked",
       {{"origin", Holder::delivers}, {"copy", Holder::delivers}},
       1h,
       "origin",
       {"origin"}},
      {"a holder that fails after connecting hands over at once",
       {{"origin", Holder::drops_after_connecting}, {"copy", Holder::delivers}},
       1h,
       "copy",
       {"origin", "copy"}},
      {"a holder that refuses hands over at once",
       {{"origin", Holder::refuses}, {"copy", Holder::delivers}},
       1h,
       "copy",
       {"origin", "copy"}},
      {"nobody has it",
       {{"origin", Holder::refuses}, {"copy", Holder::drops_after_connecting}},
       1ms,
       std::nullopt,
       {"origin", "copy"}},
      {"nobody to ask", {}, 1ms, std::nullopt, {}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    std::vector<std::string> order;
    std::map<std::string, Holder> behaviours;
    for (const auto& [holder, behaviour] : test.holders) {
      order.push_back(holder);
      behaviours[holder] = behaviour;
    }
    auto asked = std::make_shared<Asked>();
    auto never = std::make_shared<base::Notify>();
    asio::io_context context(3);
    std::optional<std::optional<chat::AttachmentContent>> outcome;
    auto run = [](std::vector<std::string> holders, AskAttachmentHolder ask,
                  std::chrono::steady_clock::duration head_start,
                  std::optional<std::optional<chat::AttachmentContent>>& outcome)
        -> asio::awaitable<void> {
      outcome = co_await ask_attachment_holders(std::move(holders), std::move(ask), head_start);
    };
    // Named first: g++ 12 destroys a temporary argument of a coroutine call twice.
    AskAttachmentHolder ask = fake_holders(behaviours, asked, never);
    asio::co_spawn(context, run(order, ask, test.head_start, outcome), asio::detached);
    std::vector<std::thread> threads;
    for (int k = 0; k < 3; ++k) threads.emplace_back([&context] { context.run(); });
    for (auto& thread : threads) thread.join();

    ASSERT_TRUE(outcome.has_value());
    ASSERT_EQ(outcome->has_value(), test.winner.has_value());
    if (test.winner) {
      EXPECT_EQ((*outcome)->name, *test.winner);
    }
    EXPECT_EQ(asked->holders, test.asked);
  }
}

// Only the user's own machines are asked, the ones the record names first: a node a peer's
// record names, or a host the network announces, is skipped unless the mesh has proven it,
// since what it sent would be kept and shown as the attachment.
TEST(AttachmentHolders, OnlyProvenMachinesAreAskedTheNamedOnesFirst) {
  const std::vector<std::string> proven = {"node-sender", "node-other", "node-third"};
  auto is_own = [&](const std::string& id) {
    return std::find(proven.begin(), proven.end(), id) != proven.end();
  };
  struct Case {
    std::vector<std::string> named;
    std::vector<std::string> machines;
    std::vector<std::string> asked;
  };
  const Case cases[] = {
      {{"node-sender", "node-sender", " node-sender "},
       {"node-other"},
       {"node-sender", "node-other"}},
      {{"node-stranger", "", "node-self"},
       {"node-other", "node-lan-stranger", "node-third"},
       {"node-other", "node-third"}},
      {{"node-third"}, {"node-other", "node-third"}, {"node-third", "node-other"}},
      {{}, {}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(attachment_holders_in_order(c.named, c.machines, "node-self", is_own), c.asked);
  }
  EXPECT_TRUE(attachment_holders_in_order({"node-self"}, {"node-self"}, "node-self",
                                          [](const std::string&) { return true; })
                  .empty());
}

}  // namespace
}  // namespace varmello::daemon
