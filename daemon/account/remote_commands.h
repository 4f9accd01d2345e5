#pragma once
// Cloud remote commands: the pending commands of the signed-in account fetched from the cloud,
// executed on this machine (a drive backup, one file's upload, a drive rescan) and each outcome
// reported back. Every command id runs at most once on this machine (remote_command_ledger.h)
// and every run is audited.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "auth/http_client.h"
#include "base/json.h"
#include "base/result.h"

namespace varmello::daemon {

struct AppState;

// As the cloud sends it; the members are declared in the ascending order of their keys, the
// order route answers write them in.
struct VuradRemoteCommandDto {
  std::string drive_id;
  std::string drive_name;
  std::string id;
  std::string kind;
  std::optional<std::string> note;
  std::optional<std::string> rel_path;
  std::string requested_at;
  std::string requested_by;
  std::string status;
  std::optional<std::string> target_tier;
  friend bool operator==(const VuradRemoteCommandDto&, const VuradRemoteCommandDto&) = default;
};
VARMELLO_RECORD(VuradRemoteCommandDto, JREQ_KEY("driveId", drive_id),
                JDEF_KEY("driveName", drive_name), JREQ(id), JREQ(kind), JDEF(note),
                JDEF_KEY("relPath", rel_path), JDEF_KEY("requestedAt", requested_at),
                JDEF_KEY("requestedBy", requested_by), JDEF(status),
                JDEF_KEY("targetTier", target_tier));

struct VuradRemoteCommandsEnvelope {
  std::vector<VuradRemoteCommandDto> commands;
};
VARMELLO_RECORD(VuradRemoteCommandsEnvelope, JDEF(commands));

struct RemoteCommandRunResult {
  std::uint64_t processed = 0;
  std::uint64_t completed = 0;
  std::uint64_t failed = 0;
  std::vector<VuradRemoteCommandDto> commands;
};

inline constexpr std::string_view kRemoteCommandsPath = "/api/v1/remote-commands";

// The tier a "request_upload" passes on and the label its note shows.
struct UploadTier {
  std::string tier;
  std::string label;
};
UploadTier upload_tier_for(const std::optional<std::string>& target_tier);

// One run: the pending list, then each command in order. An error of a backup call or of the
// single-file upload ends the run (that command stays "acked" at the cloud).
boost::asio::awaitable<base::Result<RemoteCommandRunResult>> poll_and_execute_remote_commands(
    AppState& state, const auth::HttpClient& client, std::string access_token);

// One status update; its outcome is not reported.
boost::asio::awaitable<void> patch_remote_command_status(
    AppState& state, const auth::HttpClient& client, const std::string& access_token,
    const std::string& id, std::string_view status, std::optional<std::string> note);

}  // namespace varmello::daemon
