#pragma once
// Running watch rules: one rule at once (the run route, the crawler), and one crawler pass over
// the rules due at a given time.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <string>
#include <utility>

#include "vault/knowledge/brain_records.h"

namespace varmello::daemon {

struct AppState;

struct WatchRunOutcome {
  std::uint64_t ingested = 0;
  std::string status;  // "ok", "partial_error" or "error: {message}"
};

// Ingests the rule's source, summarises the newest documents when it asks for it, records the
// run on the rule and appends "brain_watcher_executed". Fails only when its blocking task does.
boost::asio::awaitable<std::expected<WatchRunOutcome, std::string>> execute_brain_watch_rule(
    AppState& state, vault::BrainWatchRuleDto rule);

// The rules due at `now_ms`, each run in turn; a failing rule does not stop the pass.
boost::asio::awaitable<void> run_brain_crawler_pass(AppState& state, std::uint64_t now_ms);

}  // namespace varmello::daemon
