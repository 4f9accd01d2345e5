#include "net/quic_relay_internal.h"

#include <netdb.h>
#include <sys/socket.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstring>

#include "base/blocking.h"
#include "base/log.h"
#include "net/egress_gate.h"
#include "net/relay_url.h"

namespace varmello::net::detail {

namespace asio = boost::asio;
using namespace boost::asio::experimental::awaitable_operators;
using base::Error;
using base::Result;

namespace {

constexpr std::chrono::seconds kFirstRetry{2};
constexpr std::chrono::seconds kLongestRetry{60};
// How long a new allocation waits for the release of the one it replaces.
constexpr std::chrono::seconds kReleaseWait{5};
// How long, and how often, an Allocate the server refuses because it still holds an allocation
// from our socket (released, not yet deleted) is asked again before it counts as a failure.
constexpr std::chrono::seconds kHeldAllocationWait{10};
constexpr std::chrono::milliseconds kHeldAllocationRetry{250};

// The relay host's addresses (a literal IP, or what the resolver gives).
Result<std::vector<SocketAddress>> resolve_relay(const RelayServer& server) {
  if (auto literal = SocketAddress::from_ip(server.host, server.port)) {
    return std::vector<SocketAddress>{*literal};
  }
  addrinfo hints{};
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  int rv = ::getaddrinfo(server.host.c_str(), nullptr, &hints, &found);
  if (rv != 0) {
    return Error::io("cannot resolve the relay host '" + server.host + "': " + gai_strerror(rv));
  }
  std::vector<SocketAddress> addresses;
  for (addrinfo* entry = found; entry; entry = entry->ai_next) {
    if (auto address = from_raw(entry->ai_addr, static_cast<socklen_t>(entry->ai_addrlen))) {
      address->set_port(server.port);
      addresses.push_back(*address);
    }
  }
  ::freeaddrinfo(found);
  if (addresses.empty()) return Error::io("the relay host '" + server.host + "' has no address");
  return addresses;
}

bool same_ip(const SocketAddress& a, const SocketAddress& b) {
  return a.family() == b.family() &&
         std::equal(a.address_bytes().begin(), a.address_bytes().end(), b.address_bytes().begin());
}

}  // namespace

RelayPath::RelayPath(asio::any_io_executor executor, std::shared_ptr<UdpSocket> socket,
                     std::string url, RelayCredentials credentials, std::function<void()> on_change)
    : executor_(std::move(executor)),
      socket_(std::move(socket)),
      url_(std::move(url)),
      credentials_(std::move(credentials)),
      on_change_(std::move(on_change)) {}

void RelayPath::start(std::shared_ptr<RelayPath> predecessor) {
  asio::co_spawn(
      asio::make_strand(executor_),
      [self = shared_from_this(), predecessor = std::move(predecessor)]() mutable {
        return self->run(std::move(predecessor));
      },
      asio::detached);
}

bool RelayPath::stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

void RelayPath::stop() {
  std::shared_ptr<TurnClient> client;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    // The relayed address stays known until the endpoint drops the path: close frames of the
    // connections through it still leave as relayed datagrams, never straight to the relay's IP.
    state_ = RelayState::none;
    error_.clear();
    stop_waiters_.notify_all();
    if (ready_.load(std::memory_order_acquire)) client = client_;
  }
  if (client) client->stop();
}

asio::awaitable<void> RelayPath::wait_released(std::chrono::steady_clock::time_point bound) {
  auto self = shared_from_this();
  if (!ready_.load(std::memory_order_acquire)) co_return;
  co_await client_->wait_released(bound);
}

