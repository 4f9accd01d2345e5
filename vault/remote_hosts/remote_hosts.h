#pragma once
// The remote-host store: other machines named for remote access, each with a six-digit access
// PIN that the user reads out to whoever connects.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace varmello::vault {

class VaultManager;

inline std::string default_remote_kind() { return "desktop"; }

struct RemoteHostDto {
  std::string id;
  std::string name;
  std::string peer_id;
  std::string host_os;
  std::string endpoint_url;
  std::string access_pin;
  bool unattended_enabled = false;
  std::string kind;
  std::string notes;
  std::uint64_t last_seen_ms = 0;
  std::uint64_t created_at_ms = 0;
  friend bool operator==(const RemoteHostDto&, const RemoteHostDto&) = default;
};
VARMELLO_RECORD(RemoteHostDto, JREQ(id), JREQ(name), JREQ(peer_id), JREQ(host_os),
                JREQ(endpoint_url), JREQ(access_pin), JREQ(unattended_enabled), JREQ(kind),
                JREQ(notes), JREQ(last_seen_ms), JREQ(created_at_ms));

struct UpsertRemoteHostReq {
  std::optional<std::string> id;
  std::string name;
  std::string peer_id;
  std::string host_os;
  std::string endpoint_url;
  std::string access_pin;
  bool unattended_enabled = false;
  std::string kind = default_remote_kind();
  std::string notes;
};
VARMELLO_RECORD(UpsertRemoteHostReq, JDEF(id), JREQ(name), JDEF(peer_id), JDEF(host_os),
                JDEF(endpoint_url), JDEF(access_pin), JDEF(unattended_enabled), JDEF(kind),
                JDEF(notes));

// Six decimal digits (100000 to 999999) drawn uniformly from the system's secure random source.
std::string generate_pin();

// Newest first, each with its PIN (the snapshot export carries it whole).
base::Result<std::vector<RemoteHostDto>> list_remote_hosts(VaultManager& vault);
// The entries as a list answer shows them: every access PIN left empty. A list reaches every
// reader of the remote-access views; the PIN is given back only by the save that sets it and by
// a rotation.
std::vector<RemoteHostDto> without_access_pins(std::vector<RemoteHostDto> hosts);
// Creates, or replaces an entry with the same id (keeping its creation time). A blank PIN is
// generated. Fails with "Host name cannot be empty".
base::Result<RemoteHostDto> upsert_remote_host(VaultManager& vault, UpsertRemoteHostReq request);
base::Result<bool> delete_remote_host(VaultManager& vault, std::string_view id);
// A fresh PIN; fails with "Remote host {} not found".
base::Result<RemoteHostDto> rotate_remote_host_pin(VaultManager& vault, std::string_view id);

}  // namespace varmello::vault
