#pragma once
// The ten control messages of a folder-sync session. On the wire each is one JSON object whose
// only member is the variant's name with an object of its fields ({"RequestFile":{"path":"a"}});
// FileEnd and PhaseDone are their name as a JSON string. A few fields are left out when they
// hold their default (capabilities when empty, the manifest's dirs and folder maps when empty,
// a file header's offset when 0 and its holes when none); every other field is required when read.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json_describe.h"
#include "base/result.h"
#include "sync/config/folder_permissions.h"
#include "sync/engine/state.h"

namespace varmello::sync {

using Nonce = std::array<std::uint8_t, 16>;
using AuthMac = std::array<std::uint8_t, 32>;

namespace control {
struct Hello {
  std::uint8_t protocol_version = 1;
  std::string device_name;
  Nonce nonce{};
  AuthMac auth_mac{};
  std::vector<std::string> known_peers;
  std::vector<std::string> capabilities;
  // The id of the receiver's last manifest this side holds (see Manifest::manifest_id); left
  // out when none.
  std::string held_manifest;
  friend bool operator==(const Hello&, const Hello&) = default;
};
VARMELLO_RECORD(Hello, JREQ(protocol_version), JREQ(device_name), JREQ(nonce), JREQ(auth_mac),
                JREQ(known_peers), JDEF(capabilities), JDEF(held_manifest));

struct HelloAck {
  std::string device_name;
  Nonce nonce{};
  AuthMac auth_mac{};
  std::vector<std::string> known_peers;
  std::vector<std::string> capabilities;
  std::string held_manifest;  // as in Hello
  friend bool operator==(const HelloAck&, const HelloAck&) = default;
};
VARMELLO_RECORD(HelloAck, JREQ(device_name), JREQ(nonce), JREQ(auth_mac), JREQ(known_peers),
                JDEF(capabilities), JDEF(held_manifest));

struct Manifest {
  std::map<std::string, EntryState> entries;
  std::map<std::string, DirState> dirs;
  std::map<std::string, std::vector<std::string>> folder_scopes;
  std::map<std::string, FolderScopeUpdate> folder_scope_updates;
  // For each present file listed whose content the sender changed since it last agreed on the
  // path with a peer: that agreed content's hash. It tells the receiver that the sender's
  // version is an edit of that content (not a second version made beside it), which the
  // receiver cannot know when it served the content and has not heard back since. Left out
  // when empty; peers that do not know it skip it.
  std::map<std::string, std::string> agreed_hashes;
  // Between peers that both announce "manifest-changes-v1": the id the sender gave this
  // manifest, which the receiver names in its next Hello or HelloAck. When `changes_since`
  // names the manifest the receiver said it holds, `entries` and `dirs` hold only the records
  // added or changed since that one and the `removed_` lists the paths it no longer lists; the
  // folder rules and agreed hashes are always whole. All four are left out when empty.
  std::string manifest_id;
  std::string changes_since;
  std::vector<std::string> removed_entries;
  std::vector<std::string> removed_dirs;
  friend bool operator==(const Manifest&, const Manifest&) = default;
};
VARMELLO_RECORD(Manifest, JREQ(entries), JDEF(dirs), JDEF(folder_scopes),
                JDEF(folder_scope_updates), JDEF(agreed_hashes), JDEF(manifest_id),
                JDEF(changes_since), JDEF(removed_entries), JDEF(removed_dirs));

struct RequestFile {
  std::string path;
  friend bool operator==(const RequestFile&, const RequestFile&) = default;
};
VARMELLO_RECORD(RequestFile, JREQ(path));

struct RequestFileFrom {
  std::string path;
  std::uint64_t offset = 0;
  std::string expected_sha256;
  friend bool operator==(const RequestFileFrom&, const RequestFileFrom&) = default;
};
VARMELLO_RECORD(RequestFileFrom, JREQ(path), JREQ(offset), JREQ(expected_sha256));

// A run of the file that holds no data (a hole of a sparse file): it reads as zero bytes and
// its bytes do not follow in the data frames.
struct FileHole {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  friend bool operator==(const FileHole&, const FileHole&) = default;
};
VARMELLO_RECORD(FileHole, JREQ(offset), JREQ(length));

struct FileHeader {
  std::string path;
  std::uint64_t size = 0;
  std::uint64_t modified_ms = 0;
  std::uint64_t updated_at_ms = 0;
  std::string sha256;
  std::uint64_t offset = 0;
  // The holes from `offset` on, in order and apart; the data frames carry only the bytes
  // between them. Sent only to a peer that announced "holes-v1" (left out when empty, so a
  // header without holes is the one every peer reads).
  std::vector<FileHole> holes;
  friend bool operator==(const FileHeader&, const FileHeader&) = default;
};
VARMELLO_RECORD(FileHeader, JREQ(path), JREQ(size), JREQ(modified_ms), JREQ(updated_at_ms),
                JREQ(sha256), JDEF(offset), JDEF(holes));

struct FileNotFound {
  std::string path;
  friend bool operator==(const FileNotFound&, const FileNotFound&) = default;
};
VARMELLO_RECORD(FileNotFound, JREQ(path));

struct FileEnd {
  friend bool operator==(const FileEnd&, const FileEnd&) = default;
};
struct PhaseDone {
  friend bool operator==(const PhaseDone&, const PhaseDone&) = default;
};

struct Error {
  std::string message;
  friend bool operator==(const Error&, const Error&) = default;
};
VARMELLO_RECORD(Error, JREQ(message));
}  // namespace control

using ControlMsg =
    std::variant<control::Hello, control::HelloAck, control::Manifest, control::RequestFile,
                 control::RequestFileFrom, control::FileHeader, control::FileNotFound,
                 control::FileEnd, control::PhaseDone, control::Error>;

// The variant's name as it travels ("Hello", "FileEnd", ...).
std::string_view control_msg_name(const ControlMsg& message);

// The compact JSON text of a message.
std::string encode_control_msg(const ControlMsg& message);

// Reads one message from a control frame's payload; the error describes the fault.
base::Result<ControlMsg> decode_control_msg(std::string_view payload);

// The message as error texts quote it: `RequestFile { path: "a.txt" }`, `FileEnd`.
std::string control_msg_debug_text(const ControlMsg& message);

}  // namespace varmello::sync
