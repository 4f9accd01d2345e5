/*
 * Keeps one multicast socket per discovery object and runs three kinds of work over a shared
 * State. The receive loop answers queries for the node's own name and files other nodes' records
 * in the cache; publishing stores addresses and starts an announcer; a lookup reads the cache and
 * sends queries until a record arrives or its deadline passes. The receive loop and announcer hold
 * State weakly while they wait, so they don't keep it alive, whereas a lookup owns a share until
 * it ends. Closing sets a flag, wakes waiting lookups and then closes the socket.
 */
#include "net/mdns.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <mutex>

#include "base/log.h"
#include "net/dns_message_internal.h"
#include "net/mdns_cache_internal.h"
#include "net/udp_socket_internal.h"
#include "net/wait_internal.h"

namespace varmello::net {

namespace asio = boost::asio;
using namespace boost::asio::experimental::awaitable_operators;
using base::Error;
using base::Result;
using Clock = std::chrono::steady_clock;

namespace {
// Top bit of the record class, which in mDNS tells listeners to replace what they hold for the
// name instead of adding to it. Class 1 is therefore sent as 0x8001.
constexpr std::uint16_t kCacheFlush = 0x8000;
}  // namespace

// The mutex guards the waiters, own_addresses, cache and closed. The remaining data is set before
// the receive loop starts and not changed afterwards, so it is read without the lock.
struct MdnsDiscovery::State {
  NodeId own_id;
  MdnsOptions options;
  std::string own_name;
  std::shared_ptr<detail::UdpSocket> socket;

  std::mutex mutex;
  detail::WaitList waiters;  // resolvers waiting for the cache
  std::vector<SocketAddress> own_addresses;
  detail::MdnsCache cache;
  bool closed = false;
  std::mutex send_mutex;  // the multicast interface is a socket option: one send at a time

  State(NodeId id, MdnsOptions opts)
      : own_id(id), options(std::move(opts)), own_name(name_of(id)) {}

  std::string name_of(const NodeId& id) const { return id.to_base32() + "." + options.service; }

  void send(const detail::DnsMessage& message) {
    auto bytes = detail::encode_dns(message);
    // A separate mutex, so that slow sends don't hold up cache readers. A failure on one interface
    // is logged and the loop goes on to the next.
    std::lock_guard lock(send_mutex);
    for (const auto& interface : detail::multicast_interfaces()) {
      auto sent = socket->send_multicast(options.group, interface, bytes);
      if (!sent) base::log_debug("mdns send failed", {{"error", sent.error()}});
    }
  }

  // Takes the mutex itself, and std::mutex is not recursive, so callers must have released it
  // first.
  detail::DnsMessage announcement() {
    detail::DnsMessage message;
    message.flags = detail::kDnsFlagResponse | detail::kDnsFlagAuthoritative;
    detail::DnsRecord record;
    record.name = own_name;
    record.klass = detail::kDnsClassIn | kCacheFlush;
    record.ttl = static_cast<std::uint32_t>(options.ttl.count());
    {
      std::lock_guard lock(mutex);
      record.txt = detail::address_txt(own_addresses);
    }
    message.answers.push_back(std::move(record));
    return message;
  }

  void send_query(const NodeId& id) {
    detail::DnsMessage message;
    message.questions.push_back({name_of(id), detail::kDnsTypeTxt, detail::kDnsClassIn});
    send(message);
  }

  // The node id whose record `name` is, if it is one of ours.
  std::optional<NodeId> node_of(std::string_view name) const {
    // Splits at the first dot: in "<id>._varmello._udp.local" the left part must parse as a node
    // id and the rest must equal the service name.
    auto dot = name.find('.');
    if (dot == std::string_view::npos) return std::nullopt;
    if (!detail::dns_name_equal(name.substr(dot + 1), options.service)) return std::nullopt;
    auto id = NodeId::parse(name.substr(0, dot));
    if (!id) return std::nullopt;
    return *id;
  }