asio::awaitable<void> RelayPath::run(std::shared_ptr<RelayPath> predecessor) {
  auto self = shared_from_this();
  if (predecessor) {
    // Whatever the URLs say, the two may name one server (another spelling, another name of
    // its host): the old allocation goes first.
    co_await predecessor->wait_released(std::chrono::steady_clock::now() + kReleaseWait);
    predecessor.reset();
  }
  auto server = parse_relay_url(url_);
  if (!server) {
    set_state(RelayState::unreachable, server.error().to_string());
    co_return;
  }
  // The relay is an outside service like any other: the egress gate judges it first.
  if (auto admitted = admit_outbound("p2p_relay", url_); !admitted) {
    set_state(RelayState::unreachable, denial_text(admitted.error()));
    co_return;
  }
  std::chrono::seconds gap = kFirstRetry;
  // The server's address: resolved once, then the allocation is asked for until it is granted.
  std::optional<SocketAddress> address;
  while (!address) {
    // By reference: g++ 12 mishandles a lambda's copied captures inside a coroutine.
    const RelayServer& wanted = *server;
    auto resolved = co_await base::blocking([&wanted] { return resolve_relay(wanted); });
    if (resolved) {
      for (const auto& candidate : *resolved) {
        if (socket_->can_reach(candidate)) {
          address = candidate;
          break;
        }
      }
      if (!address) resolved = Error::io("no local socket can reach the relay " + url_);
    }
    if (!address) {
      set_state(RelayState::unreachable, resolved.error().to_string());
      if (!co_await wait_retry(gap)) co_return;
    }
  }
  make_client(*address);
  ready_.store(true, std::memory_order_release);
  const auto held_until = std::chrono::steady_clock::now() + kHeldAllocationWait;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopped_) co_return;
    }
    auto relayed = co_await client_->allocate();
    if (!relayed && relayed.error().kind() == base::ErrorKind::conflict &&
        std::chrono::steady_clock::now() < held_until) {
      // The server still holds an allocation from this socket: the one this path replaces,
      // released a moment ago, which it deletes shortly after. Asked again soon, still
      // connecting.
      std::chrono::seconds unused = kFirstRetry;
      if (!co_await wait_retry(unused, kHeldAllocationRetry)) co_return;
      continue;
    }
    if (relayed) {
      // Every allocation on this relay may reach ours: the peers' relayed addresses share its IP.
      SocketAddress relay_ip = *relayed;
      auto permitted = co_await client_->create_permission(relay_ip);
      if (permitted) {
        {
          std::lock_guard lock(mutex_);
          if (!stopped_) {
            relayed_ = *relayed;
            state_ = RelayState::connected;
            error_.clear();
          }
        }
        if (stopped() || !client_->start_keeping()) {
          // Stopped while the allocation was being made: nothing keeps it, so it is released
          // here, or the server would hold it (and refuse the next one from this socket).
          (void)co_await client_->refresh(std::chrono::seconds(0));
          co_return;
        }
        base::log_info("relay allocation granted",
                       {{"relay", url_}, {"relayed", relayed->to_string()}});
        if (on_change_) on_change_();
        co_return;
      }
      set_state(RelayState::unreachable, permitted.error().to_string());
      (void)co_await client_->refresh(std::chrono::seconds(0));
    } else {
      set_state(RelayState::unreachable, relayed.error().to_string());
    }
    base::log_warn("relay unreachable", {{"relay", url_}, {"error", status().error}});
    if (!co_await wait_retry(gap)) co_return;
  }
}

asio::awaitable<bool> RelayPath::wait_retry(std::chrono::seconds& gap) {
  co_return co_await wait_retry(gap, gap);
}

asio::awaitable<bool> RelayPath::wait_retry(std::chrono::seconds& gap,
                                            std::chrono::milliseconds wait) {
  auto executor = co_await asio::this_coro::executor;
  asio::steady_timer timer(executor, wait);
  co_await (stop_waiters_.wait(mutex_, [this] { return stopped_; }) ||
            timer.async_wait(asio::use_awaitable));
  gap = std::min(gap * 2, kLongestRetry);
  std::lock_guard lock(mutex_);
  co_return !stopped_;
}

