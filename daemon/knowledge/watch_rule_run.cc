/*
 * Runs watch rules, either on request or from a background loop that wakes about once a minute.
 * The loop asks the vault for the due rules and runs them one after another through the same
 * function the run route uses. Each run ingests the rule's source, optionally summarises new
 * documents and marks the rule in one blocking task, then records an audit event from the
 * coroutine. Problems with a folder travel as status text in the outcome, while the error side of
 * the result is kept for a failed blocking task.
 */
#include "daemon/knowledge/watch_rule_run.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>

#include "base/strand_spawn.h"
#include "daemon/chat/channel_visibility.h"
#include "daemon/core/app_state.h"
#include "daemon/core/audit_event.h"
#include "daemon/core/blocking_task.h"
#include "daemon/core/machine_label.h"
#include "daemon/core/service_folders.h"
#include "daemon/knowledge/knowledge_routes.h"
#include "knowledge/path_ingest.h"
#include "knowledge/source_ingest.h"
#include "knowledge/summary.h"
#include "vault/knowledge/brain_docs.h"
#include "vault/knowledge/brain_search.h"
#include "vault/knowledge/watch_rules.h"

namespace varmello::daemon {
namespace {

namespace asio = boost::asio;

// A folder with more files than this is covered over several runs, not in one.
constexpr std::uint64_t kFolderRuleLimit = 100;
constexpr std::uint64_t kSummarisedPerRun = 5;
constexpr auto kCrawlerPeriod = std::chrono::seconds(60);

// Chooses the ingestion by source kind; every kind other than the two named below is treated as a
// folder path. A folder that cannot be used gives a count of 0 and a status starting with "error:
// ", a prefix the run route tests for.
WatchRunOutcome ingest_rule_source(vault::VaultManager& vault, const std::string& machine,
                                   const vault::BrainWatchRuleDto& rule,
                                   const knowledge::IngestWalls& walls,
                                   const knowledge::ChatRoomShown& shown) {
  if (rule.source_kind == "unified_sources" || rule.source_kind == "cloud_mount") {
    // "unified_sources" switches on all five sources, while "cloud_mount" leaves only
    // include_cloud true.
    const bool all = rule.source_kind == "unified_sources";
    knowledge::BrainIngestSourcesReq sources{.include_connect = all,
                                             .include_talk = all,
                                             .include_notes = all,
                                             .include_drives = all,
                                             .include_cloud = true,
                                             .sensitivity = rule.sensitivity};
    auto result = knowledge::run_sources_ingest_blocking(vault, machine, sources, walls, shown);
    return {result.ingested, "ok"};
  }
  auto root = knowledge::resolve_folder_path(rule.target_path);
  if (!root) return {0, "error: " + root.error().message()};
  // The walls are checked on the resolved path, not on the text stored in the rule, and before any
  // file is read.
  if (walls.refuses(*root)) return {0, "error: " + knowledge::IngestWalls::refusal(*root)};
  // Deferring unchanged files lets a limited run make progress. With 130 files and a limit of 100,
  // the first run takes 100; the second takes the remaining 30 first and fills its other 70 places
  // with unchanged files.
  auto result =
      knowledge::run_paths_ingest_blocking(vault, {.source_machine = machine,
                                                   .roots = {*root},
                                                   .sensitivity = rule.sensitivity,
                                                   .allowed_role_ids = rule.allowed_role_ids,
                                                   .allowed_agent_ids = rule.allowed_agent_ids,
                                                   .extra_tags = {"scheduled_crawler"},
                                                   .file_limit = kFolderRuleLimit,
                                                   .force_reindex = false,
                                                   .defer_unchanged = true,
                                                   .walls = walls});
  // Errors on single files do not discard the count: the files that went in are still reported,
  // with "partial_error".
  return {result.ingested, result.errors.empty() ? "ok" : "partial_error"};
}

// The newest documents of the whole knowledge base get an extractive summary, once each.
void summarise_newest(vault::VaultManager& vault) {
  auto newest = vault::search_brain_docs(vault, {}, {}, {}, {}, {}, kSummarisedPerRun);
  // A failed search only skips the summaries; the outcome of the ingestion stays as it was.
  if (!newest) return;
  for (const vault::BrainDocDto& doc : *newest) {
    // A document that already carries the tag is skipped but still uses one of the five places. If
    // four of the five newest are tagged, only one summary is written in this run.
    if (std::find(doc.tags.begin(), doc.tags.end(), knowledge::kSummaryTag) != doc.tags.end()) {
      continue;
    }
    // The summary is added to the stored anonymized text, so the document's earlier redaction
    // counts are handed on with it below.
    std::string text =
        knowledge::with_summary_section(doc.markdown_anonymized, knowledge::kOfflineEngine,
                                        knowledge::build_deterministic_offline_summary(doc));
    (void)vault::ingest_brain_document(
        vault, knowledge::summarised_document(doc, std::move(text)),
        vault::AlreadyRedacted{.pii_tokens_count = doc.pii_tokens_count,
                               .secrets_redacted_count = doc.secrets_redacted_count,
                               .stored_document_only = true});
  }
}

// Returns true when the stop flag wins and false when the due time is reached. The operator
// cancels the wait that loses, and index 0 is its left operand, so swapping the operands would
// invert the result. A due time already in the past completes the timer at once.
asio::awaitable<bool> stopped_before(const StopFlag& stop,
                                     std::chrono::steady_clock::time_point due) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer timer(co_await asio::this_coro::executor, due);
  auto first = co_await (stop.wait() || timer.async_wait(asio::use_awaitable));
  co_return first.index() == 0;
}

// State and flag are taken by value, so the coroutine frame owns them for as long as the loop
// runs.
asio::awaitable<void> crawl(AppState state, StopFlag stop) {
  // The first pass comes one period after the start, not immediately.
  auto due = std::chrono::steady_clock::now() + kCrawlerPeriod;
  for (;;) {
    if (co_await stopped_before(stop, due)) co_return;
    co_await run_brain_crawler_pass(state, state.vault.now_ms());
    // A late tick shifts the schedule: the next pass is one period after this one ended at
    // the earliest, and missed ticks are not made up.
    due += kCrawlerPeriod;
    const auto now = std::chrono::steady_clock::now();
    // With a pass due at 60 s that ends at 70 s, the next stays due at 120 s. If it ends at 200 s,
    // 120 is raised to 200, so one pass follows at once and the one missed at 180 s is dropped.
    if (due < now) due = now;
  }
}

asio::awaitable<void> run_crawler(AppState state, StopFlag stop) {
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  co_await base::co_spawn_on(strand, crawl(std::move(state), std::move(stop)));
}

}  // namespace

