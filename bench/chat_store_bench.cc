// A room of 100,000 messages: the newest 100 of the room, and the store work of the unread
// summary (every room, then the messages since a moment, at most 80). Goal under 20 ms each.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/ids.h"
#include "vault/chat/channels.h"
#include "vault/chat/messages.h"
#include "vault/chat/replicated_upserts.h"
#include "vault/db/sqlite.h"
#include "vault/vault_manager.h"

namespace {

using namespace varmello;

// Sets both the number of seeded rows and the cut-off moment in unread_summary. The result line in
// main spells out 100,000 as text, so change the two together.
constexpr int kMessages = 100'000;
// Message i is stamped i seconds after this moment, so the last one, i = 99,999, lies 99,999,000
// ms later.
constexpr std::uint64_t kFirstMs = 1'700'000'000'000;

struct Seeded {
  vault::VaultManager vault;
  std::string room;
};

// The static is built on the first call and shared by every later one, so whichever measurement
// runs first also pays for the seeding.
Seeded& seeded() {
  static Seeded seeded = [] {
    const auto dir = std::filesystem::temp_directory_path() / ("chat-bench-" + base::new_uuid_v4());
    auto opened = vault::VaultManager::open(dir);
    if (!opened) std::abort();
    vault::CreateTalkChannelReq request;
    request.name = "Bench room";
    auto room = vault::create_talk_channel(*opened, request);
    if (!room) std::abort();
    // With the bench room these make 21 channels, the count unread_summary checks.
    for (int i = 0; i < 20; ++i) {
      request.name = "Other room " + std::to_string(i);
      if (!vault::create_talk_channel(*opened, request)) std::abort();
    }
    {
      // The inner block ends the lock and the transaction before the vault is moved into the
      // result.
      auto lock = opened->lock_database(vault::DatabaseUser::vault_core);
      if (!lock) std::abort();
      // One transaction spans all the inserts; outside one, SQLite commits each write statement
      // separately, which would make seeding far slower.
      auto transaction = vault::db::Transaction::begin(lock->connection());
      if (!transaction) std::abort();
      for (int i = 0; i < kMessages; ++i) {
        vault::TalkMessageDto message{
            .id = "msg_bench_" + std::to_string(i),
            .channel_id = room->id,
            .sender = "Person " + std::to_string(i % 7),
            .kind = "text",
            .body = "Message number " + std::to_string(i) + " about the launch plan and its dates",
            .lang = "hu",
            .created_at_ms = kFirstMs + static_cast<std::uint64_t>(i) * 1000,
        };
        if (!vault::upsert_talk_message_synced_conn(lock->connection(), message,
                                                    opened->now_ms())) {
          std::abort();
        }
      }
      if (!transaction->commit()) std::abort();
    }
    return Seeded{std::move(*opened), room->id};
  }();
  return seeded;
}

void latest_hundred() {
  auto messages = vault::list_latest_talk_messages(seeded().vault, seeded().room, 100).value();
  // A short listing aborts, so it can't pass for a fast one.
  if (messages.size() != 100) std::abort();
  benchmark::DoNotOptimize(messages);
}

void unread_summary() {
  auto channels = vault::list_talk_channels(seeded().vault).value();
  // The cut-off is the stamp of message 99,940, so messages 99,940 to 99,999 match: 60 rows, below
  // the limit of 80. The check for 60 also relies on the bound being inclusive; an exclusive one
  // would give 59.
  const auto since = static_cast<std::int64_t>(kFirstMs + (kMessages - 60) * 1000ull);
  auto messages = vault::list_talk_messages_since(seeded().vault, since, 80).value();
  if (messages.size() != 60 || channels.size() != 21) std::abort();
  benchmark::DoNotOptimize(messages);
}

void latest_hundred_bench(benchmark::State& state) {
  for (auto _ : state) latest_hundred();
}
BENCHMARK(latest_hundred_bench)->Unit(benchmark::kMillisecond);

void unread_summary_bench(benchmark::State& state) {
  for (auto _ : state) unread_summary();
}
BENCHMARK(unread_summary_bench)->Unit(benchmark::kMillisecond);

// Sorts nine timings and takes index 4, the true middle, so one slow run, such as a first call
// that seeds, doesn't move the result.
double median_ms(const std::function<void()>& work) {
  std::vector<double> runs;
  for (int k = 0; k < 9; ++k) {
    const auto start = std::chrono::steady_clock::now();
    work();
    runs.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  std::sort(runs.begin(), runs.end());
  return runs[runs.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Timed again here because the exit status needs the figures as numbers, whatever benchmarks the
  // command line selected.
  const double latest = median_ms(latest_hundred);
  const double summary = median_ms(unread_summary);
  std::printf(
      "latest 100 of 100,000: median %.2f ms; unread summary: median %.2f ms (goal under 20 ms "
      "each)\n",
      latest, summary);
  if (latest >= 20.0 || summary >= 20.0) {
    std::printf("MISSED: a chat listing takes 20 ms or more\n");
    return 1;
  }
  return 0;
}
