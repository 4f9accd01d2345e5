#pragma once
// The import of a super-app snapshot: each array merged into its table by its own rule, all of
// it in one transaction, so that a failure part-way leaves the vault as it was.

#include <cstdint>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "vault/superapp/snapshot_document.h"

namespace varmello::vault {

class VaultManager;

// How many records of each array were written, and the imported records that cannot work on
// this machine as they came: share links whose local target file is missing here, and remote
// hosts that carry no access PIN. Both are stored as carried and named here, so the caller can
// tell the user rather than have them served as if whole.
struct SnapshotImportStats {
  std::uint64_t projects = 0;
  std::uint64_t talk_channels = 0;
  std::uint64_t talk_messages = 0;
  std::uint64_t contacts = 0;
  std::uint64_t drives = 0;
  std::uint64_t agents = 0;
  std::uint64_t agent_sessions = 0;
  std::uint64_t remote_hosts = 0;
  std::uint64_t share_links = 0;
  std::uint64_t tickets = 0;
  std::uint64_t devices = 0;
  std::uint64_t notes = 0;
  std::uint64_t automations = 0;
  std::uint64_t clipboard_items = 0;
  std::vector<std::string> share_links_missing_target;
  std::vector<std::string> remote_hosts_missing_pin;
  friend bool operator==(const SnapshotImportStats&, const SnapshotImportStats&) = default;
};
VARMELLO_RECORD(SnapshotImportStats, JDEF(projects), JDEF(talk_channels), JDEF(talk_messages),
                JDEF(contacts), JDEF(drives), JDEF(agents), JDEF(agent_sessions),
                JDEF(remote_hosts), JDEF(share_links), JDEF(tickets), JDEF(devices), JDEF(notes),
                JDEF(automations), JDEF(clipboard_items), JDEF(share_links_missing_target),
                JDEF(remote_hosts_missing_pin));

// Merges `snapshot` under one hold of the database lock and in one transaction: projects,
// agents, agent sessions, remote hosts, share links and tickets replace the rows of their ids
// (and of their other unique values); chat channels and messages go through the chat store's
// merges; contacts update only the columns they carry; drives merge into the row of the same
// hardware fingerprint; devices go through the device directory's merge, where a machine it
// refuses is skipped; notes, automations and clipboard items are written unless the stored copy
// was updated later. Any other failure rolls everything back and is returned unchanged.
base::Result<SnapshotImportStats> import_superapp_snapshot(VaultManager& vault,
                                                           const SuperAppSnapshotDto& snapshot);

}  // namespace varmello::vault
