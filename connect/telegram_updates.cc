/*
 * Turns one item of getUpdates into a chat that was seen and, when a person wrote something, an
 * inbound message with sender, text and command. The parts are filled in stages: the update id is
 * required, the chat comes from a membership change or a message, and the message is added last.
 * Each early return after the id hands back what is known so far, so a chat can be noted even when
 * there is no message to act on. The metadata text is then built from an update that has its
 * message.
 */
#include "connect/telegram_updates.h"

#include "base/text.h"
#include "connect/sender_support.h"

namespace varmello::connect {
namespace {

std::string update_string_at(const nlohmann::json& object, std::string_view key) {
  auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The order of the keys is the order of preference, and a key that is present wins even if its
// value is null. The pointer leads into `item` and is valid only as long as that is.
const nlohmann::json* first_present(const nlohmann::json& item,
                                    std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    if (auto found = item.find(key); found != item.end()) return &*found;
  }
  return nullptr;
}

// Text goes before attachments. A photo captioned "cat" gives "[Fotó] cat"; a document "a.pdf"
// with that caption gives "[Dokumentum: a.pdf] cat". Nothing is returned for other content without
// a caption, and the caller then makes no inbound message.
std::optional<std::string> message_body(const nlohmann::json& message) {
  if (std::string text = trimmed(update_string_at(message, "text")); !text.empty()) return text;
  const std::string caption = trimmed(update_string_at(message, "caption"));
  if (message.contains("photo")) {
    return caption.empty() ? std::string("[Fotó érkezett]") : "[Fotó] " + caption;
  }
  if (auto document = message.find("document"); document != message.end()) {
    std::string name =
        document->is_object() ? update_string_at(*document, "file_name") : std::string();
    if (!(document->is_object() && document->contains("file_name") &&
          (*document)["file_name"].is_string())) {
      name = "dokumentum";
    }
    std::string body = "[Dokumentum: " + name + "]";
    return caption.empty() ? body : body + " " + caption;
  }
  if (message.contains("voice")) return std::string("[Hangüzenet érkezett]");
  if (!caption.empty()) return caption;
  return std::nullopt;
}

bool is_white_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace

std::optional<ParsedTelegramUpdate> parse_telegram_update_item(const nlohmann::json& item,
                                                               std::uint64_t now_ms) {
  auto update_id = json_int64(item, "update_id");
  if (!update_id) return std::nullopt;
  ParsedTelegramUpdate update{.update_id = *update_id};
  if (const nlohmann::json* member = first_present(item, {"my_chat_member", "chat_member"})) {
    if (member->is_object() && member->contains("chat")) {
      update.chat = extract_chat_from_value((*member)["chat"], now_ms);
    }
  }
  const nlohmann::json* message =
      first_present(item, {"message", "edited_message", "channel_post"});
  // Membership changes end here, with the chat but no inbound message.
  if (!message || !message->is_object()) return update;
  if (auto chat = message->find("chat"); chat != message->end()) {
    // Replaces the chat read above only when this one has a usable id.
    if (auto read = extract_chat_from_value(*chat, now_ms)) update.chat = std::move(read);
  }
  const nlohmann::json from = message->value("from", nlohmann::json());
  // Messages from bots are not passed on, but their chat is still reported. A missing "is_bot"
  // counts as a person.
  if (from.is_object() && from.value("is_bot", nlohmann::json()) == true) return update;
  std::optional<std::string> body = message_body(*message);
  if (!body || !update.chat) return update;

  ParsedTelegramInbound inbound{.chat_id = update.chat->chat_id,
                                .chat_title = update.chat->title,
                                .chat_type = update.chat->chat_type,
                                .body = std::move(*body)};
  inbound.message_id = json_int64(*message, "message_id").value_or(0);
  inbound.date = json_int64(*message, "date").value_or(0);
  // Stays in place when there is no named sender, as with a channel post that has no "from".
  inbound.sender_label = inbound.chat_title;
  if (from.is_object()) {
    if (auto id = json_int64(from, "id")) inbound.sender_id = std::to_string(*id);
    inbound.sender_username = trimmed(update_string_at(from, "username"));
    // The outer trim removes the joining space when one of the names is missing. "Anna", "Kiss"
    // and username "akiss" give "Anna Kiss (@akiss)"; the username alone gives "@akiss".
    const std::string full = trimmed(trimmed(update_string_at(from, "first_name")) + " " +
                                     trimmed(update_string_at(from, "last_name")));
    if (!full.empty()) {
      inbound.sender_label =
          inbound.sender_username.empty() ? full : full + " (@" + inbound.sender_username + ")";
    } else if (!inbound.sender_username.empty()) {
      inbound.sender_label = "@" + inbound.sender_username;
    }
  }
  // "/Start@OpsBot  a b" gives command "/start" and arguments "a b". The slash stays in the
  // command, the arguments keep their letter case, and the body stays whole.
  const std::string text = trimmed(inbound.body);
  if (text.starts_with('/')) {
    std::size_t split = 0;
    while (split < text.size() && !is_white_space(text[split])) ++split;
    std::string word = text.substr(0, split);
    inbound.command_args = split < text.size() ? trimmed(text.substr(split)) : std::string();
    // Without an "@", find() gives npos and substr() keeps the whole word.
    word = word.substr(0, word.find('@'));
    for (char& c : word) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    inbound.command = std::move(word);
  }
  update.inbound = std::move(inbound);
  return update;
}

// Call it only when `update.inbound` is set: dereferencing an empty optional is undefined
// behaviour.
std::string telegram_inbound_metadata(const ParsedTelegramUpdate& update) {
  const ParsedTelegramInbound& in = *update.inbound;
  const nlohmann::json metadata = {{"chat_id", in.chat_id},
                                   {"chat_title", in.chat_title},
                                   {"chat_type", in.chat_type},
                                   {"sender_username", in.sender_username},
                                   {"sender_id", in.sender_id},
                                   {"command", in.command},
                                   {"command_args", in.command_args},
                                   {"telegram_update_id", update.update_id},
                                   {"telegram_message_id", in.message_id},
                                   {"telegram_date", in.date}};
  // Invalid UTF-8 in a name or argument is replaced instead of making dump() throw.
  return metadata.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace varmello::connect
