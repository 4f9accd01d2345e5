#include "sync/lan/beacon_sender.h"

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "base/blocking.h"
#include "base/clock.h"
#include "sync/lan/beacon_addresses.h"
#include "sync/lan/identity_tags.h"

namespace varmello::sync {

namespace asio = boost::asio;

LanBeaconPacket fill_beacon(const LanIdentity& identity, std::uint16_t endpoint_port,
                            std::vector<std::string> lan_ips, std::uint64_t now_ms) {
  LanBeaconPacket beacon;
  beacon.v = 2;
  beacon.node_id = identity.node_id;
  beacon.device_name = identity.device_name;
  beacon.os = identity.os;
  beacon.display_count = identity.display_count;
  beacon.endpoint_port = endpoint_port;
  beacon.lan_ips = std::move(lan_ips);
  std::uint64_t bucket = minute_bucket(now_ms);
  beacon.account_tag = lan_discovery_account_tag(identity.account_secret, identity.node_id, bucket);
  beacon.sync_key_tag = lan_discovery_sync_tag(identity.sync_key_hash, identity.node_id, bucket);
  beacon.user_name = identity.user_name;
  beacon.quendrial_verified = identity.verified;
  beacon.share_code_hashes = live_share_hints(identity, now_ms);
  return beacon;
}

namespace {

struct PreparedBeacon {
  std::string datagram;
  std::vector<net::SocketAddress> destinations;
};

// The blocking part of a cycle, on the blocking pool: the share hints (Argon2id, tens of
// milliseconds for a grant not announced before). The route probes stay on the caller's thread
// (they are quick, and they must see the network of the thread that sends).
struct PrepareBeacon {
  LanIdentity identity;
  std::uint16_t endpoint_port = 0;
  std::vector<std::string> lan_ips;
  std::uint16_t port = kLanBeaconPort;
  LimitedBroadcast limited = LimitedBroadcast::send;

  PreparedBeacon operator()() const {
    PreparedBeacon prepared;
    prepared.datagram =
        encode_beacon(fill_beacon(identity, endpoint_port, lan_ips, base::unix_ms()));
    prepared.destinations = beacon_destinations(lan_ips, port, limited);
    return prepared;
  }
};

}  // namespace

struct BeaconSender::State {
  State(asio::any_io_executor executor, BeaconSources sources, BeaconSenderOptions options)
      : strand(asio::make_strand(executor)),
        timer(strand),
        socket(strand),
        sources(std::move(sources)),
        options(std::move(options)) {}

  // Sends one prepared beacon to each of its destinations.
  void send(const PreparedBeacon& beacon) {
    for (const auto& destination : beacon.destinations) {
      if (stopped.load()) return;
      auto bytes = destination.address_bytes();
      asio::ip::udp::endpoint target(asio::ip::address_v4({bytes[0], bytes[1], bytes[2], bytes[3]}),
                                     destination.port());
      boost::system::error_code ignored;  // one failed destination does not stop the others
      socket.send_to(asio::buffer(beacon.datagram), target, 0, ignored);
    }
    cycles.fetch_add(1);
  }

  asio::strand<asio::any_io_executor> strand;
  asio::steady_timer timer;
  asio::ip::udp::socket socket;
  bool socket_bound = false;
  std::atomic<bool> stopped{false};
  bool woken_early = false;  // touched on the strand only
  std::atomic<std::uint64_t> cycles{0};
  BeaconSources sources;
  BeaconSenderOptions options;
};

namespace {

// A plain function, so that the task's captures are built outside the coroutine's body.
asio::awaitable<PreparedBeacon> prepare(BeaconSender::State& state, LanIdentity identity) {
  std::vector<net::SocketAddress> bound;
  if (state.sources.bound_addresses) bound = state.sources.bound_addresses();
  std::vector<std::string> detected =
      state.options.detect_addresses ? state.options.detect_addresses() : detect_local_lan_ipv4s();
  PrepareBeacon task;
  task.identity = std::move(identity);
  task.endpoint_port = beacon_endpoint_port(bound);
  task.lan_ips = beacon_lan_ips(std::move(detected), bound);
  task.port = state.options.port;
  task.limited = state.options.limited_broadcast;
  return base::blocking(std::move(task));
}

asio::awaitable<void> run_sender(std::shared_ptr<BeaconSender::State> state) {
  using Clock = std::chrono::steady_clock;
  auto next = Clock::now();
  auto last_cycle = next;
  while (!state->stopped.load()) {
    if (Clock::now() >= next) {
      if (state->socket_bound && state->sources.identity) {
        // The node's identity lock may make this wait; the beacon is built after it.
        std::optional<LanIdentity> identity = co_await state->sources.identity();
        if (identity && !state->stopped.load()) {
          PreparedBeacon prepared = co_await prepare(*state, std::move(*identity));
          state->send(prepared);
        }
      }
      last_cycle = Clock::now();
      // Missed ticks are not made up one by one: a late cycle runs at once, and the period
      // is counted from it.
      next = last_cycle + state->options.period;
    }
    state->timer.expires_at(next);
    boost::system::error_code error;
    co_await state->timer.async_wait(asio::redirect_error(asio::use_awaitable, error));
    if (state->woken_early) {
      state->woken_early = false;
      next = std::min(next, std::max(last_cycle + state->options.shortest_gap, Clock::now()));
    }
  }
  boost::system::error_code ignored;
  state->socket.close(ignored);
}

}  // namespace

std::unique_ptr<BeaconSender> BeaconSender::start(asio::any_io_executor executor,
                                                  BeaconSources sources,
                                                  BeaconSenderOptions options) {
  std::unique_ptr<BeaconSender> sender(new BeaconSender());
  sender->state_ = std::make_shared<State>(executor, std::move(sources), std::move(options));
  auto& state = *sender->state_;
  boost::system::error_code error;
  state.socket.open(asio::ip::udp::v4(), error);
  if (!error) state.socket.bind({asio::ip::address_v4::any(), 0}, error);
  if (!error) {
    boost::system::error_code ignored;  // without broadcast the per-address sends still go
    state.socket.set_option(asio::socket_base::broadcast(true), ignored);
    state.socket.non_blocking(true, ignored);
    state.socket_bound = true;
  }
  asio::co_spawn(state.strand, run_sender(sender->state_), asio::detached);
  return sender;
}

void BeaconSender::send_soon() {
  if (!state_ || state_->stopped.load()) return;
  asio::post(state_->strand, [state = state_] {
    state->woken_early = true;
    state->timer.cancel();
  });
}

void BeaconSender::stop() {
  if (!state_ || state_->stopped.exchange(true)) return;
  asio::post(state_->strand, [state = state_] { state->timer.cancel(); });
}

BeaconSender::~BeaconSender() { stop(); }

std::uint64_t BeaconSender::cycles() const { return state_ ? state_->cycles.load() : 0; }

}  // namespace varmello::sync
