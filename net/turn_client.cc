#include "net/turn_client_internal.h"

#include <openssl/crypto.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>

#include "base/log.h"

namespace varmello::net::detail {

namespace asio = boost::asio;
using namespace boost::asio::experimental::awaitable_operators;
using base::Error;
using base::Result;
using stun::Attribute;
using stun::Class;
using stun::Method;

namespace {

constexpr std::uint32_t kTransportUdp = 17u << 24;
constexpr int kAllocationMismatch = 437;

const char* method_name(Method method) {
  switch (method) {
    case Method::allocate:
      return "Allocate";
    case Method::refresh:
      return "Refresh";
    case Method::create_permission:
      return "CreatePermission";
    case Method::channel_bind:
      return "ChannelBind";
    default:
      return "request";
  }
}

SocketAddress ip_only(const SocketAddress& address) {
  SocketAddress ip = address;
  ip.set_port(0);
  return ip;
}

}  // namespace

TurnClient::TurnClient(asio::any_io_executor executor, TurnClientOptions options, Sender send)
    : executor_(std::move(executor)), options_(std::move(options)), send_(std::move(send)) {}

TurnClient::~TurnClient() {
  if (key_) OPENSSL_cleanse(key_->data(), key_->size());
  OPENSSL_cleanse(options_.credentials.password.data(), options_.credentials.password.size());
}

// ---- datagrams from the server ----

std::optional<RelayedDatagram> TurnClient::receive(std::span<const uint8_t> datagram) {
  if (auto channel = stun::parse_channel_data(datagram)) {
    std::lock_guard lock(mutex_);
    auto found = peers_by_channel_.find(channel->channel);
    if (found == peers_by_channel_.end()) return std::nullopt;
    return RelayedDatagram{found->second, channel->payload};
  }
  auto message = stun::parse(datagram);
  if (!message) return std::nullopt;
  if (message->message_class == Class::indication && message->method == Method::data) {
    auto peer = message->xor_address(Attribute::xor_peer_address);
    const auto* data = message->find(Attribute::data);
    if (!peer || !data) return std::nullopt;
    return RelayedDatagram{*peer, data->value};
  }
  if (message->message_class != Class::success && message->message_class != Class::error) {
    return std::nullopt;
  }
  std::lock_guard lock(mutex_);
  auto found = pending_.find(message->transaction);
  if (found == pending_.end() || found->second->done) return std::nullopt;
  found->second->answer.assign(message->bytes.begin(), message->bytes.end());
  found->second->done = true;
  waiters_.notify_all();
  return std::nullopt;
}

// ---- transactions ----

asio::awaitable<Result<std::vector<uint8_t>>> TurnClient::exchange(const stun::TransactionId& id,
                                                                   std::vector<uint8_t> request) {
  auto pending = std::make_shared<Pending>();
  {
    std::lock_guard lock(mutex_);
    pending_[id] = pending;
  }
  struct Forget {
    TurnClient* client;
    stun::TransactionId id;
    ~Forget() {
      std::lock_guard lock(client->mutex_);
      client->pending_.erase(id);
    }
  } forget{this, id};
  auto executor = co_await asio::this_coro::executor;
  auto deadline = Clock::now() + options_.transaction_timeout;
  auto gap = options_.first_retransmit;
  for (;;) {
    requests_sent_.fetch_add(1, std::memory_order_relaxed);
    send_(request);
    asio::steady_timer timer(executor, std::min(deadline, Clock::now() + gap));
    co_await (waiters_.wait(mutex_, [&] { return pending->done; }) ||
              timer.async_wait(asio::use_awaitable));
    {
      std::lock_guard lock(mutex_);
      if (pending->done) co_return std::move(pending->answer);
    }
    if (Clock::now() >= deadline) {
      co_return Error::io("the TURN server " + options_.server.to_string() + " did not answer");
    }
    gap *= 2;
  }
}

asio::awaitable<Result<std::vector<uint8_t>>> TurnClient::transact(Method method,
                                                                   Attributes attributes) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto id = stun::new_transaction_id();
    stun::MessageWriter writer(method, Class::request, id);
    attributes(writer);
    std::optional<std::array<uint8_t, 16>> key;
    {
      std::lock_guard lock(mutex_);
      key = key_;
      if (key) {
        writer.add_text(Attribute::username, options_.credentials.username)
            .add_text(Attribute::realm, realm_)
            .add_text(Attribute::nonce, nonce_);
      }
    }
    auto request =
        key ? writer.finish(std::span<const uint8_t>(*key)) : writer.finish(std::nullopt);
    auto answered = co_await detail::on_strand(exchange(id, std::move(request)));
    if (!answered) co_return std::move(answered).error();
    auto message = stun::parse(*answered);
    if (!message) co_return std::move(message).error();
    if (key && !message->integrity_matches(*key)) {
      // Only the server that knows the password can sign an answer; an unsigned error answer
      // (a 401 after a nonce expired) is still read for its realm and nonce.
      if (message->message_class == Class::success) {
        co_return Error::permission("the TURN server's answer failed its integrity check");
      }
    }
    if (message->message_class == Class::success) co_return std::move(*answered);
    auto error = message->error().value_or(std::pair{0, std::string("no error code")});
    auto realm = message->text(Attribute::realm);
    auto nonce = message->text(Attribute::nonce);
    // First contact (401 without a key), a stale nonce (438), and a 401 with a nonce other than
    // ours (a restarted server forgot it) are asked again with the realm and nonce they give;
    // a 401 for our own nonce means the credential is wrong.
    bool new_nonce = false;
    {
      std::lock_guard lock(mutex_);
      new_nonce = nonce && *nonce != nonce_;
    }
    bool retry_with_nonce = (error.first == 401 && (!key || new_nonce)) || error.first == 438;
    if (retry_with_nonce && realm && nonce) {
      std::lock_guard lock(mutex_);
      realm_ = *realm;
      nonce_ = *nonce;
      key_ =
          stun::long_term_key(options_.credentials.username, realm_, options_.credentials.password);
      continue;
    }
    std::string text = std::string("the TURN server refused ") + method_name(method) + ": " +
                       std::to_string(error.first) + " " + error.second;
    if (error.first == 401) co_return Error::permission(text);
    // The server holds no allocation for us (or, for an Allocate, holds one already).
    if (error.first == kAllocationMismatch) co_return Error::conflict(text);
    co_return Error::io(text);
  }
  co_return Error::io(std::string("the TURN server kept refusing ") + method_name(method));
}

