#include "sync/engine/engine.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <mutex>
#include <optional>
#include <random>
#include <system_error>

#include "base/blocking.h"
#include "base/strand_spawn.h"
#include "base/syscall.h"
#include "base/text.h"
#include "net/endpoint.h"
#include "net/file_watcher.h"
#include "sync/config/folder_permissions.h"
#include "sync/config/peer_store.h"
#include "sync/config/settings_dir.h"
#include "sync/config/sync_key.h"
#include "sync/engine/ignore_rules.h"
#include "sync/engine/memory_release.h"
#include "sync/engine/network_thread.h"
#include "sync/engine/node_context.h"
#include "sync/engine/reconcile.h"
#include "sync/engine/session.h"
#include "sync/engine/sync_folder_wall.h"
#include "sync/engine/work_count.h"

namespace varmello::sync {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace asio::experimental::awaitable_operators;
using SteadyClock = std::chrono::steady_clock;
using WallClock = std::chrono::system_clock;

// Folder-change signals from the watcher's thread: at most 8 queued, more are dropped.
class ChangeSignals {
 public:
  void try_send() {
    {
      std::lock_guard lock(mutex_);
      if (pending_ >= 8) return;
      ++pending_;
    }
    notify_.notify_all();
  }
  bool has_pending() const {
    std::lock_guard lock(mutex_);
    return pending_ > 0;
  }
  void take_all() {
    std::lock_guard lock(mutex_);
    pending_ = 0;
  }
  std::uint64_t epoch() const { return notify_.epoch(); }
  asio::awaitable<void> changed(std::uint64_t seen) { return notify_.wait(seen); }

