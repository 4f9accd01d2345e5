#include "daemon/profiles/superapp_snapshot.h"

#include <functional>
#include <string>
#include <unordered_set>
#include <utility>

#include "base/json.h"
#include "base/log.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_task.h"
#include "vault/chat/chat_records.h"
#include "vault/superapp/snapshot_import.h"
#include "vault/superapp/snapshot_records.h"

namespace varmello::daemon::profiles {

void leave_out_hidden_rooms(profile::SuperAppSnapshotDto& snapshot,
                            const std::function<bool(const vault::TalkChannelDto&)>& shown) {
  if (!shown || !snapshot.talk_channels) return;
  std::unordered_set<std::string> hidden;
  std::erase_if(*snapshot.talk_channels, [&](const vault::TalkChannelDto& channel) {
    if (shown(channel)) return false;
    hidden.insert(channel.id);
    return true;
  });
  if (hidden.empty() || !snapshot.talk_messages) return;
  std::erase_if(*snapshot.talk_messages, [&](const vault::TalkMessageDto& message) {
    return hidden.contains(message.channel_id);
  });
}

vault::SnapshotExportScope snapshot_scope_from_mask(const profile::ProfileSyncMask& mask) {
  return {.projects = mask.projects,
          .talk = mask.murrowen,
          .contacts = mask.contacts,
          .drives = mask.drives,
          .agents = mask.agents,
          .remote_hosts = mask.remote_hosts,
          .shares_tickets = mask.shares_tickets,
          .notes = mask.notes,
          .automations = mask.automations,
          .clipboard_items = mask.notes};
}

boost::asio::awaitable<void> attach_superapp_snapshot(AppState& state,
                                                      profile::VuradProfileConfig& document,
                                                      vault::SnapshotExportScope scope) {
  auto work = [vault = state.vault.clone(), scope]() mutable {
    return vault::export_superapp_snapshot(vault, scope);
  };
  auto outcome = co_await blocking_task(std::move(work));
  if (!outcome || !*outcome) {
    base::log_warn("Super-app snapshot export failed",
                   {{"error", outcome ? outcome->error().to_string() : outcome.error()}});
    co_return;
  }
  auto& snapshot = **outcome;
  if (snapshot.talk_channels && state.chat_rooms_shown_to_local_user) {
    leave_out_hidden_rooms(snapshot, co_await state.chat_rooms_shown_to_local_user(state));
  }
  document.sections.superapp_snapshot = std::move(snapshot);
}

boost::asio::awaitable<SuperAppImportOutcome> merge_superapp_snapshot(
    AppState& state, std::optional<profile::SuperAppSnapshotDto> snapshot) {
  if (!snapshot) co_return SuperAppImportOutcome{};
  auto work = [vault = state.vault.clone(), snapshot = std::move(*snapshot)]() mutable {
    return vault::import_superapp_snapshot(vault, snapshot);
  };
  auto outcome = co_await blocking_task(std::move(work));
  if (!outcome || !*outcome) {
    std::string error = outcome ? outcome->error().to_string() : outcome.error();
    base::log_warn("Super-app snapshot import failed", {{"error", error}});
    co_return SuperAppImportOutcome{.error = std::move(error)};
  }
  auto& imported = *outcome;
  if (!imported->share_links_missing_target.empty() ||
      !imported->remote_hosts_missing_pin.empty()) {
    base::log_warn(
        "Imported records that cannot work on this machine",
        {{"share_links_missing_target",
          std::to_string(imported->share_links_missing_target.size())},
         {"remote_hosts_missing_pin", std::to_string(imported->remote_hosts_missing_pin.size())}});
  }
  co_return SuperAppImportOutcome{.stats = std::move(*imported)};
}

http::Response profile_answer_with_import(const profile::VuradProfileConfig& document,
                                          const SuperAppImportOutcome& outcome) {
  std::string text = base::json::to_json(document);
  std::string extra;
  if (outcome.stats) {
    extra = R"(,"superapp_import":)" + base::json::to_json(*outcome.stats);
  } else if (outcome.error) {
    extra = R"(,"superapp_import_error":)" + base::json::to_json(*outcome.error);
  }
  // The document is always a non-empty object: the extra key goes before its closing brace, so
  // the document's own bytes stay exactly as its writer made them.
  if (!extra.empty() && !text.empty() && text.back() == '}') text.insert(text.size() - 1, extra);
  return http::json_text_response(std::move(text));
}

}  // namespace varmello::daemon::profiles
