#include "daemon/chat/attachment_retrieval.h"

#include "base/encoding.h"
#include "base/file_io.h"
#include "base/syscall.h"
#include "base/text.h"
#include "chat/talk_mesh.h"
#include "daemon/browse/save_file.h"
#include "daemon/chat/attachment_holders.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_task.h"
#include "daemon/core/service_folders.h"
#include "sync/remote/remote_p2p_node.h"
#include "sync/service/sync_service.h"
#include "vault/chat/messages.h"

namespace varmello::daemon {
namespace {

using Record = std::optional<std::pair<vault::TalkMessageDto, vault::TalkAttachmentDto>>;

// How long a holder that has not connected yet is waited on before the next one is asked too.
constexpr std::chrono::seconds kHolderHeadStart{1};

constexpr std::string_view kUnreachableText =
    "A fájl küldő gépe jelenleg nem elérhető P2P hálózaton — amint online lesz, automatikusan "
    "letölthető.";

std::string as_text(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Keeps `content` as the staged copy and hands it back with its hash.
boost::asio::awaitable<base::Result<AvailableAttachment>> keep(AppState& state, std::string id,
                                                               chat::AttachmentContent content) {
  auto task1 = [dir = state.vault_dir, id, name = content.name, bytes = content.bytes,
                now = state.vault.now_ms()]() -> base::Result<std::filesystem::path> {
    return chat::save_cached_attachment_bytes(dir, id, name, bytes, now);
  };
  // A copy that cannot be kept only costs the next request another fetch: the content that was
  // had is answered all the same.
  (void)co_await blocking_task(std::move(task1));
  std::string hash = chat::sha256_hex(content.bytes);
  co_return AvailableAttachment{std::move(content), std::move(hash)};
}

// The user's other machines the chat mesh has proven, among the peers the node discovers (with
// the sync folder's marker files when the sync service has a folder); none without the mesh.
boost::asio::awaitable<std::vector<std::string>> own_machines(AppState& state) {
  std::vector<std::string> machines;
  if (!state.talk_mesh) co_return machines;
  chat::MeshIdentity where;
  if (state.sync) {
    sync::SyncDashboardDto dashboard = co_await state.sync->dashboard();
    if (!dashboard.sync_dir.empty()) where.sync_dir = std::filesystem::path(dashboard.sync_dir);
  }
  auto proving = state.talk_mesh->authorized_peers(where);
  for (const sync::DiscoveredRemotePeer& peer : co_await std::move(proving)) {
    machines.push_back(peer.node_id);
  }
  co_return machines;
}

// One holder: its connection first (so that the asking knows it is reachable), then the whole
// attachment, accepted when its SHA-256 matches the record's hash (or, without one, the hash the
// holder announced).
boost::asio::awaitable<std::optional<chat::AttachmentContent>> ask_holder(
    std::shared_ptr<sync::RemoteP2pNode> node, std::string id, std::string expected,
    std::uint64_t max_bytes, std::string holder, std::function<void()> connected) {
  auto connection = co_await node->get_connection(holder);
  if (!connection) co_return std::nullopt;
  connected();
  auto fetched = co_await node->fetch_talk_attachment_full(holder, id, max_bytes);
  if (!fetched) co_return std::nullopt;
  auto& [meta, bytes] = *fetched;
  const std::string check =
      expected.empty() ? base::ascii_lowercase(base::trim_white_space(meta.sha256)) : expected;
  std::string content = as_text(bytes);
  if (!check.empty() && check != chat::sha256_hex(content)) co_return std::nullopt;
  // The peer's declared type is only a hint: the name decides where it can, and a page type
  // is never passed on.
  std::string name = sanitize_filename(meta.name);
  std::string mime = chat::safe_mime_for_name(name, meta.mime);
  co_return chat::AttachmentContent{std::move(name), std::move(mime), std::move(content)};
}

AskAttachmentHolder holder_asker(std::shared_ptr<sync::RemoteP2pNode> node, std::string id,
                                 std::string expected, std::uint64_t max_bytes) {
  return [node = std::move(node), id = std::move(id), expected = std::move(expected), max_bytes](
             std::string holder, std::function<void()> connected) {
    return ask_holder(node, id, expected, max_bytes, std::move(holder), std::move(connected));
  };
}

}  // namespace

boost::asio::awaitable<base::Result<AvailableAttachment>> ensure_talk_attachment_available(
    AppState& state, std::string id, std::uint64_t max_bytes) {
  if (!chat::is_valid_attachment_id(id))
    co_return base::Error::invalid(std::string(chat::kInvalidAttachmentIdText));
  auto task2 = [dir = state.vault_dir, id] { return chat::load_staged_attachment(dir, id); };
  auto staged = co_await blocking_task(std::move(task2));
  if (!staged) co_return base::Error::internal(staged.error());
  if (*staged) {
    std::string hash = chat::sha256_hex((*staged)->bytes);
    co_return AvailableAttachment{std::move(**staged), std::move(hash)};
  }

  auto task3 = [vault = state.vault.clone(), id]() mutable {
    return vault::find_talk_attachment_by_id(vault, id);
  };
  auto looked_up = co_await blocking_task(std::move(task3));
  if (!looked_up) co_return base::Error::internal(looked_up.error());
  if (!*looked_up) co_return std::move(*looked_up).error();
  const Record record = std::move(**looked_up);

  // Only a source recorded here when this machine's user attached the file: a record that names
  // a local path, whoever wrote it, is never enough to read that path.
  if (record && !record->second.is_dir) {
    auto task4 = [dir = state.vault_dir, id, refused = service_folder_wall(state),
                  attachment =
                      record->second]() -> base::Result<std::optional<chat::AttachmentContent>> {
      auto path = chat::recorded_attachment_source(dir, id, refused);
      if (!path) return std::optional<chat::AttachmentContent>();
      // A file too large to hold in memory, or whose size cannot be read, is left to the peers.
      auto info = base::sys::stat(*path);
      if (!info || static_cast<std::uint64_t>(info->st_size) > chat::kLocalSourceLimit) {
        return std::optional<chat::AttachmentContent>();
      }
      std::string bytes = TRY(base::read_file_limited(*path, chat::kLocalSourceLimit));
      std::string name = sanitize_filename(base::trim_white_space(attachment.name).empty()
                                               ? base::path_to_text(path->filename())
                                               : attachment.name);
      std::string mime = chat::safe_mime_for_name(name, attachment.mime);
      return std::optional(
          chat::AttachmentContent{std::move(name), std::move(mime), std::move(bytes)});
    };
    auto local = co_await blocking_task(std::move(task4));
    if (!local) co_return base::Error::internal(local.error());
    if (!*local) co_return std::move(*local).error();
    if (**local) {
      std::string hash = chat::sha256_hex((**local)->bytes);
      co_return AvailableAttachment{std::move(***local), std::move(hash)};
    }
  }

  auto node = state.remote_p2p;
  if (node && node->enabled()) {
    std::vector<std::string> named;
    if (record) {
      named = {record->second.origin_node_id, record->second.origin_device_id,
               record->first.sender_device_id};
    }
    // Any machine of the mesh may hold a copy (the sender may be offline while a machine that
    // received the file is not); the ones the record names come first. Only the user's own
    // machines are asked (see attachment_holders_in_order).
    std::vector<std::string> machines = co_await own_machines(state);
    std::shared_ptr<chat::TalkMesh> mesh = state.talk_mesh;
    std::vector<std::string> peers = attachment_holders_in_order(
        named, machines, node->node_id(),
        [&mesh](const std::string& id) { return mesh && mesh->is_proven(id); });
    const std::string expected =
        record ? base::ascii_lowercase(base::trim_white_space(record->second.sha256)) : "";
    AskAttachmentHolder asker = holder_asker(node, id, expected, max_bytes);
    auto asking = ask_attachment_holders(std::move(peers), std::move(asker), kHolderHeadStart);
    std::optional<chat::AttachmentContent> fetched = co_await std::move(asking);
    if (fetched) {
      // Named first: g++ 12 destroys a temporary argument of a coroutine call twice.
      auto keeping = keep(state, id, std::move(*fetched));
      co_return co_await std::move(keeping);
    }
  }

  if (record) {
    const std::string_view preview = base::trim_white_space(record->second.inline_preview_b64);
    if (!preview.empty()) {
      if (auto bytes = base::base64_decode(preview)) {
        std::string name = sanitize_filename(record->second.name);
        std::string mime = chat::safe_mime_for_name(name, record->second.mime);
        auto keeping = keep(
            state, id, chat::AttachmentContent{std::move(name), std::move(mime), as_text(*bytes)});
        co_return co_await std::move(keeping);
      }
    }
  }
  co_return base::Error::not_found(std::string(kUnreachableText));
}

namespace {

// One piece for a peer; everything by value, so the coroutine owns what it reads.
boost::asio::awaitable<base::Result<sync::TalkAttachmentChunk>> serve_chunk(
    vault::VaultManager vault, std::filesystem::path vault_dir,
    std::vector<std::filesystem::path> refused, std::string id, std::uint64_t offset,
    std::uint32_t max_bytes) {
  auto task = [vault = std::move(vault), dir = std::move(vault_dir), refused = std::move(refused),
               id, offset, max_bytes]() mutable -> base::Result<chat::AttachmentChunk> {
    std::optional<vault::TalkAttachmentDto> record;
    if (auto found = vault::find_talk_attachment_by_id(vault, id); found && *found) {
      record = (*found)->second;
    }
    // The folders' identities as they are now, for this one piece.
    const base::WalledFolders walls(refused);
    return chat::read_authorized_talk_attachment_chunk(dir, record, id, offset, max_bytes, walls);
  };
  auto chunk = co_await blocking_task(std::move(task));
  if (!chunk) co_return base::Error::internal(chunk.error());
  if (!*chunk) co_return std::move(*chunk).error();
  chat::AttachmentChunk& piece = **chunk;
  sync::TalkAttachmentChunk answer;
  answer.meta = sync::TalkAttachmentChunkMeta{.attachment_id = id,
                                              .name = piece.name,
                                              .mime = piece.mime,
                                              .sha256 = piece.sha256,
                                              .total_bytes = piece.total_bytes,
                                              .offset = piece.offset,
                                              .eof = piece.eof};
  answer.bytes.assign(piece.bytes.begin(), piece.bytes.end());
  co_return answer;
}

}  // namespace

boost::asio::awaitable<void> install_talk_attachment_server(AppState& state) {
  auto node = state.remote_p2p;
  if (!node) co_return;
  // The handler keeps a vault handle and the folder, not the state: the state holds the node,
  // and the node the handler.
  // A file attached in place is never read out of the service's own folders, even when it was
  // swapped for one of their files after it was attached.
  sync::TalkAttachmentHandler handler =
      [vault = state.vault.clone(), dir = state.vault_dir, refused = service_own_folders(state)](
          std::string id, std::uint64_t offset, std::uint32_t max_bytes, std::string) {
        return serve_chunk(vault.clone(), dir, refused, std::move(id), offset, max_bytes);
      };
  co_await node->set_talk_attachment_handler(std::move(handler));
}

}  // namespace varmello::daemon