asio::awaitable<Result<SocketAddress>> TurnClient::allocate() {
  {
    std::lock_guard lock(mutex_);
    state_ = TurnState::allocating;
  }
  auto lifetime = static_cast<std::uint32_t>(options_.lifetime.count());
  auto answered = co_await transact(Method::allocate, [lifetime](stun::MessageWriter& writer) {
    writer.add_u32(Attribute::requested_transport, kTransportUdp)
        .add_u32(Attribute::lifetime, lifetime);
  });
  if (!answered) {
    fail(answered.error().to_string());
    co_return std::move(answered).error();
  }
  auto message = stun::parse(*answered);
  auto relayed = message ? message->xor_address(Attribute::xor_relayed_address) : std::nullopt;
  if (!relayed) {
    fail("the TURN server's Allocate answer has no relayed address");
    co_return Error::io(last_error());
  }
  std::lock_guard lock(mutex_);
  relayed_ = *relayed;
  mapped_ = message->xor_address(Attribute::xor_mapped_address);
  granted_lifetime_ = std::chrono::seconds(message->u32(Attribute::lifetime).value_or(lifetime));
  state_ = TurnState::allocated;
  last_error_.clear();
  co_return *relayed;
}

asio::awaitable<Result<void>> TurnClient::create_permission(const SocketAddress& peer) {
  auto answered = co_await transact(Method::create_permission, [peer](stun::MessageWriter& writer) {
    writer.add_xor_address(Attribute::xor_peer_address, peer);
  });
  if (!answered) co_return std::move(answered).error();
  std::lock_guard lock(mutex_);
  permitted_.insert(ip_only(peer));
  co_return base::ok();
}