  void handle(std::span<const uint8_t> bytes) {
    auto message = detail::decode_dns(bytes);
    if (!message) return;
    if (!message->is_response()) {
      bool asked = false;
      for (const auto& question : message->questions) {
        if ((question.type == detail::kDnsTypeTxt || question.type == detail::kDnsTypeAny) &&
            detail::dns_name_equal(question.name, own_name)) {
          asked = true;
        }
      }
      // Copied out under the lock, which is gone again before announcement() takes it. A node that
      // has published nothing stays silent when asked.
      bool have_addresses;
      {
        std::lock_guard lock(mutex);
        have_addresses = !own_addresses.empty();
      }
      if (asked && have_addresses) send(announcement());
      return;
    }
    for (const auto& record : message->answers) {
      if (record.type != detail::kDnsTypeTxt) continue;
      auto id = node_of(record.name);
      // Multicast can bring our own announcements back to us, so records under our own id are not
      // cached.
      if (!id || *id == own_id) continue;
      auto addresses = detail::addresses_from_txt(record.txt);
      std::lock_guard lock(mutex);
      if (record.ttl == 0 || addresses.empty()) {
        cache.erase(*id);  // a goodbye
      } else {
        cache.put(*id, std::move(addresses), std::chrono::seconds(record.ttl), Clock::now());
      }
      // Waiters test their condition again when woken, so notifying after an erase or for an
      // unrelated node does no harm.
      waiters.notify_all();
    }
  }

  // Under the mutex.
  std::optional<std::vector<SocketAddress>> cached(const NodeId& id) {
    return cache.find(id, Clock::now());
  }
};

namespace {

asio::awaitable<void> receive_loop(std::weak_ptr<MdnsDiscovery::State> weak,
                                   std::shared_ptr<detail::UdpSocket> socket) {
  // One buffer serves every datagram, because handle() has returned before the next receive
  // overwrites it.
  std::vector<uint8_t> buffer(9000);
  while (co_await socket->wait_readable()) {
    // Locked only after the wait and released at the end of each pass, so an idle loop holds the
    // socket but not the State.
    auto state = weak.lock();
    if (!state) co_return;
    for (;;) {
      auto received = socket->try_receive(buffer);
      if (!received || !*received) break;
      // An empty datagram is skipped rather than ending the drain, as more may be queued behind
      // it.
      if ((*received)->size == 0) continue;
      state->handle({buffer.data(), (*received)->size});
    }
  }
}

asio::awaitable<void> announce(std::weak_ptr<MdnsDiscovery::State> weak) {
  auto executor = co_await asio::this_coro::executor;
  for (int round = 0; round < 3; ++round) {
    // Rounds go out at about 0, 1 and 2 seconds. Each one builds a new message, so a later
    // publish() shows up in the rounds still to come.
    if (round > 0) {
      asio::steady_timer timer(executor, std::chrono::seconds(1));
      co_await timer.async_wait(asio::use_awaitable);
    }
    auto state = weak.lock();
    if (!state) co_return;
    {
      std::lock_guard lock(state->mutex);
      if (state->closed) co_return;
    }
    state->send(state->announcement());
  }
}

}  // namespace

asio::awaitable<Result<std::shared_ptr<MdnsDiscovery>>> MdnsDiscovery::create(NodeId own_id) {
  return create(own_id, MdnsOptions());
}

asio::awaitable<Result<std::shared_ptr<MdnsDiscovery>>> MdnsDiscovery::create(NodeId own_id,
                                                                              MdnsOptions options) {
  auto executor = co_await asio::this_coro::executor;
  if (detail::multicast_interfaces().empty()) {
    co_return Error::not_found("no network interface carries multicast");
  }
  auto state = std::make_shared<State>(own_id, std::move(options));
  detail::UdpSocketOptions socket_options;
  socket_options.multicast_group = state->options.group;
  socket_options.buffer_bytes = 256 * 1024;
  auto socket = detail::UdpSocket::bind(
      executor, SocketAddress::ipv4({0, 0, 0, 0}, state->options.group.port()), socket_options);
  if (!socket) co_return Error::io("cannot open the mDNS socket").with_cause(socket.error());
  // Must be set before the receive loop is spawned, since handle() replies through it.
  state->socket = *socket;
  asio::co_spawn(state->socket->strand(), receive_loop(state, state->socket), asio::detached);
  // The constructor is private, so std::make_shared could not call it.
  co_return std::shared_ptr<MdnsDiscovery>(new MdnsDiscovery(state));
}

MdnsDiscovery::~MdnsDiscovery() { close(); }

void MdnsDiscovery::close() {
  {
    std::lock_guard lock(state_->mutex);
    // Makes a second call harmless, such as the destructor running after an explicit close().
    if (state_->closed) return;
    state_->closed = true;
    state_->waiters.notify_all();
  }
  state_->socket->close();
}

void MdnsDiscovery::publish(const EndpointAddress& own) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->closed) return;
    state_->own_addresses.clear();
    for (const auto& address : own.direct_addresses) {
      if (!address.is_loopback()) state_->own_addresses.push_back(address);
    }
    // With nothing but loopback addresses the old list is already cleared, so queries go
    // unanswered and no announcement starts.
    if (state_->own_addresses.empty()) return;
  }
  asio::co_spawn(state_->socket->strand(), announce(state_), asio::detached);
}