 private:
  mutable std::mutex mutex_;
  int pending_ = 0;
  base::Notify notify_;
};

// The paths of a report relative to the sync folder, as the scan writes them; nothing when one
// lies outside it, is the folder itself or is no text (a scan then walks the folder).
std::optional<std::vector<std::string>> reported_paths(const fs::path& sync_dir,
                                                       const net::WatchEvent& report) {
  std::vector<std::string> paths;
  for (const auto& path : report.paths) {
    fs::path relative = path.lexically_relative(sync_dir);
    if (relative.empty() || *relative.begin() == ".." || relative == ".") return std::nullopt;
    std::string text = relative.native();
    if (!base::is_valid_utf8(text)) return std::nullopt;
    paths.push_back(std::move(text));
  }
  return paths;
}

// One watcher report: the next scan looks at the paths it names, and a change of a path the
// engine synchronises raises one signal. The engine's own writes, and the node markers the
// service rewrites every minute or two, raise none: the next round's scan takes them along.
void on_watch_report(NodeCtx& node, const fs::path& sync_dir, ChangeSignals& signals,
                     base::Result<net::WatchEvent> report) {
  if (report && report->kind == net::WatchEventKind::access) return;
  node.note_folder_event();
  if (!report) {
    // A folder the watcher could not watch (no watch left, no access) or a watcher that
    // stopped: its changes go unreported, so no scan may be given again on the strength of
    // the watch; every round and session walks the folder from now on.
    node.set_folder_watched(false);
    return;
  }
  std::optional<std::vector<std::string>> paths;
  if (report->kind != net::WatchEventKind::rescan) paths = reported_paths(sync_dir, *report);
  if (paths) {
    node.note_changed_paths(*paths);
  } else {
    node.note_unnamed_change();
  }
  if (node.is_watch_suppressed()) return;
  if (!paths) {
    signals.try_send();
    return;
  }
  IgnoreRules rules = IgnoreRules::load(sync_dir);
  for (const auto& text : *paths) {
    if (rules.matches(text) || is_node_marker_path(text)) continue;
    signals.try_send();
    return;
  }
}

// `walk`: the walk that follows the user's "sync now" round, once that round has ended.
enum class Source { command, change, tick, walk };

// Waits until a command or a change signal is queued, the round `round_to_end` (when given) has
// ended, the owner aborts or `deadline` comes; takes nothing. Runs on a strand of its own (it
// races waits against a timer).
asio::awaitable<void> wait_for_any(CommandQueue& commands, ChangeSignals& signals,
                                   EngineAbort& abort, std::shared_ptr<WorkCount> round_to_end,
                                   SteadyClock::time_point deadline) {
  std::uint64_t command_epoch = commands.epoch(), signal_epoch = signals.epoch();
  std::uint64_t abort_epoch = abort.epoch();
  base::Notify never;
  base::Notify& round_ended = round_to_end ? round_to_end->changed() : never;
  std::uint64_t round_epoch = round_ended.epoch();
  if (commands.has_pending() || commands.closed() || signals.has_pending() || abort.raised() ||
      (round_to_end && round_to_end->active() == 0))
    co_return;
  asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
  co_await (commands.changed(command_epoch) || signals.changed(signal_epoch) ||
            abort.wait(abort_epoch) || round_ended.wait(round_epoch) ||
            timer.async_wait(asio::use_awaitable));
}

// Waits until a command is queued (or the queue closes), the owner aborts or `deadline` comes;
// takes nothing. A command asked for while a change burst settles is served at once: the round
// it runs scans the folder, so the burst needs no round of its own.
asio::awaitable<void> wait_for_command(CommandQueue& commands, EngineAbort& abort,
                                       SteadyClock::time_point deadline) {
  std::uint64_t command_epoch = commands.epoch(), abort_epoch = abort.epoch();
  if (commands.has_pending() || commands.closed() || abort.raised()) co_return;
  asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
  co_await (commands.changed(command_epoch) || abort.wait(abort_epoch) ||
            timer.async_wait(asio::use_awaitable));
}

// Waits until the rounds under way have no work the loop must wait for (their reconciliation,
// their answered sessions), or the owner aborts. Runs on a strand of its own.
asio::awaitable<void> wait_for_round_work(std::shared_ptr<WorkCount> work, EngineAbort& abort) {
  for (;;) {
    std::uint64_t work_epoch = work->changed().epoch(), abort_epoch = abort.epoch();
    if (work->active() == 0 || abort.raised()) co_return;
    co_await (work->changed().wait(work_epoch) || abort.wait(abort_epoch));
  }
}

// One round, run beside the engine's loop: dials that wait for an answer may outlive the work
// the loop waits for. `rounds` counts it until it ends, and `whole` (when given) this round
// alone; the memory its sessions freed goes back to the system once no session runs.
asio::awaitable<void> background_round(net::Endpoint endpoint, std::shared_ptr<NodeCtx> node,
                                       StatusWatch status, SessionOptions options,
                                       WorkCount::Held started,
                                       [[maybe_unused]] WorkCount::Held counted,
                                       [[maybe_unused]] std::optional<WorkCount::Held> whole,
                                       std::shared_ptr<SessionMemory> memory) {
  auto held = memory->hold();
  co_await run_sync_round(endpoint, *node, std::move(status), std::move(options),
                          std::move(started));
}

// Closes the endpoint as soon as the owner aborts the engine: every session then fails at its
// next step, so the round under way ends within moments. Ends with the engine (`done`).
asio::awaitable<void> close_on_abort(net::Endpoint endpoint, std::shared_ptr<EngineAbort> abort,
                                     std::shared_ptr<std::atomic<bool>> done) {
  for (;;) {
    auto seen = abort->epoch();
    if (done->load(std::memory_order_acquire)) co_return;
    if (abort->raised()) {
      co_await endpoint.close();
      co_return;
    }
    co_await abort->wait(seen);
  }
}

// One accepted session; the memory it freed goes back to the system once no session runs.
asio::awaitable<void> accepted_session(std::shared_ptr<NodeCtx> node, net::Connection connection,
                                       StatusWatch status, SessionOptions options,
                                       std::shared_ptr<SessionMemory> memory) {
  auto held = memory->hold();
  co_await run_acceptor(std::move(node), std::move(connection), std::move(status),
                        std::move(options));
}

asio::awaitable<void> accept_loop(net::Endpoint endpoint, std::shared_ptr<NodeCtx> node,
                                  StatusWatch status, SessionOptions options,
                                  std::shared_ptr<SessionMemory> memory) {
  auto executor = co_await asio::this_coro::executor;
  while (true) {
    auto incoming = co_await endpoint.accept();
    if (!incoming) co_return;  // the endpoint is closing
    asio::co_spawn(executor, accepted_session(node, std::move(*incoming), status, options, memory),
                   asio::detached);
  }
}

// Ends the watch of the abort flag with the engine, however the engine ends.
struct EndAbortWatch {
  std::shared_ptr<EngineAbort> abort;
  std::shared_ptr<std::atomic<bool>> stopped;
  ~EndAbortWatch() {
    stopped->store(true, std::memory_order_release);
    abort->wake_waiters();
  }
};

base::Error with_cause(std::string message, base::Error cause) {
  return base::Error(cause.kind(), std::move(message)).with_cause(std::move(cause));
}

asio::awaitable<base::Result<void>> run_engine_here(Config config,
                                                    std::shared_ptr<CommandQueue> commands,
                                                    StatusWatch status,
                                                    std::shared_ptr<DashboardHandle> dashboard,
                                                    EngineServices services);

}  // namespace

