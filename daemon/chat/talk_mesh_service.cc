/*
 * Runs the chat mesh inside the service and lets other modules send through it. Installing wires
 * the mesh to the service through hooks that work on a copy of the state, then puts it into the
 * live state. Messages are awaited by their caller, while rooms and call signals leave as detached
 * tasks that hold their own reference to the mesh. The periodic loop and the sync route pull
 * through the same call. Without a mesh, a message is only announced locally, the detached sends
 * do nothing and the route answers with default counts.
 */
#include "daemon/chat/talk_mesh_service.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <system_error>

#include <nlohmann/json.hpp>

#include "base/broadcast.h"
#include "base/json.h"
#include "base/json_value_nlohmann.h"
#include "base/start_up_code.h"
#include "chat/talk_mesh.h"
#include "daemon/chat/attachment_retrieval.h"
#include "daemon/chat/chat_events.h"
#include "daemon/chat/cloud_chat_relay.h"
#include "daemon/chat/local_identity.h"
#include "daemon/core/app_state.h"
#include "daemon/core/route_table.h"
#include "daemon/http/response.h"
#include "sync/remote/remote_p2p_node.h"
#include "sync/service/sync_service.h"

namespace varmello::daemon {
namespace {

namespace asio = boost::asio;

// The identity is resolved anew on each call, so the mesh picks up a login or a name changed after
// it was installed.
asio::awaitable<chat::MeshIdentity> mesh_identity(AppState& state) {
  LocalTalkIdentity local = co_await resolve_local_identity(state);
  chat::MeshIdentity identity{.display_name = local.display_name,
                              .quendrial_id = local.quendrial_id,
                              .email = local.email,
                              .verified = local.verified,
                              .device_id = local.device_id,
                              .device_name = local.device_name,
                              .device_os = local.device_os,
                              .sync_dir = std::move(local.sync_dir)};
  co_return identity;
}

// The mesh the hooks serve, known to them once it is made (weakly, as the mesh holds them).
using MeshRef = std::shared_ptr<std::weak_ptr<chat::TalkMesh>>;

// `mesh_ref` is still empty when this runs; install_talk_mesh fills it once the mesh exists. The
// state is copied here, so a member replaced in the live state later does not reach the hooks.
// That is why the peer node must be in place first.
chat::TalkMeshHooks hooks_for(const AppState& live, asio::any_io_executor executor,
                              MeshRef mesh_ref) {
  // The hooks hold a copy of the state without the mesh itself, so the mesh does not keep
  // itself alive.
  auto state = std::make_shared<AppState>(live);
  state->talk_mesh.reset();
  // The mesh works on its own, on a timer and for peers: its use of the data key (the cloud
  // copy opened every round) must not hold the vault open past its auto-lock time.
  state->vault = live.vault.for_background_work();
  chat::TalkMeshHooks hooks;
  hooks.executor = std::move(executor);
  // Cloned after the handle above was replaced, so the mesh gets the background handle and not the
  // live one.
  hooks.vault.emplace(state->vault.clone());
  hooks.node = state->remote_p2p;
  // A coroutine lambda reaches its captures through the closure object, not through its own frame.
  // The hook must therefore stay alive until the awaitable it returned has ended; this holds for
  // the other coroutine hooks too.
  hooks.identity = [state]() -> asio::awaitable<chat::MeshIdentity> {
    co_return co_await mesh_identity(*state);
  };
  hooks.publish_event = [state](std::string room, std::string type, std::string payload,
                                bool incoming, std::string channel_name) {
    emit_local_talk_event_with_meta(*state, room, type, std::move(payload), incoming, channel_name);
  };
  hooks.publish_signal = [state](std::string text) {
    publish_remote_talk_signal(*state, std::move(text));
  };
  hooks.cloud_sync = [state](bool merge) -> asio::awaitable<chat::CloudOutcome> {
    co_return co_await sync_talk_via_vurad_cloud(*state, true, merge);
  };
  hooks.cloud_ready = [state]() -> asio::awaitable<bool> {
    auto checking = is_talk_cloud_sync_ready(*state);
    const TalkCloudReadiness readiness = co_await std::move(checking);
    co_return readiness.synced;
  };
  hooks.fetch_attachment = [state, mesh_ref](std::string attachment_id) -> asio::awaitable<bool> {
    // The holders are the machines the mesh has proven: the retrieval asks the mesh, so this
    // one fetch runs with it in the state (held only while the fetch runs).
    AppState with_mesh = *state;
    // The lock gives null before the reference is filled and after the mesh is gone, and the fetch
    // then counts as failed. Otherwise `with_mesh` holds the mesh alive across the wait below.
    with_mesh.talk_mesh = mesh_ref->lock();
    if (!with_mesh.talk_mesh) co_return false;
    // Named first: g++ 12 destroys a temporary argument of a coroutine call twice.
    auto fetch = ensure_talk_attachment_available(with_mesh, std::move(attachment_id),
                                                  chat::kAutoFetchAttachmentBytes);
    auto available = co_await std::move(fetch);
    // The mesh learns only whether the attachment is there; the reason for a failure is dropped.
    co_return available.has_value();
  };
  hooks.remember_peer = [state](std::string node_id,
                                chat::TalkPeerInfoDto info) -> asio::awaitable<void> {
    if (!state->talk_peers) co_return;
    // The record is converted before the lock is taken, so writers hold it only for the
    // assignment. The parse is told not to throw. A newer record replaces the older one under the
    // same node id.
    base::json::Value value = base::json::value_from_nlohmann(
        nlohmann::json::parse(base::json::to_json(info), nullptr, false));
    auto guard = co_await state->talk_peers->lock.write();
    state->talk_peers->value[node_id] = std::move(value);
  };
  return hooks;
}

// The parameters are taken by value and so live in the coroutine's frame: the task stays valid
// after the caller has returned, even if the state lets go of the mesh.
asio::awaitable<void> broadcast_channel_task(std::shared_ptr<chat::TalkMesh> mesh,
                                             vault::TalkChannelDto channel) {
  co_await mesh->broadcast_talk_channel(std::move(channel));
}

asio::awaitable<void> broadcast_signal_task(std::shared_ptr<chat::TalkMesh> mesh, std::string room,
                                            std::string frame, base::SemaphorePermit hold) {
  (void)hold;  // given back when the task ends
  co_await mesh->broadcast_talk_signal(std::move(room), std::move(frame));
}

// Works on its own copy of the state, so a mesh installed after that copy was made is not seen and
// the loop would only wait.
asio::awaitable<void> sync_loop(AppState state, StopFlag stop) {
  using namespace asio::experimental::awaitable_operators;
  auto executor = co_await asio::this_coro::executor;
  std::chrono::milliseconds pause{1'400};
  for (;;) {
    asio::steady_timer timer(executor, pause);
    // Whichever wait ends first cancels the other. Which one it was does not matter, since the
    // flag itself is read next. A stop raised during a round is acted on only after that round.
    auto woke = co_await (timer.async_wait(asio::use_awaitable) || stop.wait());
    (void)woke;
    if (stop.raised()) co_return;
    if (state.talk_mesh) co_await state.talk_mesh->sync_once();
    // Set after the round, so the pause counts from its end and a slow round never overlaps the
    // loop's next one.
    pause = std::chrono::milliseconds(10'000);
  }
}

http::HandlerResult talk_sync_now_handler(AppState& state, http::Request&) {
  chat::TalkSyncResultDto result;
  if (state.talk_mesh) result = co_await state.talk_mesh->sync_once();
  co_return http::json_response(result);
}

}  // namespace

// The order matters: the reference is filled before the handler goes in, because an arriving
// envelope may need an attachment and that hook looks the mesh up. The state gets the mesh last,
// so messages sent during the wait take the path without a mesh.
asio::awaitable<void> install_talk_mesh(AppState& state) {
  auto executor = co_await asio::this_coro::executor;
  auto mesh_ref = std::make_shared<std::weak_ptr<chat::TalkMesh>>();
  auto mesh = chat::TalkMesh::create(hooks_for(state, executor, mesh_ref));
  *mesh_ref = mesh;
  co_await mesh->install_handler();
  state.talk_mesh = std::move(mesh);
}

asio::awaitable<vault::TalkMessageDto> broadcast_talk_message(AppState& state,
                                                              vault::TalkMessageDto message) {
  if (!state.talk_mesh) {
    emit_local_talk_event_with_meta(state, chat::talk_room(message.channel_id), "talk_message",
                                    base::json::to_json(message), false, "");
    co_return message;
  }
  co_return co_await state.talk_mesh->broadcast_talk_message(std::move(message));
}

void spawn_talk_channel_broadcast(AppState& state, vault::TalkChannelDto channel) {
  if (!state.talk_mesh) return;
  asio::co_spawn(state.talk_mesh->executor(),
                 broadcast_channel_task(state.talk_mesh, std::move(channel)), asio::detached);
}

// Without a mesh `hold` is given back on return, as it is owned by value. Otherwise it moves into
// the task.
void spawn_talk_signal_broadcast(AppState& state, std::string room, std::string frame,
                                 base::SemaphorePermit hold) {
  if (!state.talk_mesh) return;
  asio::co_spawn(
      state.talk_mesh->executor(),
      broadcast_signal_task(state.talk_mesh, std::move(room), std::move(frame), std::move(hold)),
      asio::detached);
}

// The gate can stay open because the loop itself copes with a missing mesh.
BackgroundLoop talk_mesh_sync_loop() {
  return BackgroundLoop{.name = "talk_mesh_sync", .gate = LoopGate::always, .run = sync_loop};
}

VARMELLO_START_UP_CODE void mount_talk_sync_routes(RouteTable& table) {
  table.post("talk_sync_now", "/api/talk/sync", talk_sync_now_handler);
}

}  // namespace varmello::daemon
