#pragma once
// Share codes of this machine: the 12-digit code generator, the session record the interface
// shows, and the internet invitation "qv-rem:" + node id + ":" + digits. A share is view only
// unless the request asks for control explicitly. Sessions expire ten minutes after creation,
// measured on the clock the caller passes in.

#include <cstdint>
#include <string>

#include "base/json.h"

namespace varmello::daemon {

inline constexpr std::uint64_t kShareLifetimeMs = 600'000;

struct RemoteShareSessionDto {
  std::string code;
  std::string invite_token;
  std::string node_id;
  std::uint32_t display_count = 1;
  std::string host_name;
  std::string host_os;
  std::string owner_account;
  std::string viewer_name;
  bool allow_control = false;
  std::string status;
  std::uint64_t created_at_ms = 0;
  std::uint64_t expires_at_ms = 0;
};
VARMELLO_RECORD(RemoteShareSessionDto, JREQ(code), JREQ(invite_token), JREQ(node_id),
                JREQ(display_count), JREQ(host_name), JREQ(host_os), JREQ(owner_account),
                JREQ(viewer_name), JREQ(allow_control), JREQ(status), JREQ(created_at_ms),
                JREQ(expires_at_ms));

// "DDDD-DDDD-DDDD" from the secure random source (uniform over 10^12).
std::string generate_12_digit_code();
// "qv-rem:" + node id + ":" + the code's digits; empty without a node id.
std::string remote_invite_token(const std::string& node_id, const std::string& code);

}  // namespace varmello::daemon