namespace {

// Asks until the cache holds `node_id` or `deadline` passes; on a strand (it races the cache
// against a timer).
asio::awaitable<Result<std::vector<SocketAddress>>> resolve_on_strand(
    std::shared_ptr<MdnsDiscovery::State> state, NodeId node_id, Clock::time_point deadline) {
  auto executor = co_await asio::this_coro::executor;
  // While this lookup waits, the answer it asked for is not evicted by others' announcements.
  struct Wanted {
    MdnsDiscovery::State& state;
    NodeId id;
    Wanted(MdnsDiscovery::State& s, const NodeId& i) : state(s), id(i) {
      std::lock_guard lock(state.mutex);
      state.cache.want(id);
    }
    ~Wanted() {
      std::lock_guard lock(state.mutex);
      state.cache.unwant(id);
    }
    Wanted(const Wanted&) = delete;
    // Declared outside the locked block below: a co_return from there releases the lock first, and
    // only then does this destructor take the same mutex.
    Wanted& operator=(const Wanted&) = delete;
  } wanted(*state, node_id);
  auto gap = std::chrono::milliseconds(200);
  for (;;) {
    {
      std::lock_guard lock(state->mutex);
      // The cache comes before the closed flag and the deadline, so a known record is returned
      // even when either would end the lookup.
      if (auto found = state->cached(node_id)) co_return *found;
      if (state->closed) co_return Error::io("mDNS discovery is closed");
    }
    auto now = Clock::now();
    if (now >= deadline) co_return std::vector<SocketAddress>{};
    state->send_query(node_id);
    // Waits grow 200, 400, 800 and then 1000 ms, each cut at the deadline. With 400 ms to go,
    // queries leave at 0 and 200 ms and the last wait ends at 400.
    asio::steady_timer timer(executor, std::min(deadline, now + gap));
    // Whichever side finishes first cancels the other, and the loop then checks the cache again.
    co_await (state->waiters.wait(state->mutex, [&] {
      return state->closed || state->cache.contains(node_id);
    }) || timer.async_wait(asio::use_awaitable));
    gap = std::min(gap * 2, std::chrono::milliseconds(1000));
  }
}

}  // namespace

asio::awaitable<Result<std::vector<SocketAddress>>> MdnsDiscovery::resolve(
    NodeId node_id, Clock::time_point deadline) {
  // Passes on a share of the state rather than this, so a pending lookup doesn't depend on the
  // discovery object staying alive.
  return detail::on_strand(resolve_on_strand(state_, node_id, deadline));
}

}  // namespace varmello::net
