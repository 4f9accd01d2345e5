#pragma once
// Application-source ingestion: notes, chat channels, connector channels, the drive registry
// and cloud-storage connections (with the files of their mounted folders) as knowledge
// documents, one per record under a fixed source URI, so later runs update them.

#include <cstdint>
#include <functional>
#include <string>

#include "base/json.h"
#include "knowledge/ingest_walls.h"

namespace varmello::vault {
class VaultManager;
struct TalkChannelDto;
}  // namespace varmello::vault

namespace varmello::knowledge {

struct BrainIngestSourcesReq {
  bool include_connect = true;
  bool include_talk = true;
  bool include_notes = true;
  bool include_drives = true;
  bool include_cloud = true;
  std::string sensitivity = "internal";
};
VARMELLO_RECORD(BrainIngestSourcesReq, JDEF(include_connect), JDEF(include_talk),
                JDEF(include_notes), JDEF(include_drives), JDEF(include_cloud), JDEF(sensitivity));

struct SourcesIngestResult {
  std::uint64_t ingested = 0;
  std::uint64_t pii_tokens = 0;
  std::uint64_t secrets_redacted = 0;
};

// Whether the local user is shown a stored chat room; a room it is not shown (a private room of
// other people copied here from another machine) lends nothing to the knowledge base.
using ChatRoomShown = std::function<bool(const vault::TalkChannelDto&)>;

// Never fails: a listing or a store call that fails contributes nothing. A cloud connection's
// mounted folder gives none of the files behind `walls`, nor a link that leads out of it. Chat
// rooms are taken only when `room_shown` says so; without it, none is.
SourcesIngestResult run_sources_ingest_blocking(vault::VaultManager& vault,
                                                const std::string& machine_label,
                                                const BrainIngestSourcesReq& request,
                                                const IngestWalls& walls = {},
                                                const ChatRoomShown& room_shown = {});

}  // namespace varmello::knowledge
