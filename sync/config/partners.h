#pragma once
// Partner sharing: this machine (the host) opens one shared folder to an outside organisation.
// The host keeps a grant with the hash of a random token; the partner receives the token inside
// a "qv-partner://" invitation and records the joined folder as an incoming tunnel. Both lists
// live in "partners.json" in the folder the caller names (the application's configuration
// directory).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace varmello::sync {

inline constexpr std::string_view kPartnersFileName = "partners.json";
inline constexpr std::string_view kPartnerInviteScheme = "qv-partner://";

enum class PartnerAccessMode { read_only, drop_box, read_write };
VARMELLO_ENUM(PartnerAccessMode, (read_only, "read_only"), (drop_box, "drop_box"),
              (read_write, "read_write"));

// The mode's string: "read_only", "drop_box" or "read_write".
std::string_view access_mode_text(PartnerAccessMode mode);
// The mode from its string or an alias ("ro", "readonly", "upload", "dropbox", "write_only",
// "rw", "readwrite"), trimmed, ASCII case ignored; otherwise "Érvénytelen partner jogosultsági
// mód: '{}'" with the trimmed, lower-cased text.
base::Result<PartnerAccessMode> parse_partner_access_mode(std::string_view text);

// Host side: one per partner and folder.
struct PartnerGrant {
  std::string id;  // "prt_" and 16 lower-case hexadecimal digits
  std::string partner_name;
  std::string partner_org;
  std::string partner_email;
  std::optional<std::string> partner_node_id;
  std::optional<std::string> partner_pq_key_id;
  std::string shared_folder;  // a folder key without ".."
  PartnerAccessMode access_mode = PartnerAccessMode::read_only;
  std::string token_hash;  // hash_partner_token of the token; the token itself is never kept
  std::string talk_channel_id;
  std::uint64_t expires_at_ms = 0;  // 0: no end
  bool revoked = false;
  std::uint64_t created_at_ms = 0;
  std::optional<std::uint64_t> last_access_ms;

  friend bool operator==(const PartnerGrant&, const PartnerGrant&) = default;
};
VARMELLO_RECORD(PartnerGrant, JREQ(id), JREQ(partner_name), JDEF(partner_org), JDEF(partner_email),
                JDEF(partner_node_id), JDEF(partner_pq_key_id), JREQ(shared_folder),
                JREQ(access_mode), JREQ(token_hash), JDEF(talk_channel_id), JDEF(expires_at_ms),
                JDEF(revoked), JREQ(created_at_ms), JDEF(last_access_ms));

// Partner side: one per joined grant.
struct PartnerIncomingTunnel {
  std::string id;  // "ptun_" and the grant id
  std::string grant_id;
  std::string host_node_id;
  std::string host_label;
  std::vector<std::string> addrs;
  std::string shared_folder;
  PartnerAccessMode access_mode = PartnerAccessMode::read_only;
  std::string token;
  std::uint64_t expires_at_ms = 0;
  std::uint64_t joined_at_ms = 0;

  friend bool operator==(const PartnerIncomingTunnel&, const PartnerIncomingTunnel&) = default;
};
VARMELLO_RECORD(PartnerIncomingTunnel, JREQ(id), JREQ(grant_id), JREQ(host_node_id),
                JREQ(host_label), JDEF(addrs), JREQ(shared_folder), JREQ(access_mode), JREQ(token),
                JDEF(expires_at_ms), JREQ(joined_at_ms));

// The content of "partners.json"; both lists newest first.
struct PartnerStateFile {
  std::vector<PartnerGrant> grants;
  std::vector<PartnerIncomingTunnel> incoming;

  friend bool operator==(const PartnerStateFile&, const PartnerStateFile&) = default;
};
VARMELLO_RECORD(PartnerStateFile, JDEF(grants), JDEF(incoming));

// A decoded invitation; held in memory only.
struct PartnerInviteParsed {
  std::string host_node_id;
  std::vector<std::string> addrs;
  std::string grant_id;
  std::string token;
  std::string shared_folder;
  PartnerAccessMode access_mode = PartnerAccessMode::read_only;
  std::string host_label;
  std::uint64_t expires_at_ms = 0;

  friend bool operator==(const PartnerInviteParsed&, const PartnerInviteParsed&) = default;
};

// What the host asks for when it creates a grant.
struct PartnerGrantRequest {
  std::string partner_name;
  std::string partner_org;
  std::string partner_email;
  std::optional<std::string> partner_node_id;
  std::optional<std::string> partner_pq_key_id;
  std::string shared_folder;
  PartnerAccessMode access_mode = PartnerAccessMode::read_only;
  std::uint64_t ttl_days = 0;  // 0: no expiry
  std::string talk_channel_id;
};

struct CreatedPartnerGrant {
  PartnerGrant grant;
  std::string token;  // leaves the host only inside the invitation text
};

// SHA-256 of a fixed domain prefix and the token, as 64 lower-case hexadecimal digits.
std::string hash_partner_token(std::string_view token);

// The saved state; a missing, unreadable or malformed file gives the empty state. Never fails.
PartnerStateFile load_partner_state(const std::filesystem::path& directory);

// Writes the state (pretty JSON, no final line end) through "partners.json.tmp" created with
// mode 0600, creating the directory. A present file that does not decode is first renamed to a
// "...corrupt-<ms>" sibling, so that the empty state its reader gave never replaces it.
base::Result<void> save_partner_state(const std::filesystem::path& directory,
                                      const PartnerStateFile& state);

// A new grant and its token; checks the name, the folder and the partner's node id first.
// Writes nothing.
base::Result<CreatedPartnerGrant> create_partner_grant(const PartnerGrantRequest& request);

base::Result<PartnerInviteParsed> parse_qv_partner_uri(std::string_view text);

// "qv-partner://<host node id>@<addrs>?gid=..&tok=..&dir=..&mode=..&label=..&exp=..".
std::string format_qv_partner_uri(std::string_view host_node_id,
                                  const std::vector<std::string>& addrs, const PartnerGrant& grant,
                                  std::string_view token, std::string_view label);

}  // namespace varmello::sync
