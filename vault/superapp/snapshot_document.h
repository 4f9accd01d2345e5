#pragma once
// The super-app snapshot: the module records of the vault as one object of fourteen optional
// lists, each element in its record's own JSON form. An absent list and an empty one stay
// different through writing and reading; a record its reader refuses fails the whole read.

#include <optional>
#include <vector>

#include "base/json.h"
#include "vault/automations/automation_records.h"
#include "vault/chat/chat_records.h"
#include "vault/agents/agent_records.h"
#include "vault/contacts/contact_records.h"
#include "vault/devices/device_directory.h"
#include "vault/notes/note_records.h"
#include "vault/projects/project_records.h"
#include "vault/remote_hosts/remote_hosts.h"
#include "vault/shares/share_links.h"
#include "vault/superapp/drive_snapshot.h"
#include "vault/tickets/tickets.h"

namespace varmello::vault {

struct SuperAppSnapshotDto {
  template <class T>
  using List = std::optional<std::vector<T>>;
  List<ProjectDto> projects;
  List<TalkChannelDto> talk_channels;
  List<TalkMessageDto> talk_messages;
  List<ContactDto> contacts;
  List<DriveCloudMetaDto> drives;
  List<AgentDto> agents;
  List<AgentSessionDto> agent_sessions;
  List<RemoteHostDto> remote_hosts;
  List<ShareLinkDto> share_links;
  List<TicketDto> tickets;
  List<DeviceDirectoryDto> devices;
  List<NoteDto> notes;
  List<AutomationDto> automations;
  List<ClipboardItemDto> clipboard_items;
  friend bool operator==(const SuperAppSnapshotDto&, const SuperAppSnapshotDto&) = default;
};
VARMELLO_RECORD(SuperAppSnapshotDto, JDEF(projects), JDEF(talk_channels), JDEF(talk_messages),
                JDEF(contacts), JDEF(drives), JDEF(agents), JDEF(agent_sessions),
                JDEF(remote_hosts), JDEF(share_links), JDEF(tickets), JDEF(devices), JDEF(notes),
                JDEF(automations), JDEF(clipboard_items));

}  // namespace varmello::vault
