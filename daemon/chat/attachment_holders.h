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
#include <vector>

#include "chat/attachment_store.h"

namespace varmello::daemon {

// Asks one holder: calls `connected` once its connection stands, then answers the checked content,
// or none when this holder cannot give it. It may be abandoned at any suspension point.
using AskAttachmentHolder =
    std::function<boost::asio::awaitable<std::optional<chat::AttachmentContent>>(
        std::string holder, std::function<void()> connected)>;

// The first content a holder of `holders` delivers, or none when every one of them failed.
boost::asio::awaitable<std::optional<chat::AttachmentContent>> ask_attachment_holders(
    std::vector<std::string> holders, AskAttachmentHolder ask,
    std::chrono::steady_clock::duration head_start);

}  // namespace varmello::daemon