void RelayPath::make_client(const SocketAddress& server) {
  server_raw_ = to_raw(server, socket_->family());
  TurnClientOptions options;
  options.server = server;
  options.credentials = {credentials_.username, credentials_.password};
  std::weak_ptr<UdpSocket> weak_socket = socket_;
  RawAddress to = server_raw_;
  client_ = std::make_shared<TurnClient>(executor_, std::move(options),
                                         [weak_socket, to](std::span<const uint8_t> bytes) {
                                           if (auto socket = weak_socket.lock()) {
                                             (void)socket->send(to, bytes);
                                           }
                                         });
  std::weak_ptr<RelayPath> weak_self = weak_from_this();
  client_->set_on_reallocated([weak_self](const SocketAddress& relayed) {
    if (auto self = weak_self.lock()) self->reallocated(relayed);
  });
}

void RelayPath::reallocated(const SocketAddress& relayed) {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    relayed_ = relayed;
    state_ = RelayState::connected;
    error_.clear();
  }
  base::log_info("relay allocation made again",
                 {{"relay", url_}, {"relayed", relayed.to_string()}});
  if (on_change_) on_change_();
}

void RelayPath::set_state(RelayState state, std::string error) {
  std::lock_guard lock(mutex_);
  if (stopped_) return;  // a stopped path reports nothing
  state_ = state;
  error_ = std::move(error);
}

bool RelayPath::is_server(const RawAddress& from) const {
  return ready_.load(std::memory_order_acquire) && from.length == server_raw_.length &&
         std::memcmp(from.get(), server_raw_.get(), from.length) == 0;
}

std::optional<RelayedDatagram> RelayPath::unwrap(std::span<const uint8_t> datagram) {
  if (!ready_.load(std::memory_order_acquire)) return std::nullopt;
  return client_->receive(datagram);
}

bool RelayPath::carries(const SocketAddress& to) const {
  std::lock_guard lock(mutex_);
  return relayed_ && same_ip(*relayed_, to);
}

bool RelayPath::carries(const RawAddress& to) const {
  auto address = from_raw(to.get(), to.length);
  return address && carries(*address);
}

std::optional<std::uint16_t> RelayPath::channel_for(const SocketAddress& peer) {
  if (!ready_.load(std::memory_order_acquire)) return std::nullopt;
  if (auto channel = client_->channel_for(peer)) return channel;
  {
    std::lock_guard lock(mutex_);
    if (stopped_ || !binding_.insert(peer).second) return std::nullopt;
  }
  asio::co_spawn(asio::make_strand(executor_), bind_channel(peer), asio::detached);
  return std::nullopt;
}

asio::awaitable<void> RelayPath::bind_channel(SocketAddress peer) {
  auto self = shared_from_this();
  auto bound = co_await client_->bind_channel(peer);
  std::lock_guard lock(mutex_);
  binding_.erase(peer);
  if (!bound) base::log_debug("relay channel refused", {{"peer", peer.to_string()}});
}

std::vector<uint8_t> RelayPath::send_indication(const SocketAddress& peer,
                                                std::span<const uint8_t> payload) const {
  return client_->send_indication(peer, payload);
}

void RelayPath::send(const RawAddress& to, std::span<const uint8_t> bytes) {
  auto peer = from_raw(to.get(), to.length);
  if (!peer || !ready_.load(std::memory_order_acquire)) return;
  if (auto channel = channel_for(*peer)) {
    std::vector<uint8_t> framed(kRelayHeadroom + bytes.size());
    stun::write_channel_header(framed.data(), *channel, bytes.size());
    std::memcpy(framed.data() + kRelayHeadroom, bytes.data(), bytes.size());
    (void)socket_->send(server_raw_, framed);
    return;
  }
  (void)socket_->send(server_raw_, send_indication(*peer, bytes));
}

RelayStatus RelayPath::status() const {
  // An allocation the server lost and that could not be made again is the relay's failure too.
  if (ready_.load(std::memory_order_acquire) && client_->state() == TurnState::failed) {
    std::lock_guard lock(mutex_);
    if (state_ == RelayState::connected) {
      return {RelayState::unreachable, url_, std::nullopt, client_->last_error()};
    }
  }
  std::lock_guard lock(mutex_);
  return {state_, url_, relayed_, error_};
}

std::optional<SocketAddress> RelayPath::relayed_address() const {
  std::lock_guard lock(mutex_);
  return relayed_;
}

}  // namespace varmello::net::detail
