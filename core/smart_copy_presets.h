#pragma once
// The smart-copy module's saved presets, its hand-over inbox, and the per-module intents that
// hand paths from one module (or the command line) to another.

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "core/transfer_enums.h"
#include "core/transfer_options.h"

namespace varmello::core {

// A saved smart-copy setting, kept in the profile's `brindlet_presets`. The array form must
// be complete: its last value, `updated_at_ms`, is required.
struct BrindletPreset {
  std::string id;
  std::string name;
  TransferMode mode = TransferMode::copy;
  std::string dest_dir;
  bool verify_after_copy = false;
  ConflictPolicy conflict_policy = ConflictPolicy::overwrite_newer;
  TransferOptions options;
  std::uint64_t updated_at_ms = 0;

  friend bool operator==(const BrindletPreset&, const BrindletPreset&) = default;
};
VARMELLO_RECORD(BrindletPreset, JREQ(id), JREQ(name), JREQ(mode), JDEF(dest_dir),
                JDEF(verify_after_copy), JDEF(conflict_policy), JDEF(options), JREQ(updated_at_ms));

// A pending hand-over of paths to the smart-copy module.
struct BrindletInboxPayload {
  std::vector<std::string> sources;
  std::optional<std::string> dest_dir;
  std::optional<TransferMode> mode;  // none: the sender did not say
  std::uint64_t received_at_ms = 0;

  friend bool operator==(const BrindletInboxPayload&, const BrindletInboxPayload&) = default;
};
VARMELLO_RECORD(BrindletInboxPayload, JDEF(sources), JDEF(dest_dir), JDEF(mode),
                JDEF(received_at_ms));

// A hand-over of paths to any module.
struct PassIntentPayload {
  std::string app_id;
  std::string action;  // "move" in any ASCII case means a move to the smart-copy module
  std::vector<std::string> sources;
  std::optional<std::string> dest_dir;
  std::string extra_json;  // a JSON document held as text, carried unchanged
  std::uint64_t received_at_ms = 0;

  friend bool operator==(const PassIntentPayload&, const PassIntentPayload&) = default;
};
VARMELLO_RECORD(PassIntentPayload, JREQ(app_id), JDEF(action), JDEF(sources), JDEF(dest_dir),
                JDEF(extra_json), JDEF(received_at_ms));

inline constexpr std::size_t kMaxBrindletPresets = 30;
inline constexpr std::string_view kBrindletModuleId = "brindlet";

// Saving one preset at `now_ms`: a blank id becomes "bl-<now_ms>", `updated_at_ms` becomes
// now, and the preset is merged into `stored` (a stored one of its id dated more than
// base::kMaxForeignClockAheadMs after `now_ms` gives way to it). Gives the preset as saved.
BrindletPreset save_brindlet_preset(std::vector<BrindletPreset>& stored, BrindletPreset preset,
                                    std::uint64_t now_ms);

// `incoming` merged into `stored` by id (the later of two stored presets with one id wins; an
// incoming preset replaces a stored one unless the stored one is strictly newer), newest
// first, at most 30. A profile import merges its presets this way, keeping their times.
std::vector<BrindletPreset> merge_brindlet_presets(std::vector<BrindletPreset> stored,
                                                   const std::vector<BrindletPreset>& incoming);

// Removes every preset with `id`; whether one was removed.
bool delete_brindlet_preset(std::vector<BrindletPreset>& stored, std::string_view id);

// A route's module id: trimmed of white space, ASCII-lower-cased.
std::string normalize_module_id(std::string_view app_id);

// "move" in any ASCII case (no trimming) is a move; everything else a copy.
TransferMode mode_for_intent_action(std::string_view action);

// How a hand-over is read: taken (returned and removed) or peeked at.
enum class InboxRead { take, peek };

// The smart-copy inbox slot: empty or one payload. Thread-safe.
class BrindletInbox {
 public:
  void put(BrindletInboxPayload payload);
  std::optional<BrindletInboxPayload> read(InboxRead how);

 private:
  std::mutex mutex_;
  std::optional<BrindletInboxPayload> payload_;
};

// The most intents held at once: enough for every module, while a caller naming ever new module
// ids cannot make the inbox grow without end.
inline constexpr std::size_t kPassIntentsKept = 128;

// The latest intent per module id, at most kPassIntentsKept of them: an intent for one more
// module pushes out the one filed longest ago. Thread-safe.
class PassIntentInbox {
 public:
  void put(PassIntentPayload intent);  // keyed by intent.app_id
  std::optional<PassIntentPayload> read(std::string_view module_id, InboxRead how);

 private:
  struct Filed {
    PassIntentPayload intent;
    std::uint64_t order = 0;  // lower was filed earlier
  };
  std::mutex mutex_;
  std::map<std::string, Filed, std::less<>> intents_;
  std::uint64_t next_order_ = 0;
};

// POST "/api/brindlet/inbox": stamps the payload with `now_ms`, fills the smart-copy slot and
// files the matching "brindlet" intent. Gives the payload as stored.
BrindletInboxPayload receive_brindlet_handover(BrindletInbox& inbox, PassIntentInbox& intents,
                                               BrindletInboxPayload payload, std::uint64_t now_ms);

// POST "/api/pass/inbox/{app_id}": the intent takes the normalised route id and `now_ms` and is
// filed; for "brindlet" the smart-copy slot is filled as well. Gives the intent as stored.
PassIntentPayload receive_pass_intent(BrindletInbox& inbox, PassIntentInbox& intents,
                                      std::string_view route_app_id, PassIntentPayload intent,
                                      std::uint64_t now_ms);

}  // namespace varmello::core