asio::awaitable<Result<std::uint16_t>> TurnClient::bind_channel(const SocketAddress& peer) {
  std::uint16_t channel = 0;
  {
    std::lock_guard lock(mutex_);
    auto found = channels_.find(peer);
    if (found != channels_.end()) co_return found->second;
    if (next_channel_ > stun::kLastChannel) co_return Error::io("no TURN channel numbers left");
    channel = next_channel_++;
  }
  auto bound = co_await bind_channel_number(peer, channel);
  if (!bound) co_return std::move(bound).error();
  std::lock_guard lock(mutex_);
  auto [found, added] = channels_.emplace(peer, channel);
  if (added) peers_by_channel_[channel] = peer;
  co_return found->second;
}

asio::awaitable<Result<void>> TurnClient::bind_channel_number(SocketAddress peer,
                                                              std::uint16_t channel) {
  auto answered =
      co_await transact(Method::channel_bind, [peer, channel](stun::MessageWriter& writer) {
        writer.add_u32(Attribute::channel_number, std::uint32_t{channel} << 16)
            .add_xor_address(Attribute::xor_peer_address, peer);
      });
  if (!answered) co_return std::move(answered).error();
  co_return base::ok();
}

asio::awaitable<Result<void>> TurnClient::refresh(std::chrono::seconds lifetime) {
  auto seconds = static_cast<std::uint32_t>(lifetime.count());
  auto answered = co_await transact(Method::refresh, [seconds](stun::MessageWriter& writer) {
    writer.add_u32(Attribute::lifetime, seconds);
  });
  if (!answered) co_return std::move(answered).error();
  refreshes_.fetch_add(1, std::memory_order_relaxed);
  if (seconds == 0) {
    std::lock_guard lock(mutex_);
    state_ = TurnState::released;
  }
  co_return base::ok();
}

// ---- keeping the allocation ----

bool TurnClient::start_keeping() {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return false;
    if (keeping_) return true;
    keeping_ = true;
  }
  asio::co_spawn(
      asio::make_strand(executor_), [self = shared_from_this()] { return self->keep(); },
      asio::detached);
  return true;
}

void TurnClient::stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  stop_waiters_.notify_all();
}

asio::awaitable<void> TurnClient::keep() {
  auto executor = co_await asio::this_coro::executor;
  auto last_refresh = Clock::now();
  auto last_permissions = last_refresh;
  auto last_channels = last_refresh;
  for (;;) {
    std::chrono::seconds granted;
    {
      std::lock_guard lock(mutex_);
      granted = granted_lifetime_ > std::chrono::seconds(0) ? granted_lifetime_ : options_.lifetime;
    }
    // The allocation is renewed at half its lifetime (at least every check interval), the
    // permissions and channels at their own pace; the wait wakes for whichever comes first.
    auto allocation_gap =
        std::max<Clock::duration>(std::min<Clock::duration>(granted / 2, options_.check_interval),
                                  std::chrono::milliseconds(500));
    auto refresh_due = last_refresh + allocation_gap;
    auto permissions_due = last_permissions + options_.permission_refresh;
    auto channels_due = last_channels + options_.channel_refresh;
    asio::steady_timer timer(executor, std::min({refresh_due, permissions_due, channels_due}));
    co_await (stop_waiters_.wait(mutex_, [this] { return stopped_; }) ||
              timer.async_wait(asio::use_awaitable));
    {
      std::lock_guard lock(mutex_);
      if (stopped_) break;
    }
    auto now = Clock::now();
    if (now >= refresh_due) {
      last_refresh = now;
      auto renewed = co_await refresh(options_.lifetime);
      if (!renewed && renewed.error().kind() == base::ErrorKind::conflict) {
        // The server no longer knows the allocation (it restarted, or it expired while the
        // server could not be reached): a new one, with every permission and channel.
        co_await reallocate();
        last_refresh = last_permissions = last_channels = Clock::now();
        continue;
      }
      // An unanswered refresh is tried again at the next check; the allocation may live on.
      if (!renewed) fail(renewed.error().to_string());
    }
    if (now >= permissions_due) {
      co_await renew_permissions();
      last_permissions = now;
    }
    if (now >= channels_due) {
      co_await renew_channels();
      last_channels = now;
    }
  }
  // Releases the allocation so that the server frees its port at once.
  (void)co_await refresh(std::chrono::seconds(0));
  std::lock_guard lock(mutex_);
  keeping_ended_ = true;
  stop_waiters_.notify_all();
}