void EngineAbort::raise() {
  raised_.store(true, std::memory_order_release);
  notify_.notify_all();
}

bool woke_from_sleep(WallClock::duration wall_elapsed, SteadyClock::duration monotonic_elapsed,
                     std::chrono::seconds threshold) {
  if (wall_elapsed <= monotonic_elapsed) return false;
  return wall_elapsed - monotonic_elapsed > threshold;
}

asio::awaitable<base::Result<void>> run_engine(Config config,
                                               std::shared_ptr<CommandQueue> commands,
                                               StatusWatch status,
                                               std::shared_ptr<DashboardHandle> dashboard,
                                               EngineServices services) {
  if (!services.network_thread) {
    co_return co_await run_engine_here(std::move(config), std::move(commands), std::move(status),
                                       std::move(dashboard), std::move(services));
  }
  // The network thread ends after the engine, whose orderly stop closes the endpoint.
  auto network = std::make_unique<NetworkThread>();
  services.bind.bind = network->bind_here(std::move(services.bind.bind));
  auto result = co_await run_engine_here(std::move(config), std::move(commands), std::move(status),
                                         std::move(dashboard), std::move(services));
  co_await network->stop();
  co_return result;
}

namespace {

asio::awaitable<base::Result<void>> run_engine_here(Config config,
                                                    std::shared_ptr<CommandQueue> commands,
                                                    StatusWatch status,
                                                    std::shared_ptr<DashboardHandle> dashboard,
                                                    EngineServices services) {
  // 1. The folder, the keys and the files. A sync folder that reaches the service's own files
  // would hand them to every peer: the engine does not start on it.
  std::vector<fs::path> walled = services.own_folders;
  walled.push_back(services.settings_dir);
  if (auto wall = check_sync_folder_wall(config.sync_dir, walled); !wall) {
    co_return std::unexpected(wall.error());
  }
  NodePaths paths = NodePaths::in(services.settings_dir);
  if (!base::sys::lstat(config.sync_dir)) {
    // Gone while its state records files (a drive that is not mounted): not made again, so that
    // the first scan cannot take every file for deleted.
    if (auto recorded = SyncState::load(paths.state)) {
      if (auto missing = refuse_missing_sync_folder(config.sync_dir, *recorded); !missing) {
        co_return std::unexpected(missing.error());
      }
    }
  }
  std::error_code made;
  fs::create_directories(config.sync_dir, made);
  if (made) {
    co_return with_cause("Failed to create sync dir " + config.sync_dir.native(),
                         base::Error::io(made.message()));
  }
  auto secret = config.load_or_create_device_secret_in(services.settings_dir);
  if (!secret) co_return std::unexpected(secret.error());
  RoomAuthKey room_key = derive_room_auth_key(config.normalized_key);
  // The folder rules decide what each peer may see. A rules file that is there but does not read
  // would leave the engine with no rules, every folder shared with every peer, the local-only
  // ones included: the engine does not start until the file reads again.
  if (auto rules = FolderPermissions::load(paths.permissions); !rules) {
    co_return std::unexpected(rules.error());
  }

  // 2. The endpoint, in the network mode (the binding adds the local-network lookup).
  std::vector<std::string> alpns = {std::string(kSyncAlpn)};
  std::optional<fs::path> no_profile_fallback;
  auto bound = co_await bind_sovereign_endpoint(std::move(*secret), alpns, config.network_mode,
                                                config.custom_relay_url, services.env,
                                                no_profile_fallback, services.bind);
  if (!bound) co_return std::unexpected(bound.error());
  net::Endpoint endpoint = std::move(*bound);
  // The dashboard reports the relay's state from the endpoint itself while the engine runs.
  RelaySlot::Lease relay_lease(dashboard ? dashboard->relay : nullptr, endpoint);
  std::string own_id = endpoint.node_id().to_string();

  auto store = PeerStore::load_from_path(paths.peers, config, own_id);
  if (!store) co_return std::unexpected(store.error());
  std::size_t known = store->peers().size();
  auto node =
      std::make_shared<NodeCtx>(config, own_id, paths, room_key, std::move(*store), dashboard);
  ScanHooks scan = services.scan;
  scan.stopped = [abort = services.abort, also = std::move(scan.stopped)] {
    return abort->raised() || (also && also());
  };
  node->set_scan_hooks(std::move(scan));

  // 3. The watcher of the sync folder, before the first scan: a scan made while the folder is
  // watched is reused by the first round and session when nothing changed since.
  auto signals = std::make_shared<ChangeSignals>();
  fs::path sync_dir = config.sync_dir;
  auto callback = [node, sync_dir, signals](base::Result<net::WatchEvent> report) {
    on_watch_report(*node, sync_dir, *signals, std::move(report));
  };
  // Reads are not changes: the serving side opening every file must not wake the watcher.
  net::WatcherOptions watch_options;
  watch_options.report_access = false;
  auto watcher = net::FileWatcher::create(callback, watch_options);
  if (!watcher) {
    co_await endpoint.close();
    co_return with_cause("Failed to start filesystem watcher", watcher.error());
  }
  // Marked watched before the watch is placed: a report of a folder it could not watch, which
  // the watcher's thread may deliver at once, must be the last word.
  node->set_folder_watched(true);
  if (auto watched = (*watcher)->watch_recursive(sync_dir); !watched) {
    node->set_folder_watched(false);
    co_await endpoint.close();
    co_return with_cause("Failed to watch " + sync_dir.native(), watched.error());
  }

  // 4. The first scan.
  {
    auto lock = co_await node->session_lock().lock();
    (void)co_await node->reconcile();
  }
  release_free_memory();  // what the scan of a large folder freed

  EngineStatus connecting;
  connecting.endpoint_id = own_id;
  connecting.known_peers = known;
  connecting.state_label = "Csatlakozás a hálózathoz…";
  status.replace(connecting);
  (void)co_await endpoint.wait_online(services.online_wait);
  EngineStatus online = connecting;
  online.state_label = "Online — várakozás társgépre";
  status.replace(online);

  auto executor = co_await asio::this_coro::executor;
  auto memory = std::make_shared<SessionMemory>();
  asio::co_spawn(executor, accept_loop(endpoint, node, status, services.session, memory),
                 asio::detached);
  std::shared_ptr<EngineAbort> abort = services.abort;
  auto stopped = std::make_shared<std::atomic<bool>>(false);
  asio::co_spawn(executor, close_on_abort(endpoint, abort, stopped), asio::detached);
  EndAbortWatch end_abort_watch{abort, stopped};

  // 5. The main loop: commands, change bursts and ticks, each answered by one round.
  // An interval longer than a year is a year: a larger count would overflow the clock's
  // nanoseconds, turn the period negative and make every turn of the loop a round.
  constexpr std::uint64_t kLongestPeriodSecs = 365ull * 24 * 3600;
  const auto period = std::chrono::seconds(
      std::clamp<std::uint64_t>(config.sync_interval_secs, 1, kLongestPeriodSecs));
  const SteadyClock::time_point started = SteadyClock::now();
  SteadyClock::time_point next_tick = started;  // the first tick is due at once
  bool paused = false;
  WallClock::time_point last_wall = WallClock::now();
  SteadyClock::time_point last_monotonic = SteadyClock::now();
  std::mt19937 random(std::random_device{}());

  auto observe = [&services](EngineEvent event) {
    if (services.observe) services.observe(event);
  };
  // A round runs beside the loop; the loop waits for its work (see NodeCtx::round_work) before
  // it takes its next source, but not for dials that have no answer yet.
  auto rounds = WorkCount::create();
  // The rounds of the timer and the watcher leave out the peers this machine is in step with;
  // the rounds the user asks for ("sync now", the end of a pause) reach every peer.
  enum class RoundReach { every_peer, peers_not_in_step };
  auto run_round = [&](RoundReach reach = RoundReach::every_peer,
                       std::shared_ptr<WorkCount> whole = nullptr) -> asio::awaitable<void> {
    observe(EngineEvent::round_started);
    SessionOptions options = services.session;
    options.skip_peers_in_step = reach == RoundReach::peers_not_in_step;
    std::optional<WorkCount::Held> whole_round;
    if (whole) whole_round.emplace(WorkCount::hold(whole));
    asio::co_spawn(executor,
                   background_round(endpoint, node, status, std::move(options),
                                    WorkCount::hold(node->round_work()), WorkCount::hold(rounds),
                                    std::move(whole_round), memory),
                   asio::detached);
    auto strand = asio::make_strand(executor);
    co_await base::co_spawn_on(strand, wait_for_round_work(node->round_work(), *abort));
    last_wall = WallClock::now();
    last_monotonic = SteadyClock::now();
  };

  // The walk that follows the user's "sync now": due once that round has ended, dials included,
  // since the walk holds the session lock its sessions take after their dial.
  struct PendingWalk {
    std::uint64_t walks_seen = 0;
    std::shared_ptr<WorkCount> round;
  };
  std::optional<PendingWalk> pending_walk;

  while (!abort->raised()) {
    // A command (the user's "sync now", a pause, the stop) comes before changes and ticks: the
    // round it asks for scans the folder anyway.
    std::vector<Source> ready;
    if (commands->has_pending() || commands->closed()) {
      ready.push_back(Source::command);
    } else {
      if (signals->has_pending()) ready.push_back(Source::change);
      if (SteadyClock::now() >= next_tick) ready.push_back(Source::tick);
      if (pending_walk && pending_walk->round->active() == 0) ready.push_back(Source::walk);
    }
    if (ready.empty()) {
      auto strand = asio::make_strand(executor);
      auto waiting = wait_for_any(*commands, *signals, *abort,
                                  pending_walk ? pending_walk->round : nullptr, next_tick);
      co_await base::co_spawn_on(strand, std::move(waiting));
      continue;
    }
    // No fixed priority between a change and a tick.
    Source source = ready[std::uniform_int_distribution<std::size_t>(0, ready.size() - 1)(random)];

    if (source == Source::command) {
      auto command = commands->try_receive();
      if (!command || *command == EngineCommand::shutdown) break;  // closed, or told to stop
      if (*command == EngineCommand::sync_now) {
        // The user's "sync now": a round with what the watcher reported goes out at once, without
        // waiting for a walk of the whole folder; once it has ended the folder is walked, since a
        // file saved a moment before may not have been reported yet (or never will be, written
        // through a link from outside), and what that walk finds goes out in a round of its own.
        // A walk still pending from an earlier "sync now" is the later one's. What was saved
        // before the user asked is in the kernel's queue of reports by now: the watcher hands it
        // over first, or a busy machine's late report would leave the save to that walk, which
        // waits for the round's dials, however long a silent peer keeps one waiting.
        if (!paused) {
          net::FileWatcher& watching = **watcher;
          co_await base::blocking([&watching] {
            watching.flush();
            return true;
          });
          PendingWalk walk{node->walks_begun(), WorkCount::create()};
          co_await run_round(RoundReach::every_peer, walk.round);
          pending_walk = std::move(walk);
        }
      } else {
        paused = !paused;
        bool now_paused = paused;
        status.modify([now_paused](EngineStatus& s) {
          s.paused = now_paused;
          s.state_label = now_paused ? "Szüneteltetve" : "Online — szinkronizálás…";
        });
        if (!paused) co_await run_round();
      }
    } else if (source == Source::walk) {
      const std::uint64_t seen = pending_walk->walks_seen;
      pending_walk.reset();
      if (!paused && co_await node->walk_unless_walked_since(seen)) co_await run_round();
    } else if (source == Source::change) {
      // The burst settles, then counts as one change; a command queued meanwhile ends the
      // settling and is served next, its round (if any) taking the burst along.
      observe(EngineEvent::settle_started);
      auto strand = asio::make_strand(executor);
      auto settling = wait_for_command(*commands, *abort, SteadyClock::now() + services.settle);
      co_await base::co_spawn_on(strand, std::move(settling));
      signals->take_all();
      if (commands->has_pending() || commands->closed() || abort->raised()) {
        observe(EngineEvent::settle_cut_short);
        continue;
      }
      if (!paused) co_await run_round(RoundReach::peers_not_in_step);
    } else {
      // Missed ticks are skipped; the next one keeps the timer's phase.
      auto now = SteadyClock::now();
      next_tick = started + period * ((now - started) / period + 1);
      auto wall_now = WallClock::now();
      bool woke =
          woke_from_sleep(wall_now - last_wall, now - last_monotonic, services.wake_threshold);
      last_wall = wall_now;
      last_monotonic = now;
      if (woke) {
        append_log_line("Rendszer ébredés észlelve — hálózat és P2P újracsatlakozás…",
                        services.env);
        (void)co_await endpoint.wait_online(std::chrono::seconds(5));
      }
      // After a sleep the peers may have changed while this machine could not hear them.
      if (!paused)
        co_await run_round(woke ? RoundReach::every_peer : RoundReach::peers_not_in_step);
    }
  }

  // 6. The orderly stop. The dials still waiting for an answer end, and with them the rounds
  // they belong to.
  node->set_folder_watched(false);
  watcher->reset();
  node->stop_dials();
  co_await endpoint.close();
  co_await rounds->until_idle();
  {
    auto lock = co_await node->session_lock().lock();
    co_await node->save_unsaved_state();
  }
  co_return base::ok();
}

}  // namespace

}  // namespace varmello::sync
