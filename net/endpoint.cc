#include "net/endpoint.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <ostream>

#include "base/async.h"
#include "base/log.h"
#include "net/discovery.h"
#include "net/egress_gate.h"
#include "net/endpoint_internal.h"
#include "net/wait_internal.h"

namespace varmello::net {

namespace asio = boost::asio;
using namespace boost::asio::experimental::awaitable_operators;
using base::Error;
using base::Result;
using detail::Clock;

// ---- errors and close reasons ----

std::string CloseReason::to_string() const {
  std::string text;
  switch (kind) {
    case CloseKind::closed_locally:
      text = "closed locally (code " + std::to_string(code) + ")";
      break;
    case CloseKind::closed_by_peer:
      text = "closed by peer (code " + std::to_string(code) + ")";
      break;
    case CloseKind::transport_error:
      text = "transport error (code " + std::to_string(code) + ")";
      break;
    case CloseKind::timed_out:
      return "timed out";
  }
  if (!reason.empty()) text += ": " + reason;
  return text;
}

std::ostream& operator<<(std::ostream& out, const CloseReason& reason) {
  return out << reason.to_string();
}

namespace detail {

Error connection_lost_error(const CloseReason& reason) {
  return Error::io("connection lost: " + reason.to_string());
}
Error stream_reset_error(std::uint64_t code) {
  return Error::io("stream reset by peer (code " + std::to_string(code) + ")");
}
Error stream_stopped_error(std::optional<std::uint64_t> code) {
  if (!code) return Error::io("stream stopped by peer");
  return Error::io("stream stopped by peer (code " + std::to_string(*code) + ")");
}
Error stream_finished_error() { return Error::invalid("stream already finished"); }

void DialAbort::on_abort(std::function<void()> action) {
  std::unique_lock lock(mutex_);
  if (!aborted_) {
    actions_.push_back(std::move(action));
    return;
  }
  lock.unlock();
  action();
}

void DialAbort::abort() {
  std::vector<std::function<void()>> actions;
  {
    std::lock_guard lock(mutex_);
    if (aborted_) return;
    aborted_ = true;
    actions = std::move(actions_);
  }
  for (auto& action : actions) action();
}

bool DialAbort::aborted() const {
  std::lock_guard lock(mutex_);
  return aborted_;
}

void EndpointImpl::add_discovery(std::shared_ptr<Discovery> discovery) {
  std::lock_guard lock(discovery_mutex_);
  discovery_.push_back(std::move(discovery));
}

std::vector<std::shared_ptr<Discovery>> EndpointImpl::replace_discovery(
    std::vector<std::shared_ptr<Discovery>> discovery) {
  std::lock_guard lock(discovery_mutex_);
  std::swap(discovery_, discovery);
  return discovery;
}

std::vector<std::shared_ptr<Discovery>> EndpointImpl::discovery() const {
  std::lock_guard lock(discovery_mutex_);
  return discovery_;
}

Endpoint make_endpoint(std::shared_ptr<EndpointImpl> impl) {
  return Endpoint(std::make_shared<EndpointHold>(std::move(impl)));
}

}  // namespace detail

// ---- streams ----

SendStream::SendStream(std::unique_ptr<detail::SendHalf> half) : half_(std::move(half)) {}
SendStream::SendStream(SendStream&&) noexcept = default;
SendStream& SendStream::operator=(SendStream&&) noexcept = default;
SendStream::~SendStream() = default;

std::uint64_t SendStream::id() const { return half_->stream->id(); }

asio::awaitable<Result<void>> SendStream::write_all(std::span<const uint8_t> bytes) {
  co_return co_await half_->stream->write_all(bytes);
}

asio::awaitable<Result<void>> SendStream::write_all(std::string_view bytes) {
  co_return co_await half_->stream->write_all(
      {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

Result<void> SendStream::finish() { return half_->stream->finish(); }

void SendStream::reset(std::uint64_t code) { half_->stream->reset(code); }

asio::awaitable<Result<std::size_t>> detail::StreamImpl::read_fill(std::span<uint8_t> bytes) {
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    CO_TRY_ASSIGN(std::size_t count, co_await read_some(bytes.subspan(filled)));
    if (count == 0) break;
    filled += count;
  }
  co_return filled;
}

RecvStream::RecvStream(std::unique_ptr<detail::RecvHalf> half) : half_(std::move(half)) {}
RecvStream::RecvStream(RecvStream&&) noexcept = default;
RecvStream& RecvStream::operator=(RecvStream&&) noexcept = default;
RecvStream::~RecvStream() = default;

std::uint64_t RecvStream::id() const { return half_->stream->id(); }

asio::awaitable<Result<std::size_t>> RecvStream::read_some(std::span<uint8_t> bytes) {
  auto result = co_await half_->stream->read_some(bytes);
  if (result && *result == 0 && !bytes.empty()) half_->at_end = true;
  co_return result;
}

asio::awaitable<Result<void>> RecvStream::read_exact(std::span<uint8_t> bytes) {
  if (bytes.empty()) co_return base::ok();
  CO_TRY_ASSIGN(std::size_t filled, co_await half_->stream->read_fill(bytes));
  if (filled < bytes.size()) {
    half_->at_end = true;
    co_return Error::io("stream ended after " + std::to_string(filled) + " of " +
                        std::to_string(bytes.size()) + " bytes");
  }
  co_return base::ok();
}

asio::awaitable<Result<std::string>> RecvStream::read_to_end(std::size_t max_bytes) {
  std::string data;
  constexpr std::size_t kChunk = 64 * 1024;
  for (;;) {
    std::size_t before = data.size();
    // One byte beyond the limit is enough to know that the limit is exceeded.
    std::size_t room = std::min(kChunk, max_bytes + 1 - before);
    data.resize(before + room);
    auto result = co_await read_some({reinterpret_cast<uint8_t*>(data.data()) + before, room});
    if (!result) co_return result.error();
    data.resize(before + *result);
    if (*result == 0) co_return data;
    if (data.size() > max_bytes) {
      co_return Error::invalid("stream data exceeds the limit of " + std::to_string(max_bytes) +
                               " bytes");
    }
  }
}

void RecvStream::stop(std::uint64_t code) {
  half_->at_end = true;
  half_->stream->stop(code);
}

// ---- connections ----

Connection::Connection(std::shared_ptr<detail::ConnectionHold> hold) : hold_(std::move(hold)) {}

const std::shared_ptr<detail::ConnectionImpl>& Connection::impl() const { return hold_->impl; }

NodeId Connection::remote_node_id() const { return impl()->remote_node_id(); }
std::string Connection::alpn() const { return impl()->alpn(); }
std::optional<SocketAddress> Connection::remote_address() const { return impl()->remote_address(); }

namespace {

BiStream make_bi_stream(std::shared_ptr<detail::StreamImpl> stream,
                        const std::shared_ptr<detail::ConnectionHold>& hold) {
  // Built in place: a half's destructor finishes or stops the stream, so no temporary copy.
  auto send = std::make_unique<detail::SendHalf>();
  send->stream = stream;
  send->connection = hold;
  auto recv = std::make_unique<detail::RecvHalf>();
  recv->stream = std::move(stream);
  recv->connection = hold;
  return BiStream{SendStream(std::move(send)), RecvStream(std::move(recv))};
}

}  // namespace

asio::awaitable<Result<BiStream>> Connection::open_bi() {
  CO_TRY_ASSIGN(auto stream, co_await impl()->open_bi());
  co_return make_bi_stream(std::move(stream), hold_);
}

asio::awaitable<Result<BiStream>> Connection::accept_bi() {
  CO_TRY_ASSIGN(auto stream, co_await impl()->accept_bi());
  co_return make_bi_stream(std::move(stream), hold_);
}

void Connection::close(std::uint64_t code, std::string_view reason) { impl()->close(code, reason); }
std::optional<CloseReason> Connection::close_reason() const { return impl()->close_reason(); }
asio::awaitable<CloseReason> Connection::closed() { co_return co_await impl()->closed(); }
std::vector<PathInfo> Connection::paths() const { return impl()->paths(); }
std::optional<std::uint64_t> Connection::selected_path_id() const {
  return impl()->selected_path_id();
}

// ---- endpoints ----

Endpoint::Endpoint(std::shared_ptr<detail::EndpointHold> hold) : hold_(std::move(hold)) {}

const std::shared_ptr<detail::EndpointImpl>& Endpoint::impl() const { return hold_->impl; }

NodeId Endpoint::node_id() const { return impl()->node_id(); }
std::vector<std::string> Endpoint::alpns() const { return impl()->alpns(); }
RelayConfig Endpoint::relay() const { return impl()->relay(); }
RelayStatus Endpoint::relay_status() const { return impl()->relay_status(); }
void Endpoint::set_relay(RelayConfig relay, RelayCredentials credentials) {
  impl()->set_relay(std::move(relay), std::move(credentials));
}
std::vector<SocketAddress> Endpoint::bound_sockets() const { return impl()->bound_sockets(); }

EndpointAddress detail::EndpointImpl::own_address() const {
  EndpointAddress address{node_id(), std::nullopt, direct_addresses()};
  RelayConfig configured = relay();
  if (configured.mode == RelayMode::custom && !configured.url.empty()) {
    address.relay_url = configured.url;
  }
  return address;
}

void detail::EndpointImpl::republish() {
  std::lock_guard lock(publish_mutex_);
  const EndpointAddress own = own_address();
  for (const auto& service : discovery()) service->publish(own);
}

void detail::EndpointImpl::publish_to(const std::shared_ptr<Discovery>& service) {
  std::lock_guard lock(publish_mutex_);
  service->publish(own_address());
}

EndpointAddress Endpoint::address() const { return impl()->own_address(); }

void Endpoint::add_discovery(std::shared_ptr<Discovery> discovery) {
  // Listed first, then published: an address that changes in between (the relay's allocation
  // granted) is published to it by the republish the change brings.
  impl()->add_discovery(discovery);
  impl()->publish_to(discovery);
}

std::vector<std::shared_ptr<Discovery>> Endpoint::discovery() const { return impl()->discovery(); }

void Endpoint::replace_discovery(std::vector<std::shared_ptr<Discovery>> discovery) {
  // A new set of address services comes with a change of network mode: the endpoint takes the
  // mode first, so that a switch to local-only closes its doors before anything is published.
  impl()->network_mode_changed();
  std::vector<std::shared_ptr<Discovery>> added;
  {
    const std::vector<std::shared_ptr<Discovery>> now = impl()->discovery();
    for (const auto& service : discovery) {
      if (std::find(now.begin(), now.end(), service) == now.end()) added.push_back(service);
    }
  }
  // Swapped in first, then the new ones published, as `add_discovery` does. The services dropped
  // here end (a publisher stops) once no lookup in flight holds them.
  std::vector<std::shared_ptr<Discovery>> old = impl()->replace_discovery(std::move(discovery));
  for (const auto& service : added) impl()->publish_to(service);
}

namespace {

// The outcome of attempts run at once: the first success, or every failure.
template <class T>
struct Race {
  std::mutex mutex;
  detail::WaitList waiters;
  std::size_t pending = 0;
  std::optional<T> winner;
  std::vector<Error> errors;

  bool settled() const { return winner.has_value() || pending == 0; }
};

template <class T>
asio::awaitable<bool> wait_settled_here(std::shared_ptr<Race<T>> race, Clock::time_point deadline) {
  asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
  for (;;) {
    {
      std::lock_guard lock(race->mutex);
      if (race->settled()) co_return true;
    }
    auto outcome = co_await (race->waiters.wait(race->mutex, [&] { return race->settled(); }) ||
                             timer.async_wait(asio::use_awaitable));
    if (outcome.index() == 1) {
      std::lock_guard lock(race->mutex);
      co_return race->settled();
    }
  }
}

// Waits for `race` to settle or for `deadline`; returns whether it settled.
template <class T>
asio::awaitable<bool> wait_settled(std::shared_ptr<Race<T>> race, Clock::time_point deadline) {
  return detail::on_strand(wait_settled_here(std::move(race), deadline));
}

// The error worth reporting when every attempt failed: a refusal by a peer that answered says
// more than a time-out elsewhere.
Error pick_error(std::vector<Error> errors) {
  for (auto& error : errors) {
    if (error.kind() == base::ErrorKind::permission) return std::move(error);
  }
  return std::move(errors.back());
}

// One service's lookup, its answer put into `race`.
asio::awaitable<void> lookup_into(std::shared_ptr<Discovery> service, NodeId node_id,
                                  Clock::time_point deadline,
                                  std::shared_ptr<Race<std::vector<SocketAddress>>> race) {
  auto found = co_await service->resolve(node_id, deadline);
  std::lock_guard lock(race->mutex);
  if (found && !found->empty() && !race->winner) race->winner = std::move(*found);
  --race->pending;
  race->waiters.notify_all();
}

// Runs every discovery service at once; the first non-empty answer wins. On a strand: the
// lookups run there, and however this ends (answered, past the deadline, cancelled because the
// dial was) the lookups still asking are cancelled with the group. A lookup left running would
// ask until its deadline (the mDNS one for a host that has gone away) and keep its service and
// the caller's executor busy that long after the dial ended, holding up an engine's stop.
asio::awaitable<std::vector<SocketAddress>> resolve_addresses_here(
    std::vector<std::shared_ptr<Discovery>> services, NodeId node_id, Clock::time_point deadline) {
  auto race = std::make_shared<Race<std::vector<SocketAddress>>>();
  race->pending = services.size();
  base::TaskGroup lookups(co_await asio::this_coro::executor);
  for (auto& service : services) {
    lookups.spawn(lookup_into(service, node_id, deadline, race));
  }
  co_await wait_settled_here(race, deadline);
  std::lock_guard lock(race->mutex);
  co_return race->winner.value_or(std::vector<SocketAddress>{});
}

asio::awaitable<std::vector<SocketAddress>> resolve_addresses(
    std::vector<std::shared_ptr<Discovery>> services, NodeId node_id, Clock::time_point deadline) {
  if (services.empty()) co_return std::vector<SocketAddress>{};
  co_return co_await detail::on_strand(
      resolve_addresses_here(std::move(services), node_id, deadline));
}

// Every service's answer within `deadline`, together: a dial asking again wants each address
// a service knows now, not only the quickest service's. On a strand, as resolve_addresses_here.
struct AllLookups {
  std::mutex mutex;
  detail::WaitList waiters;
  std::size_t pending = 0;
  std::vector<SocketAddress> found;
};

asio::awaitable<void> lookup_every_into(std::shared_ptr<Discovery> service, NodeId node_id,
                                        Clock::time_point deadline,
                                        std::shared_ptr<AllLookups> lookups) {
  auto found = co_await service->resolve(node_id, deadline);
  std::lock_guard lock(lookups->mutex);
  if (found) lookups->found.insert(lookups->found.end(), found->begin(), found->end());
  --lookups->pending;
  lookups->waiters.notify_all();
}

asio::awaitable<std::vector<SocketAddress>> resolve_every_address_here(
    std::vector<std::shared_ptr<Discovery>> services, NodeId node_id, Clock::time_point deadline) {
  auto lookups = std::make_shared<AllLookups>();
  lookups->pending = services.size();
  base::TaskGroup group(co_await asio::this_coro::executor);
  for (auto& service : services)
    group.spawn(lookup_every_into(service, node_id, deadline, lookups));
  asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
  co_await (lookups->waiters.wait(lookups->mutex, [&] { return lookups->pending == 0; }) ||
            timer.async_wait(asio::use_awaitable));
  std::lock_guard lock(lookups->mutex);
  co_return lookups->found;
}

// How often a dial by node id asks the address services again while its attempts wait: a peer
// whose address (its relayed one, say) is published a moment after the dial began is reached by
// the same dial, not by the next one after this one timed out.
constexpr std::chrono::milliseconds kRelookupInterval{2'000};

// One dial: its attempts race each other, and a look-up that finds new addresses adds attempts.
struct Dial {
  Dial(std::shared_ptr<detail::EndpointImpl> impl, NodeId node_id, std::string alpn,
       Clock::time_point deadline)
      : impl(std::move(impl)), node_id(node_id), alpn(std::move(alpn)), deadline(deadline) {}
  std::shared_ptr<detail::EndpointImpl> impl;
  NodeId node_id;
  std::string alpn;
  Clock::time_point deadline;
  std::shared_ptr<detail::DialAbort> abort = std::make_shared<detail::DialAbort>();
  std::shared_ptr<Race<Connection>> race = std::make_shared<Race<Connection>>();
  std::vector<SocketAddress> tried;  // guarded by race->mutex
};

asio::awaitable<void> dial_attempt(std::shared_ptr<Dial> dial, SocketAddress address) {
  auto result = co_await dial->impl->connect_to(dial->node_id, address, dial->alpn, dial->deadline,
                                                dial->abort);
  std::optional<Connection> connection;
  if (result) connection.emplace(std::make_shared<detail::ConnectionHold>(*result));
  auto& race = *dial->race;
  std::lock_guard lock(race.mutex);
  if (connection && !race.winner) {
    race.winner = std::move(connection);
  } else if (!result) {
    race.errors.push_back(std::move(result.error()));
  }
  // A later success is dropped here, which closes it.
  --race.pending;
  race.waiters.notify_all();
}

// Starts attempts to those of `addresses` not tried yet (none once the race settled); returns
// how many it started.
std::size_t start_attempts(const asio::any_io_executor& executor, const std::shared_ptr<Dial>& dial,
                           const std::vector<SocketAddress>& addresses) {
  std::vector<SocketAddress> fresh;
  {
    std::lock_guard lock(dial->race->mutex);
    if (dial->race->settled() && !dial->tried.empty()) return 0;
    for (const auto& address : addresses) {
      if (std::find(dial->tried.begin(), dial->tried.end(), address) != dial->tried.end()) continue;
      dial->tried.push_back(address);
      fresh.push_back(address);
    }
    dial->race->pending += fresh.size();
  }
  for (const auto& address : fresh) {
    asio::co_spawn(executor, dial_attempt(dial, address), asio::detached);
  }
  return fresh.size();
}

// Waits one look-up interval, asks every service again and adds attempts to what is new. Ended
// (cancelled) by the caller once the race settles.
asio::awaitable<void> look_again(std::vector<std::shared_ptr<Discovery>> services,
                                 std::shared_ptr<Dial> dial) {
  auto executor = co_await asio::this_coro::executor;
  asio::steady_timer timer(executor, std::min(dial->deadline, Clock::now() + kRelookupInterval));
  co_await timer.async_wait(asio::use_awaitable);
  auto bound = std::min(dial->deadline, Clock::now() + kRelookupInterval);
  std::vector<SocketAddress> found = co_await detail::on_strand(
      resolve_every_address_here(std::move(services), dial->node_id, bound));
  found = dialable_addresses(std::move(found));
  if (std::size_t started = start_attempts(executor, dial, found); started > 0) {
    base::log_debug("dial found new addresses",
                    {{"node", dial->node_id.short_text()}, {"added", std::to_string(started)}});
  }
}

// Dials every address at once; the first completed handshake wins and the other attempts end.
// With `services` (a dial by node id), they are asked again while the attempts wait.
asio::awaitable<Result<Connection>> dial_addresses(std::shared_ptr<detail::EndpointImpl> impl,
                                                   NodeId node_id,
                                                   std::vector<SocketAddress> addresses,
                                                   std::vector<std::shared_ptr<Discovery>> services,
                                                   std::string alpn, Clock::time_point deadline,
                                                   std::chrono::milliseconds timeout) {
  auto executor = co_await asio::this_coro::executor;
  auto dial = std::make_shared<Dial>(std::move(impl), node_id, std::move(alpn), deadline);
  // However this coroutine ends (won, failed, cancelled), the remaining attempts stop.
  struct AbortOnExit {
    std::shared_ptr<detail::DialAbort> abort;
    ~AbortOnExit() { abort->abort(); }
  } abort_on_exit{dial->abort};
  start_attempts(executor, dial, addresses);
  bool settled = false;
  for (;;) {
    if (services.empty() || Clock::now() + kRelookupInterval >= deadline) {
      settled = co_await wait_settled(dial->race, deadline);
      break;
    }
    auto outcome = co_await (wait_settled(dial->race, deadline) || look_again(services, dial));
    if (outcome.index() == 0) {
      settled = std::get<0>(outcome);
      break;
    }
  }
  std::lock_guard lock(dial->race->mutex);
  auto& race = *dial->race;
  if (race.winner) {
    race.winner->impl()->offer_direct_paths(dial->tried);
    co_return *race.winner;
  }
  if (!settled || race.errors.empty()) {
    co_return Error::io("dial to node " + node_id.short_text() + " timed out after " +
                        std::to_string(timeout.count()) + " ms");
  }
  co_return pick_error(std::move(race.errors));
}

}  // namespace

asio::awaitable<Result<Connection>> Endpoint::connect(EndpointAddress address,
                                                      std::string_view alpn,
                                                      ConnectOptions options) {
  if (impl()->is_closed()) co_return Error::io("the endpoint is closed");
  if (address.node_id == node_id()) co_return Error::invalid("cannot dial our own node id");
  auto deadline = Clock::now() + options.timeout;
  std::vector<SocketAddress> addresses = std::move(address.direct_addresses);
  // Addresses found by the services are looked up again while the dial waits.
  std::vector<std::shared_ptr<Discovery>> services;
  if (addresses.empty()) {
    services = impl()->discovery();
    addresses = co_await resolve_addresses(services, address.node_id, deadline);
    if (addresses.empty()) {
      co_return Error::not_found("no address known for node " + address.node_id.to_string());
    }
  }
  std::sort(addresses.begin(), addresses.end());
  addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
  // In the local-only mode no packet goes to a peer address outside the private networks.
  addresses = dialable_addresses(std::move(addresses));
  if (addresses.empty()) {
    co_return Error::permission("local-only mode: no private address known for node " +
                                address.node_id.short_text() + " [" +
                                std::string(kEgressBlockedCode) + "]");
  }
  co_return co_await dial_addresses(impl(), address.node_id, std::move(addresses),
                                    std::move(services), std::string(alpn), deadline,
                                    options.timeout);
}

asio::awaitable<Result<Connection>> Endpoint::connect(const NodeId& node_id, std::string_view alpn,
                                                      ConnectOptions options) {
  co_return co_await connect(EndpointAddress{node_id, std::nullopt, {}}, alpn, options);
}

asio::awaitable<Result<Connection>> Endpoint::accept() {
  CO_TRY_ASSIGN(auto connection, co_await impl()->accept());
  co_return Connection(std::make_shared<detail::ConnectionHold>(std::move(connection)));
}

bool Endpoint::is_online() const { return impl()->is_online(); }

asio::awaitable<bool> Endpoint::wait_online(std::chrono::milliseconds bound) {
  co_return co_await impl()->wait_online(bound);
}

asio::awaitable<void> Endpoint::close() { co_await impl()->close(); }

bool Endpoint::is_closed() const { return impl()->is_closed(); }

// ---- discovery ----

void Discovery::publish(const EndpointAddress&) {}

void StaticDiscovery::add(const EndpointAddress& address) {
  std::lock_guard lock(mutex_);
  auto& known = addresses_[address.node_id];
  for (const auto& direct : address.direct_addresses) {
    if (std::find(known.begin(), known.end(), direct) == known.end()) known.push_back(direct);
  }
}

void StaticDiscovery::remove(const NodeId& node_id) {
  std::lock_guard lock(mutex_);
  addresses_.erase(node_id);
}

asio::awaitable<Result<std::vector<SocketAddress>>> StaticDiscovery::resolve(
    NodeId node_id, std::chrono::steady_clock::time_point) {
  std::lock_guard lock(mutex_);
  auto found = addresses_.find(node_id);
  if (found == addresses_.end()) co_return std::vector<SocketAddress>{};
  co_return found->second;
}

}  // namespace varmello::net
