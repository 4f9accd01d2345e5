#pragma once
// Asking the machines that may hold a chat attachment, in order of preference, without letting
// one that cannot be reached hold up the rest: each is given a head start before the next one is
// asked too, so a sender gone offline costs that head start rather than its whole dial time-out.
// A holder that has connected and is sending is let finish before anyone else is asked, so a
// large attachment is not fetched twice at once. The first holder that delivers wins; the asks
// still running are then abandoned.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat/attachment_store.h"

namespace varmello::daemon {

// Asks one holder: calls `connected` once its connection stands, then answers the checked content,
// or none when this holder cannot give it. It may be abandoned at any suspension point.
using AskAttachmentHolder =
    std::function<boost::asio::awaitable<std::optional<chat::AttachmentContent>>(
        std::string holder, std::function<void()> connected)>;

// The machines to ask for an attachment, in this order: the ones its record names (its origin,
// the sender of its message), then `machines`; each once, after trimming, never `own_id`, and
// only those `is_own_machine` accepts. A node that a record names, or that the network
// announces, may be anyone's, and what it sends would be kept and shown as the attachment: only
// the user's own machines, as the chat mesh has proven them, are asked.
std::vector<std::string> attachment_holders_in_order(
    const std::vector<std::string>& named, const std::vector<std::string>& machines,
    std::string_view own_id, const std::function<bool(const std::string&)>& is_own_machine);

// The first content a holder of `holders` delivers, or none when every one of them failed.
boost::asio::awaitable<std::optional<chat::AttachmentContent>> ask_attachment_holders(
    std::vector<std::string> holders, AskAttachmentHolder ask,
    std::chrono::steady_clock::duration head_start);

}  // namespace varmello::daemon
