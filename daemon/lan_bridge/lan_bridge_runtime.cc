/*
 * Holds the LAN bridge's changing state and guards it with one mutex, so the PIN, listener,
 * sessions and lock-outs change together. Listeners come in through set_running and leave through
 * reconfigure or close, which take the pointer out under the lock and shut the server down after
 * releasing it. record_failure sets the waits that lockout_left reports, and reconfigure wipes
 * them. Callers pass the time in, so expiry is judged against their value and not a clock read
 * here.
 */
#include "daemon/lan_bridge/lan_bridge_runtime.h"

#include <algorithm>

#include "base/encoding.h"
#include "crypto/hmac.h"
#include "crypto/random.h"
#include "daemon/http/server.h"

namespace varmello::daemon {

LanBridgeStatus LanBridgeRuntime::status() const {
  std::lock_guard lock(mutex_);
  return LanBridgeStatus{.pin = pin_, .port = port_, .running = running_};
}

std::shared_ptr<http::Server> LanBridgeRuntime::reconfigure(std::string pin, std::uint16_t port,
                                                            bool end_sessions) {
  std::shared_ptr<http::Server> stopped;
  {
    std::lock_guard lock(mutex_);
    stopped = std::move(server_);
    running_ = false;
    port_ = port;
    pin_ = std::move(pin);
    if (end_sessions) sessions_.clear();
    address_lockouts_.clear();
    bridge_failures_.clear();
    bridge_locked_until_ = {};
    bridge_lockouts_ = 0;
  }
  // Runs after the lock is released, so a slow shutdown does not hold up status or session checks.
  // The move left server_ null, so a second call finds nothing to stop.
  if (stopped) stopped->shutdown();
  return stopped;
}

void LanBridgeRuntime::set_running(std::shared_ptr<http::Server> server, std::uint16_t port) {
  std::shared_ptr<http::Server> replaced;
  {
    std::lock_guard lock(mutex_);
    if (closed_) {
      replaced = std::move(server);  // started while the service stopped
    } else {
      replaced = std::exchange(server_, std::move(server));
      running_ = true;
      port_ = port;
    }
  }
  if (replaced) replaced->shutdown();
}

std::shared_ptr<http::Server> LanBridgeRuntime::close() {
  std::shared_ptr<http::Server> stopped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    running_ = false;
    stopped = std::move(server_);
  }
  if (stopped) stopped->shutdown();
  return stopped;
}

LanBridgeRuntime::Clock::duration LanBridgeRuntime::lockout_left(const std::string& client,
                                                                 Clock::time_point now) {
  std::lock_guard lock(mutex_);
  const Clock::duration bridge_left =
      bridge_locked_until_ <= now ? Clock::duration::zero() : bridge_locked_until_ - now;
  return std::max<Clock::duration>(bridge_left,
                                   address_lockouts_.lockout_left(client, now.time_since_epoch()));
}

LanBridgeRuntime::Clock::duration LanBridgeRuntime::record_failure(const std::string& client,
                                                                   Clock::time_point now) {
  std::lock_guard lock(mutex_);
  Clock::duration started = address_lockouts_.record_failure(client, now.time_since_epoch());

  // The bridge-wide budget, over a sliding window.
  while (!bridge_failures_.empty() && now - bridge_failures_.front() >= kBridgeAttemptWindow) {
    bridge_failures_.pop_front();
  }
  bridge_failures_.push_back(now);
  if (static_cast<int>(bridge_failures_.size()) >= kBridgeAttemptsPerWindow) {
    // The failures that caused this lock-out do not count towards the next, which takes 20 new
    // ones.
    bridge_failures_.clear();
    // Successive lock-outs last 15, 30, 60, 120 and 240 minutes, then stay at the four-hour cap.
    // Holding the exponent at 6 bounds the shift however many follow: 15 * 64 is 960 minutes,
    // which the cap cuts to 240.
    const int doublings = std::min(bridge_lockouts_++, 6);
    const Clock::duration lockout =
        std::min<Clock::duration>(kBridgeLockout * (1 << doublings), kLongestBridgeLockout);
    bridge_locked_until_ = now + lockout;
    started = std::max(started, lockout);
  }
  return started;
}

void LanBridgeRuntime::record_success(const std::string& client) {
  std::lock_guard lock(mutex_);
  // Only this address's count goes; bridge_failures_ stays, so a correct PIN does not refill the
  // bridge-wide budget.
  address_lockouts_.forget(client);
}

std::shared_ptr<const BridgeFileWall> LanBridgeRuntime::fresh_file_wall(
    Clock::time_point now) const {
  std::lock_guard lock(mutex_);
  // A wall exactly three seconds old is already stale. A caller whose time was taken before
  // another thread stored the wall gets null too.
  if (!file_wall_ || now < file_wall_built_ || now - file_wall_built_ >= kFileWallLifetime) {
    return nullptr;
  }
  return file_wall_;
}

void LanBridgeRuntime::keep_file_wall(std::shared_ptr<const BridgeFileWall> wall,
                                      Clock::time_point now) {
  std::lock_guard lock(mutex_);
  file_wall_ = std::move(wall);
  file_wall_built_ = now;
}

std::string LanBridgeRuntime::open_session(Clock::time_point now) {
  std::string token = base::hex_encode(crypto::random_array<32>());
  std::lock_guard lock(mutex_);
  // Apart from reconfigure's clear, expired sessions are dropped only here, so session_count may
  // still include some.
  std::erase_if(sessions_, [&](const auto& session) { return session.second <= now; });
  sessions_.emplace(token, now + kSessionLifetime);
  return token;
}

bool LanBridgeRuntime::session_valid(std::string_view token, Clock::time_point now) {
  if (token.size() != 64) return false;
  std::lock_guard lock(mutex_);
  // Every live session is compared in full, so the time taken does not tell how much of a
  // guess was right.
  bool found = false;
  for (const auto& [stored, expires] : sessions_) {
    const bool same = crypto::constant_time_equal(
        {reinterpret_cast<const std::uint8_t*>(stored.data()), stored.size()},
        {reinterpret_cast<const std::uint8_t*>(token.data()), token.size()});
    found = found || (same && expires > now);
  }
  return found;
}

std::size_t LanBridgeRuntime::session_count() const {
  std::lock_guard lock(mutex_);
  return sessions_.size();
}

}  // namespace varmello::daemon
