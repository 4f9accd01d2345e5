#pragma once
// The super-app snapshot: the module records of the vault as one object of fourteen optional
// lists, each element in its record's own JSON form. An absent list and an empty one stay
// different through writing and reading; a record its reader refuses fails the whole read.
//
// The module records are only named here: the profile document holds a snapshot, and every
// unit that includes the profile would otherwise compile the records of eleven modules. The
// snapshot's special members, comparison and codec are defined in snapshot_document.cc, where
// the records are complete; a unit that looks into a list includes its module's records.

#include <optional>
#include <vector>

#include "base/json_codec.h"
#include "base/json_describe.h"

namespace varmello::vault {

struct ProjectDto;
struct TalkChannelDto;
struct TalkMessageDto;
struct ContactDto;
struct DriveCloudMetaDto;
struct AgentDto;
struct AgentSessionDto;
struct RemoteHostDto;
struct ShareLinkDto;
struct TicketDto;
struct DeviceDirectoryDto;
struct NoteDto;
struct AutomationDto;
struct ClipboardItemDto;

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

  SuperAppSnapshotDto();
  SuperAppSnapshotDto(const SuperAppSnapshotDto&);
  SuperAppSnapshotDto(SuperAppSnapshotDto&&) noexcept;
  SuperAppSnapshotDto& operator=(const SuperAppSnapshotDto&);
  SuperAppSnapshotDto& operator=(SuperAppSnapshotDto&&) noexcept;
  ~SuperAppSnapshotDto();
  friend bool operator==(const SuperAppSnapshotDto&, const SuperAppSnapshotDto&);
};
VARMELLO_RECORD(SuperAppSnapshotDto, JDEF(projects), JDEF(talk_channels), JDEF(talk_messages),
                JDEF(contacts), JDEF(drives), JDEF(agents), JDEF(agent_sessions),
                JDEF(remote_hosts), JDEF(share_links), JDEF(tickets), JDEF(devices), JDEF(notes),
                JDEF(automations), JDEF(clipboard_items));

}  // namespace varmello::vault

VARMELLO_EXTERN_CODEC(varmello::vault::SuperAppSnapshotDto);
