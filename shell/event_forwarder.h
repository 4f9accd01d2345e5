#pragma once
// The listener on the service's local event channel: every chat message from another machine
// is queued for the bubble, passed to the pages and, as the notification preferences allow,
// raised as a desktop notification and as the bubble.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "shell/talk_overlay.h"

namespace varmello::shell {

inline constexpr std::size_t kSeenIdsLimit = 2000;

// What the forwarder does to the world; the desktop side implements it.
class ForwarderActions {
 public:
  virtual ~ForwarderActions() = default;
  virtual void push_pending(PendingBubbleMsg message) = 0;
  virtual void emit_incoming(const nlohmann::json& payload) = 0;
  virtual bool is_channel_actively_viewed(const std::string& channel_id) = 0;
  virtual void notify(const std::string& title, const std::string& body,
                      const std::string& channel_id, bool sound) = 0;
  virtual void show_bubble() = 0;
};

// The chat message the event carries, when the event is a chat message from another machine.
struct IncomingTalkMessage {
  nlohmann::json payload;
  std::string channel_name;
  PendingBubbleMsg pending;
};
std::optional<IncomingTalkMessage> read_incoming_talk_message(std::string_view event_text,
                                                              std::string_view own_identity);

// Whether a message mentions this machine's user or came in a direct conversation: the
// payload's "mentions" list holds the local identity, or its "is_direct" is true.
bool message_mentions_user(const nlohmann::json& payload, std::string_view own_identity);

class TalkEventForwarder {
 public:
  TalkEventForwarder(ForwarderActions& actions, std::string own_identity,
                     std::filesystem::path vault_dir);
  // Handles one event text of the channel.
  void handle(std::string_view event_text);

 private:
  ForwarderActions& actions_;
  std::string own_identity_;
  std::filesystem::path vault_dir_;
  std::unordered_set<std::string> seen_ids_;
};

}  // namespace varmello::shell
