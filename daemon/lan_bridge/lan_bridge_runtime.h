#pragma once
// The LAN bridge in this run of the service: its listener, the PIN and port in force, the
// sessions that a PIN login opened, the failed logins per client address and per bridge, and
// the file wall last built. One instance is shared by every copy of the service's state; every
// member but the settings changes' turn is behind one mutex held only for short in-memory work.
//
// A session is a random token of its own (never the service's API token), valid for
// `kSessionLifetime`; changing the PIN or turning the bridge off ends every session. PIN logins
// are limited per client address: after `kAttemptsPerWindow` failures within a minute the
// address is locked out, for a minute the first time and twice as long each time after. They are
// limited per bridge too, since one LAN host can speak from many addresses: after
// `kBridgeAttemptsPerWindow` failures from any addresses within `kBridgeAttemptWindow` every
// address is locked out for `kBridgeLockout`, twice as long at each further bridge-wide lock-out
// (at most `kLongestBridgeLockout`). Either lock-out ends by itself; new settings (a new PIN)
// clear both. The per-address count is an `http::FailureLockout` tracking at most
// `kTrackedLoginAddresses` addresses (the one failed longest ago is forgotten first).

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/async.h"
#include "daemon/http/failure_lockout.h"
#include "daemon/lan_bridge/lan_bridge_file_wall.h"

namespace varmello::daemon {

namespace http {
class Server;
}

inline constexpr std::chrono::hours kSessionLifetime{12};
inline constexpr int kAttemptsPerWindow = 5;
inline constexpr std::chrono::minutes kAttemptWindow{1};
inline constexpr std::chrono::minutes kLongestLockout{60};
inline constexpr std::size_t kTrackedLoginAddresses = 4096;
// At most 20 guesses of the million PINs per quarter of an hour, fewer after each lock-out.
inline constexpr int kBridgeAttemptsPerWindow = 20;
inline constexpr std::chrono::minutes kBridgeAttemptWindow{10};
inline constexpr std::chrono::minutes kBridgeLockout{15};
inline constexpr std::chrono::hours kLongestBridgeLockout{4};
// How long the file wall built for one request serves the next ones: the volume list asks every
// disk for its space, too slow to repeat for each small request of a folder's files, and a
// drive mounted or removed shows within seconds.
inline constexpr std::chrono::seconds kFileWallLifetime{3};

struct LanBridgeStatus {
  std::string pin;
  std::uint16_t port = 0;
  bool running = false;
};

class LanBridgeRuntime {
 public:
  using Clock = std::chrono::steady_clock;

  LanBridgeStatus status() const;

  // A new PIN and port; with `end_sessions` every session ends. Stops a running listener and
  // hands it back (the caller lets it finish its requests).
  std::shared_ptr<http::Server> reconfigure(std::string pin, std::uint16_t port, bool end_sessions);
  // Records a started listener; one still held is shut down. After close(), the listener given
  // is shut down at once instead.
  void set_running(std::shared_ptr<http::Server> server, std::uint16_t port);
  // The service stops: a running listener is shut down and handed back, and none starts after.
  std::shared_ptr<http::Server> close();

  // How long `client` must still wait before it may try a PIN (its own lock-out or the
  // bridge's); zero when it may now.
  Clock::duration lockout_left(const std::string& client, Clock::time_point now);
  // A failed PIN, counted for the address and for the bridge; returns the longer lock-out it
  // starts (zero when none).
  Clock::duration record_failure(const std::string& client, Clock::time_point now);
  void record_success(const std::string& client);

  // The file wall as last built, while younger than `kFileWallLifetime`; none when it must be
  // built again.
  std::shared_ptr<const BridgeFileWall> fresh_file_wall(Clock::time_point now) const;
  void keep_file_wall(std::shared_ptr<const BridgeFileWall> wall, Clock::time_point now);

  // A new session token (64 hex digits).
  std::string open_session(Clock::time_point now);
  bool session_valid(std::string_view token, Clock::time_point now);
  std::size_t session_count() const;

  // One permit, held by a settings change from its read of the settings file to its last
  // write, the listener's stop and start included: a change never starts from settings another
  // one is still changing, nor writes back settings read before another one ended. (The
  // semaphore under `base::AsyncMutex`, whose count of waiters shows a change waiting its turn.)
  base::AsyncSemaphore& settings_changes() { return settings_changes_; }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<http::Server> server_;
  std::string pin_;
  std::uint16_t port_ = 0;
  bool running_ = false;
  bool closed_ = false;
  std::map<std::string, Clock::time_point, std::less<>> sessions_;
  http::FailureLockout address_lockouts_{{.failures_per_window = kAttemptsPerWindow,
                                          .window = kAttemptWindow,
                                          .first_lockout = kAttemptWindow,
                                          .longest_lockout = kLongestLockout,
                                          .max_clients = kTrackedLoginAddresses}};
  // The bridge-wide count: the times of the failures within the window, oldest first.
  std::deque<Clock::time_point> bridge_failures_;
  Clock::time_point bridge_locked_until_{};
  int bridge_lockouts_ = 0;
  std::shared_ptr<const BridgeFileWall> file_wall_;
  Clock::time_point file_wall_built_{};
  base::AsyncSemaphore settings_changes_{1};
};

}  // namespace varmello::daemon