asio::awaitable<void> TurnClient::wait_released(std::chrono::steady_clock::time_point bound) {
  auto self = shared_from_this();
  auto executor = co_await asio::this_coro::executor;
  asio::steady_timer timer(executor, bound);
  co_await (stop_waiters_.wait(mutex_, [this] { return !keeping_ || keeping_ended_; }) ||
            timer.async_wait(asio::use_awaitable));
}

asio::awaitable<void> TurnClient::renew_permissions() {
  std::set<SocketAddress> ips;
  {
    std::lock_guard lock(mutex_);
    ips = permitted_;
  }
  for (const auto& ip : ips) {
    auto renewed = co_await create_permission(ip);
    if (!renewed) {
      fail(renewed.error().to_string());
    } else {
      permission_refreshes_.fetch_add(1, std::memory_order_relaxed);
    }
  }
}

asio::awaitable<void> TurnClient::renew_channels() {
  std::map<SocketAddress, std::uint16_t> channels;
  {
    std::lock_guard lock(mutex_);
    channels = channels_;
  }
  for (const auto& [peer, channel] : channels) {
    auto renewed = co_await bind_channel_number(peer, channel);
    if (!renewed) fail(renewed.error().to_string());
  }
}

asio::awaitable<void> TurnClient::reallocate() {
  base::log_warn("TURN allocation lost; allocating again",
                 {{"server", options_.server.to_string()}});
  auto again = co_await allocate();
  if (!again) {
    base::log_warn("TURN allocation lost", {{"error", again.error()}});
    co_return;
  }
  // The permissions first: a channel binding permits its peer too, but the IPs permitted alone
  // (the relay's own, for the peers allocated on it) need their own request.
  co_await renew_permissions();
  co_await renew_channels();
  reallocations_.fetch_add(1, std::memory_order_relaxed);
  if (on_reallocated_) on_reallocated_(*again);
}

void TurnClient::fail(std::string why) {
  std::lock_guard lock(mutex_);
  if (state_ != TurnState::allocated) state_ = TurnState::failed;
  last_error_ = std::move(why);
}

// ---- the hot path and state ----

std::optional<std::uint16_t> TurnClient::channel_for(const SocketAddress& peer) const {
  std::lock_guard lock(mutex_);
  auto found = channels_.find(peer);
  if (found == channels_.end()) return std::nullopt;
  return found->second;
}

std::vector<uint8_t> TurnClient::send_indication(const SocketAddress& peer,
                                                 std::span<const uint8_t> payload) const {
  stun::MessageWriter writer(Method::send, Class::indication, stun::new_transaction_id());
  writer.add_xor_address(Attribute::xor_peer_address, peer).add(Attribute::data, payload);
  return writer.finish(std::nullopt);
}

TurnState TurnClient::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

std::optional<SocketAddress> TurnClient::relayed_address() const {
  std::lock_guard lock(mutex_);
  return relayed_;
}

std::optional<SocketAddress> TurnClient::mapped_address() const {
  std::lock_guard lock(mutex_);
  return mapped_;
}

std::string TurnClient::last_error() const {
  std::lock_guard lock(mutex_);
  return last_error_;
}

}  // namespace varmello::net::detail
