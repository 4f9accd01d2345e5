// Chat between the user's machines as the receiving machine reads it: the JSON document of a
// peer RPC frame read as a request (its leading authentication block, then the whole request),
// a "talk_exchange" envelope handed to the chat mesh's receiving end over a real vault, and the
// same document read as each answer a peer sends back ("peer_info", "sync_pull" with its merge,
// an attachment piece's header) and as a chat file of the synchronised folder. The vault is
// emptied of chat after each input.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <cstdlib>
#include <exception>

#include "chat/folder_files.h"
#include "chat/merge_steps.h"
#include "chat/talk_mesh.h"
#include "fuzz/fuzz_support.h"
#include "sync/remote/rpc_records.h"
#include "vault/db/sqlite.h"

namespace {

namespace fs = std::filesystem;
using namespace varmello;

struct Fixture {
  boost::asio::io_context& io;
  vault::VaultManager vault;
  std::shared_ptr<chat::TalkMesh> mesh;
  fs::path sync_dir;
};

Fixture& fixture() {
  static Fixture made = [] {
    auto opened = vault::VaultManager::open(fuzz::scratch_dir() / "vault");
    if (!opened) std::abort();
    static boost::asio::io_context io;
    return Fixture{.io = io, .vault = std::move(*opened), .mesh = {}, .sync_dir = {}};
  }();
  if (!made.mesh) {
    made.sync_dir = fuzz::scratch_dir() / "sync";
    chat::TalkMeshHooks hooks;
    hooks.executor = made.io.get_executor();
    hooks.vault = made.vault.clone();
    hooks.identity = [dir = made.sync_dir]() -> boost::asio::awaitable<chat::MeshIdentity> {
      co_return chat::MeshIdentity{.display_name = "Fuzz",
                                   .quendrial_id = "fuzz@quendrial",
                                   .email = "fuzz@example.test",
                                   .verified = true,
                                   .device_id = "node-self",
                                   .device_name = "fuzz-box",
                                   .device_os = "linux",
                                   .sync_dir = dir};
    };
    hooks.publish_event = [](std::string, std::string, std::string, bool, std::string) {};
    hooks.publish_signal = [](std::string) {};
    made.mesh = chat::TalkMesh::create(std::move(hooks));
  }
  return made;
}

void run(Fixture& fixed, boost::asio::awaitable<void> work) {
  fixed.io.restart();
  boost::asio::co_spawn(fixed.io, std::move(work), [](std::exception_ptr error) {
    if (error) std::rethrow_exception(error);
  });
  fixed.io.run();
}

boost::asio::awaitable<void> receive(std::shared_ptr<chat::TalkMesh> mesh,
                                     sync::TalkP2pEnvelope envelope) {
  const sync::CallerProofs proven{.sync_key = true, .account = false};
  auto answer = co_await mesh->handle_incoming(std::move(envelope), proven);
  (void)answer;
}

void forget_chat(Fixture& fixed) {
  auto lock = fixed.vault.lock_database(vault::DatabaseUser::storage_module);
  if (!lock ||
      !lock->connection().execute_batch("DELETE FROM talk_messages; DELETE FROM talk_channels;")) {
    std::abort();
  }
  std::error_code ignored;
  fs::remove_all(fixed.sync_dir, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  Fixture& fixed = fixture();

  // A request, as the serving side reads it: the authentication block from the first bytes,
  // then the whole document; a bare envelope goes to the mesh too.
  (void)sync::leading_rpc_auth(text.substr(0, 4096));
  if (auto request = base::json::read_json<sync::RemoteRpcReq>(text)) {
    if (auto* exchange = std::get_if<sync::rpc_op::TalkExchange>(&request->op)) {
      run(fixed, receive(fixed.mesh, std::move(exchange->envelope)));
    }
  }
  if (auto envelope = base::json::read_json<sync::TalkP2pEnvelope>(text)) {
    run(fixed, receive(fixed.mesh, std::move(*envelope)));
  }

  // The answers of a peer.
  if (auto answer = base::json::read_json<sync::RemoteRpcResp>(text)) {
    (void)base::json::to_json(*answer);
  }
  (void)base::json::read_json<chat::TalkPeerInfoDto>(text);
  (void)base::json::read_json<sync::TalkAttachmentChunkMeta>(text);
  if (auto pulled = base::json::read_json<chat::TalkPullPayload>(text)) {
    (void)chat::apply_pull_payload_blocking(fixed.vault, std::move(*pulled), nullptr, "fuzz");
  }

  // The same bytes as a channel file and a message file of the synchronised folder.
  fuzz::write_file(fixed.sync_dir / ".quendrial-talk/channels/c1.json", text);
  fuzz::write_file(fixed.sync_dir / ".quendrial-talk/events/0000000000000001_m1.json", text);
  (void)chat::ingest_talk_from_sync_dir_blocking(fixed.vault, fixed.sync_dir);

  forget_chat(fixed);
  return 0;
}
