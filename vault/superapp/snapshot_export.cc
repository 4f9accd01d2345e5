/*
 * Fills a snapshot by running the store listings that the scope's flags select, one after another.
 * Each TRY leaves the function at the first error, dropping what was gathered so far. No lock is
 * taken here across the listings, so two lists may show slightly different moments.
 */
#include "vault/superapp/snapshot_export.h"

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "vault/agents/agents.h"
#include "vault/automations/automations.h"
#include "vault/chat/channels.h"
#include "vault/chat/messages.h"
#include "vault/contacts/contact_store.h"
#include "vault/db/record_rows.h"
#include "vault/notes/clipboard_items.h"
#include "vault/notes/notes.h"
#include "vault/projects/projects.h"
#include "vault/superapp/snapshot_records.h"
#include "vault/vault_manager.h"

namespace varmello::vault {

base::Result<SuperAppSnapshotDto> export_superapp_snapshot(VaultManager& vault,
                                                           const SnapshotExportScope& scope) {
  SuperAppSnapshotDto snapshot;
  // With the flag off the list stays absent; with it on and nothing stored, the list is present
  // and empty.
  if (scope.projects) snapshot.projects = TRY(list_projects(vault));
  if (scope.talk) {
    snapshot.talk_channels = TRY(list_talk_channels(vault));
    // Every message of every channel, oldest first: no bound.
    constexpr auto kEvery = static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max());
    // The lowest signed time as the starting point leaves no message out, whatever its time.
    snapshot.talk_messages =
        TRY(list_talk_messages_since(vault, std::numeric_limits<std::int64_t>::min(), kEvery));
  }
  if (scope.contacts) {
    snapshot.contacts = TRY(list_contacts_with_options(vault, MergedContacts::left_out));
  }
  if (scope.drives) snapshot.drives = TRY(export_drive_cloud_meta(vault));
  // One flag fills both lists, as sessions refer to their agents by id.
  if (scope.agents) {
    snapshot.agents = TRY(list_agents(vault));
    snapshot.agent_sessions = TRY(list_agent_sessions(vault, std::nullopt));
  }
  if (scope.remote_hosts) snapshot.remote_hosts = TRY(list_remote_hosts(vault));
  // Share links and tickets likewise share a flag.
  if (scope.shares_tickets) {
    snapshot.share_links = TRY(list_share_links(vault));
    snapshot.tickets = TRY(list_tickets(vault));
  }
  // A scope with only `drives` on yields two lists, drives and devices, the rest absent.
  if (scope.contacts || scope.drives) snapshot.devices = TRY(list_devices(vault));
  if (scope.notes) snapshot.notes = TRY(list_notes(vault));
  if (scope.automations) snapshot.automations = TRY(list_automations(vault));
  if (scope.clipboard_items) snapshot.clipboard_items = TRY(list_clipboard_items(vault));
  return snapshot;
}

}  // namespace varmello::vault
