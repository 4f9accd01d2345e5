#include "daemon/chat/attachment_holders.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <memory>
#include <utility>

#include "base/async.h"
#include "base/strand_spawn.h"
#include "base/text.h"

namespace varmello::daemon {
namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

// Touched only on the strand the asking runs on.
struct HolderRace {
  std::optional<chat::AttachmentContent> winner;
  std::size_t running = 0;  // asks started and not yet ended
  std::size_t sending = 0;  // of those, the ones whose holder has connected
  base::Notify changed;
};

// Counts an ask out of the race however it ends: delivered, failed or abandoned.
struct AskInRace {
  explicit AskInRace(std::shared_ptr<HolderRace> counted) : race(std::move(counted)) {}
  AskInRace(const AskInRace&) = delete;
  AskInRace& operator=(const AskInRace&) = delete;
  ~AskInRace() {
    --race->running;
    if (connected) --race->sending;
    race->changed.notify_all();
  }
  std::shared_ptr<HolderRace> race;
  bool connected = false;
};

// Made outside the coroutine: g++ 12 mishandles the captures of a lambda made inside one.
std::function<void()> on_connected(AskInRace* ask) {
  return [ask] {
    if (ask->connected) return;
    ask->connected = true;
    ++ask->race->sending;
    ask->race->changed.notify_all();
  };
}

asio::awaitable<void> ask_one(std::shared_ptr<HolderRace> race, AskAttachmentHolder ask,
                              std::string holder) {
  AskInRace in_race(race);
  auto connected = on_connected(&in_race);
  auto asking = ask(std::move(holder), std::move(connected));
  std::optional<chat::AttachmentContent> content = co_await std::move(asking);
  if (content && !race->winner) race->winner = std::move(content);
}

// Runs on a strand of its own: it races the race's changes against the head-start timer.
asio::awaitable<std::optional<chat::AttachmentContent>> run_race(std::vector<std::string> holders,
                                                                 AskAttachmentHolder ask,
                                                                 Clock::duration head_start) {
  using namespace asio::experimental::awaitable_operators;
  auto executor = co_await asio::this_coro::executor;
  auto race = std::make_shared<HolderRace>();
  base::TaskGroup group(executor);
  std::size_t next = 0;
  Clock::time_point next_at = Clock::now();
  for (;;) {
    const std::uint64_t seen = race->changed.epoch();
    if (race->winner) break;
    const bool more = next < holders.size();
    if (!more && race->running == 0) break;
    // The next holder is asked once nobody is sending and either every ask so far has failed or
    // the last one has had its head start.
    const bool may_ask = more && race->sending == 0;
    if (may_ask && (race->running == 0 || Clock::now() >= next_at)) {
      ++race->running;
      group.spawn(ask_one(race, ask, holders[next++]));
      next_at = Clock::now() + head_start;
      continue;
    }
    if (may_ask) {
      asio::steady_timer timer(executor, next_at - Clock::now());
      co_await (race->changed.wait(seen) || timer.async_wait(asio::as_tuple(asio::use_awaitable)));
    } else {
      co_await race->changed.wait(seen);
    }
  }
  group.abort();
  co_return std::move(race->winner);
}

}  // namespace

asio::awaitable<std::optional<chat::AttachmentContent>> ask_attachment_holders(
    std::vector<std::string> holders, AskAttachmentHolder ask, Clock::duration head_start) {
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  auto racing = run_race(std::move(holders), std::move(ask), head_start);
  co_return co_await base::co_spawn_on(strand, std::move(racing));
}

std::vector<std::string> attachment_holders_in_order(
    const std::vector<std::string>& named, const std::vector<std::string>& machines,
    std::string_view own_id, const std::function<bool(const std::string&)>& is_own_machine) {
  std::vector<std::string> holders;
  auto add = [&](std::string_view candidate) {
    std::string text(base::trim_white_space(candidate));
    if (text.empty() || text == own_id || !is_own_machine(text)) return;
    if (std::find(holders.begin(), holders.end(), text) == holders.end()) holders.push_back(text);
  };
  for (const std::string& candidate : named) add(candidate);
  for (const std::string& candidate : machines) add(candidate);
  return holders;
}

}  // namespace varmello::daemon