asio::awaitable<std::expected<WatchRunOutcome, std::string>> execute_brain_watch_rule(
    AppState& state, vault::BrainWatchRuleDto rule) {
  // Fetched before the blocking task is built, because it has to be awaited and the task is a
  // plain function.
  knowledge::ChatRoomShown shown = co_await chat_rooms_shown_to_local_user(state);
  // The rule is copied, not moved, since the audit event below still reads its name, kind and id.
  auto work = [vault = state.vault.clone(), machine = local_machine_label(), rule,
               walls = knowledge::IngestWalls(service_own_folders(state)),
               shown = std::move(shown)]() mutable -> WatchRunOutcome {
    // The order matters: ingesting first lets the new documents be among the newest ones
    // summarised, and the run is marked last because it stores the outcome.
    WatchRunOutcome outcome = ingest_rule_source(vault, machine, rule, walls, shown);
    if (rule.auto_enrich) summarise_newest(vault);
    (void)vault::mark_brain_watch_run(vault, rule.id, outcome.ingested, outcome.status);
    return outcome;
  };
  auto outcome = co_await blocking_task(std::move(work));
  // Only a failed task leaves here, without an audit event. A refused folder is an ordinary
  // outcome and is recorded with its error status.
  if (!outcome) co_return std::unexpected(std::move(outcome).error());
  nlohmann::json details = nlohmann::json::object();
  details["name"] = rule.name;
  details["source_kind"] = rule.source_kind;
  details["ingested"] = outcome->ingested;
  details["status"] = outcome->status;
  details["how"] = "Ysmerwood Scheduled Crawler";
  std::string target = rule.id;
  co_await record_audit_event(state.vault, "brain_watcher_executed", std::move(target),
                              std::move(details));
  co_return std::move(*outcome);
}

asio::awaitable<void> run_brain_crawler_pass(AppState& state, std::uint64_t now_ms) {
  auto work = [vault = state.vault.clone(), now_ms]() mutable {
    return vault::due_brain_watch_rules(vault, now_ms);
  };
  auto due = co_await blocking_task(std::move(work));
  // Two layers are checked: the blocking task itself, then the vault's answer inside it. Either
  // failure ends this pass quietly, and the loop asks again at its next tick.
  if (!due || !*due) co_return;
  for (vault::BrainWatchRuleDto& rule : **due) {
    (void)co_await execute_brain_watch_rule(state, std::move(rule));
  }
}

BackgroundLoop brain_crawler_loop() {
  return BackgroundLoop{.name = "brain_crawler", .gate = LoopGate::always, .run = run_crawler};
}

}  // namespace varmello::daemon
