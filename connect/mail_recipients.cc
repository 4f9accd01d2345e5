/*
 * Each check ends in `base::check_email_address`; the two that read a setting or metadata first
 * let a blank value pass.
 */
#include "connect/mail_recipients.h"

#include "base/email_address.h"

namespace varmello::connect {

base::Result<void> check_mail_recipient(std::string_view to) {
  return base::check_email_address(to);
}

base::Result<void> check_channel_mail_recipient(std::string_view provider,
                                                const ConfigMap& config) {
  if (provider != "email") return base::ok();
  const std::string recipient = cfg_str(config, "default_recipient");
  // No default is needed when saving, because a message's "to_email" can name the recipient
  // instead.
  if (recipient.empty()) return base::ok();
  return check_mail_recipient(recipient);
}

base::Result<void> check_message_mail_recipient(const ConfigMap& metadata) {
  const std::string recipient = cfg_str(metadata, "to_email");
  if (recipient.empty()) return base::ok();
  return check_mail_recipient(recipient);
}

}  // namespace varmello::connect
