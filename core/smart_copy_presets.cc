/*
 * Maintains a bounded list of saved presets and passes pending path hand-overs between modules.
 * Saving stamps the preset first and then goes through the same merge that imports use, so the
 * time stamp decides which preset of an id survives. Hand-overs reach two inboxes with separate
 * locks: a single slot for the smart-copy module and a map of intents by module id. The two
 * receive functions keep them in step when filing, but reading from one leaves the other as it
 * was.
 */
#include "core/smart_copy_presets.h"

#include <algorithm>
#include <utility>

#include "base/clock.h"
#include "base/text.h"

namespace varmello::core {

BrindletPreset save_brindlet_preset(std::vector<BrindletPreset>& stored, BrindletPreset preset,
                                    std::uint64_t now_ms) {
  if (base::trim_white_space(preset.id).empty()) preset.id = "bl-" + std::to_string(now_ms);
  preset.updated_at_ms = now_ms;
  // A stored copy dated further ahead than clocks drift came from a clock set wrong: kept, it
  // would win over this save and every later one.
  std::erase_if(stored, [&](const BrindletPreset& kept) {
    return kept.id == preset.id && base::dated_too_far_ahead(kept.updated_at_ms, now_ms);
  });
  stored = merge_brindlet_presets(std::move(stored), {preset});
  // The preset comes back as stamped here even when a slightly ahead stored one won the merge:
  // with 9000 stored and a save at 8000, the list still holds the stored one.
  return preset;
}

std::vector<BrindletPreset> merge_brindlet_presets(std::vector<BrindletPreset> stored,
                                                   const std::vector<BrindletPreset>& incoming) {
  std::map<std::string, BrindletPreset> by_id;
  // Plain assignment ignores the times, so among stored duplicates the position decides.
  for (BrindletPreset& preset : stored) by_id[preset.id] = std::move(preset);
  for (const BrindletPreset& preset : incoming) {
    auto [it, added] = by_id.try_emplace(preset.id, preset);
    // On equal times the incoming preset wins, so a second save within one millisecond still takes
    // effect.
    if (!added && it->second.updated_at_ms <= preset.updated_at_ms) it->second = preset;
  }
  std::vector<BrindletPreset> merged;
  merged.reserve(by_id.size());
  for (auto& [id, preset] : by_id) merged.push_back(std::move(preset));
  // The map hands presets over in id order and the sort is stable, so presets with equal times
  // stay in id order. The cut must follow the sort, or it would drop by id instead of by age.
  std::stable_sort(merged.begin(), merged.end(),
                   [](const auto& a, const auto& b) { return a.updated_at_ms > b.updated_at_ms; });
  if (merged.size() > kMaxBrindletPresets) merged.resize(kMaxBrindletPresets);
  return merged;
}

bool delete_brindlet_preset(std::vector<BrindletPreset>& stored, std::string_view id) {
  return std::erase_if(stored, [&](const BrindletPreset& preset) { return preset.id == id; }) > 0;
}

std::string normalize_module_id(std::string_view app_id) {
  return base::ascii_lowercase(base::trim_white_space(app_id));
}

TransferMode mode_for_intent_action(std::string_view action) {
  return base::ascii_lowercase(action) == "move" ? TransferMode::move : TransferMode::copy;
}

void BrindletInbox::put(BrindletInboxPayload payload) {
  std::lock_guard lock(mutex_);
  payload_ = std::move(payload);
}

std::optional<BrindletInboxPayload> BrindletInbox::read(InboxRead how) {
  std::lock_guard lock(mutex_);
  if (how == InboxRead::peek) return payload_;
  // The exchange empties the slot; merely moving out of the optional would leave it engaged with a
  // moved-from payload.
  return std::exchange(payload_, std::nullopt);
}

void PassIntentInbox::put(PassIntentPayload intent) {
  std::lock_guard lock(mutex_);
  // Reading looks up the normalised id, so app_id must already have that form here.
  std::string key = intent.app_id;
  // Refiling a known module evicts nothing and gives it a fresh order, making it the youngest.
  if (!intents_.contains(key) && intents_.size() >= kPassIntentsKept) {
    auto oldest = std::min_element(
        intents_.begin(), intents_.end(),
        [](const auto& a, const auto& b) { return a.second.order < b.second.order; });
    intents_.erase(oldest);
  }
  intents_.insert_or_assign(std::move(key), Filed{std::move(intent), next_order_++});
}

std::optional<PassIntentPayload> PassIntentInbox::read(std::string_view module_id, InboxRead how) {
  std::string key = normalize_module_id(module_id);
  std::lock_guard lock(mutex_);
  auto it = intents_.find(key);
  if (it == intents_.end()) return std::nullopt;
  if (how == InboxRead::peek) return it->second.intent;
  PassIntentPayload intent = std::move(it->second.intent);
  intents_.erase(it);
  return intent;
}

BrindletInboxPayload receive_brindlet_handover(BrindletInbox& inbox, PassIntentInbox& intents,
                                               BrindletInboxPayload payload, std::uint64_t now_ms) {
  payload.received_at_ms = now_ms;
  inbox.put(payload);
  // An unset mode compares unequal to move, so the intent says "copy" while the slot's payload
  // keeps the mode unset.
  intents.put(PassIntentPayload{
      .app_id = std::string(kBrindletModuleId),
      .action = payload.mode == TransferMode::move ? "move" : "copy",
      .sources = payload.sources,
      .dest_dir = payload.dest_dir,
      .extra_json = "",
      .received_at_ms = now_ms,
  });
  return payload;
}

PassIntentPayload receive_pass_intent(BrindletInbox& inbox, PassIntentInbox& intents,
                                      std::string_view route_app_id, PassIntentPayload intent,
                                      std::uint64_t now_ms) {
  intent.app_id = normalize_module_id(route_app_id);
  intent.received_at_ms = now_ms;
  intents.put(intent);
  if (intent.app_id == kBrindletModuleId) {
    inbox.put(BrindletInboxPayload{
        .sources = intent.sources,
        .dest_dir = intent.dest_dir,
        .mode = mode_for_intent_action(intent.action),
        .received_at_ms = now_ms,
    });
  }
  return intent;
}

}  // namespace varmello::core
