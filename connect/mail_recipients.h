#pragma once
// The recipient of an e-mail channel is one address (base/email_address.h): a message's
// metadata "to_email" and an e-mail channel's `default_recipient`, checked where they are saved
// (the channel and message routes) and again by the e-mail senders before anything is sent. A
// list written into one of them ("a@x.example, b@y.example") would otherwise reach every address
// on it, an attachment included.

#include <string_view>

#include "base/result.h"
#include "connect/channel_settings.h"

namespace varmello::connect {

// The recipient a sender is about to write into its request: one address, or the refusal.
base::Result<void> check_mail_recipient(std::string_view to);

// An e-mail channel's settings as saved: a `default_recipient` that is not blank is one address.
// Other providers' recipients are phone numbers or chats, not looked at here.
base::Result<void> check_channel_mail_recipient(std::string_view provider, const ConfigMap& config);

// A message's metadata as saved or sent: a "to_email" that the senders would use (a string,
// not blank once trimmed) is one address.
base::Result<void> check_message_mail_recipient(const ConfigMap& metadata);

}  // namespace varmello::connect
