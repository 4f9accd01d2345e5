/*
 * Runs endpoints, connections and streams inside one process, with flow control, stream credit,
 * close reasons and simulated outages, behind the EndpointImpl, ConnectionImpl and StreamImpl
 * interfaces. MemoryNetwork::bind registers an endpoint in the shared MemoryNetworkState by
 * address and by node id; connect_to finds the target there, builds one MemoryLink and gives each
 * end a MemoryConnection on it, side 0 for the dialler and side 1 for the acceptor. Bytes that
 * side s writes go into pipes[s] of a stream and are read by side 1 - s. Stream and connection
 * state is guarded by the link's mutex, and blocked coroutines are woken through wait lists. An
 * endpoint's own mutex is released before a link's mutex is taken, so the two never nest.
 */
#include "net/endpoint_memory.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <map>

#include "net/discovery.h"
#include "net/endpoint_internal.h"
#include "net/wait_internal.h"

namespace varmello::net {

namespace asio = boost::asio;
using namespace boost::asio::experimental::awaitable_operators;
using base::Error;
using base::Result;

namespace detail {

// Declared early because MemoryNetworkState holds weak pointers to it before the class is defined.
class MemoryEndpoint;

// One bidirectional stream as both sides share it. It has no mutex of its own: the fields that
// change, and the wait list, are used under the mutex of the MemoryLink it belongs to.
struct MemoryStreamState {
  struct Pipe {
    // Bytes before read_offset are already consumed and stay until read_some trims them. Whoever
    // clears the buffer must also set read_offset to 0, or unread() would wrap below zero.
    std::string buffer;
    std::size_t read_offset = 0;
    bool finished = false;
    std::optional<std::uint64_t> reset_code;
    std::optional<std::uint64_t> stop_code;

    std::size_t unread() const { return buffer.size() - read_offset; }
    // A direction is over once it was reset or stopped, or once it was finished and the reader has
    // taken the last byte. With 10 bytes buffered, finished set and read_offset at 7 it is not
    // done yet; the read that moves the offset to 10 makes it so.
    bool done() const {
      return reset_code || stop_code || (finished && read_offset == buffer.size());
    }
  };

  std::uint64_t id = 0;
  int opener = 0;
  std::array<Pipe, 2> pipes;  // pipes[s]: the bytes side s sends
  // Set once the acceptor's queue has received the stream, so that it is queued a single time.
  bool announced = false;
  bool terminated = false;
  // Wakes readers and writers of this stream; waits for new streams, credit or the close use the
  // link's list instead.
  WaitList waiters;
};

// Everything two connected endpoints share, behind one mutex.
struct MemoryLink {
  MemoryLink(NodeId dialler, NodeId acceptor) : node{dialler, acceptor} {}

  // Guards the fields below that change after the dial. node, alpn, address and config are filled
  // in before the second side gets the link, and are read without the lock.
  std::mutex mutex;
  WaitList waiters;  // accept_bi, open_bi (stream credit), closed()
  std::string alpn;
  std::array<NodeId, 2> node;
  std::array<SocketAddress, 2> address;
  std::array<TransportConfig, 2> config;
  std::array<std::optional<CloseReason>, 2> close;  // as side s sees it
  // Indexed by the side that will accept. The queue owns the state, so a stream whose opener has
  // already dropped it can still be accepted with its buffered bytes.
  std::array<std::deque<std::shared_ptr<MemoryStreamState>>, 2> accept_queue;
  std::array<std::uint64_t, 2> next_stream_index{};
  // Streams opened by each side that are not yet done in both directions; open_bi compares this
  // with the limit the other side has configured.
  std::array<std::uint64_t, 2> open_streams{};
  // Weak, so that the list serves only to wake live streams and does not keep dropped ones in
  // memory.
  std::vector<std::weak_ptr<MemoryStreamState>> streams;
  std::array<std::vector<PathInfo>, 2> paths;
  std::array<std::optional<std::uint64_t>, 2> selected_path;
  // Set by an outage and not cleared again: writers make no progress and a close no longer reaches
  // the peer.
  bool silent = false;

  // Under the mutex: ends the connection as side `side` sees it and wakes everything on it.
  void set_closed(int side, CloseReason reason) {
    // The first reason stays. A time-out that fires after a local close therefore changes nothing.
    if (close[side]) return;
    close[side] = std::move(reason);
    waiters.notify_all();
    // Readers and writers sleep on their own stream's list, so notifying the link's list alone
    // would leave them asleep after the connection has ended.
    for (auto& weak : streams) {
      if (auto stream = weak.lock()) stream->waiters.notify_all();
    }
  }

  // Under the mutex: the peer learns of a stream when it first sends on it.
  void announce(MemoryStreamState& stream, const std::shared_ptr<MemoryStreamState>& shared,
                int side) {
    // Only the opener's side has something to announce, since the other side holds the stream only
    // after accepting it.
    if (stream.announced || side != stream.opener) return;
    stream.announced = true;
    accept_queue[1 - side].push_back(shared);
    waiters.notify_all();
  }

  // Under the mutex: a stream whose both directions are done gives its opener's credit back.
  void check_terminated(MemoryStreamState& stream) {
    // The flag makes the credit come back once, although this runs after each read, finish, reset
    // and stop. A second decrement could take the unsigned counter below zero and block open_bi.
    if (stream.terminated || !stream.pipes[0].done() || !stream.pipes[1].done()) return;
    stream.terminated = true;
    --open_streams[stream.opener];
    waiters.notify_all();
  }
};

// One side's view of a stream: it sends on pipes[side_] and receives on pipes[1 - side_]. Several
// objects may share the state, one per side, so nothing about progress is kept here.
class MemoryStream final : public StreamImpl, public std::enable_shared_from_this<MemoryStream> {
 public:
  MemoryStream(std::shared_ptr<MemoryLink> link, std::shared_ptr<MemoryStreamState> state, int side)
      : link_(std::move(link)), state_(std::move(state)), side_(side) {}

  std::uint64_t id() const override { return state_->id; }

  // Copies the bytes into the pipe piece by piece as the receiver makes room, and returns once the
  // last one is buffered, not once it is read. If the stream or connection ends midway, the error
  // comes back although earlier pieces may already have been delivered.
  asio::awaitable<Result<void>> write_all(std::span<const uint8_t> bytes) override {
    auto link = link_;
    auto state = state_;
    auto& pipe = state->pipes[side_];
    // The limit is the receiving side's setting, as it bounds how much that side leaves unread.
    std::size_t window = link->config[1 - side_].stream_receive_window;
    std::size_t written = 0;
    for (;;) {
      {
        // The lock lives in an inner block so that it is released before the co_await below; held
        // across the suspension, it would block the reader that has to make room.
        std::lock_guard lock(link->mutex);
        if (auto error = write_error()) co_return *error;
        // With a window of 10 and 4 bytes unread the room is 6, so a write of 8 appends 6 now and
        // the last 2 after the peer has read. The comparison keeps the unsigned subtraction from
        // wrapping.
        std::size_t room = window > pipe.unread() ? window - pipe.unread() : 0;
        if (room > 0 && !link->silent) {
          std::size_t count = std::min(room, bytes.size() - written);
          pipe.buffer.append(reinterpret_cast<const char*>(bytes.data()) + written, count);
          written += count;
          // Announced even when count is 0, so an empty write on a new stream is enough for the
          // peer to accept it.
          link->announce(*state, state, side_);
          state->waiters.notify_all();
        }
        if (written == bytes.size()) co_return base::ok();
      }
      // The predicate has to cover each condition that lets the loop go on. One that is tested
      // above but missing here would leave the writer asleep.
      co_await state->waiters.wait(link->mutex, [&] {
        return write_error().has_value() || (!link->silent && pipe.unread() < window);
      });
    }
  }

  Result<void> finish() override {
    std::lock_guard lock(link_->mutex);
    auto& pipe = state_->pipes[side_];
    // Tested before write_error, which reports a finished pipe as an error; this is what makes a
    // repeated finish succeed.
    if (pipe.finished) return base::ok();
    if (auto error = write_error()) return *error;
    pipe.finished = true;
    // A stream finished without a single byte must still reach the peer, which then accepts it and
    // reads the end at once.
    link_->announce(*state_, state_, side_);
    state_->waiters.notify_all();
    link_->check_terminated(*state_);
    return base::ok();
  }

  void reset(std::uint64_t code) override {
    std::lock_guard lock(link_->mutex);
    auto& pipe = state_->pipes[side_];
    // Nothing is left to cancel once the peer has read everything up to the end. If the pipe is
    // finished but still holds unread bytes, the reset goes through and drops them.
    if (pipe.reset_code || (pipe.finished && pipe.unread() == 0)) return;
    pipe.reset_code = code;
    pipe.buffer.clear();
    pipe.read_offset = 0;
    link_->announce(*state_, state_, side_);
    state_->waiters.notify_all();
    link_->check_terminated(*state_);
  }

  // Returns what is buffered, up to the size of `bytes`, and waits only when there is nothing to
  // report. Zero stands for the end of the stream when the caller's span is not empty.
  asio::awaitable<Result<std::size_t>> read_some(std::span<uint8_t> bytes) override {
    auto link = link_;
    auto state = state_;
    auto& pipe = state->pipes[1 - side_];
    for (;;) {
      {
        std::lock_guard lock(link->mutex);
        // Buffered bytes come before the finish and the close, so data sent just ahead of either
        // is still delivered. A reset or a stop discards them instead.
        if (pipe.unread() > 0 && !pipe.reset_code && !pipe.stop_code) {
          std::size_t count = std::min(bytes.size(), pipe.unread());
          std::memcpy(bytes.data(), pipe.buffer.data() + pipe.read_offset, count);
          pipe.read_offset += count;
          // A drained buffer is emptied at once. Otherwise the consumed prefix is cut only after
          // it passes 1 MiB, which spares moving the remaining bytes on each small read yet keeps
          // the buffer bounded when the reader never quite catches up.
          if (pipe.read_offset == pipe.buffer.size() || pipe.read_offset > (1u << 20)) {
            pipe.buffer.erase(0, pipe.read_offset);
            pipe.read_offset = 0;
          }
          // Reading made room, so a writer waiting on a full window can continue.
          state->waiters.notify_all();
          // Taking the last byte of a finished pipe may complete the stream and return the
          // opener's credit.
          link->check_terminated(*state);
          co_return count;
        }
        if (pipe.reset_code) co_return stream_reset_error(*pipe.reset_code);
        if (pipe.stop_code) co_return Error::invalid("stream reading was stopped");
        if (pipe.finished) co_return std::size_t{0};
        // Comes last: a pipe that was finished reports a normal end even if the connection has
        // closed since.
        if (link->close[side_]) co_return connection_lost_error(*link->close[side_]);
      }
      co_await state->waiters.wait(link->mutex, [&] {
        return pipe.unread() > 0 || pipe.reset_code || pipe.stop_code || pipe.finished ||
               link->close[side_].has_value();
      });
    }
  }

  // Ends the receiving direction: unread bytes are dropped and the peer's writer gets `code` from
  // its next write_error. It does nothing if that direction is already over.
  void stop(std::uint64_t code) override {
    std::lock_guard lock(link_->mutex);
    auto& pipe = state_->pipes[1 - side_];
    if (pipe.stop_code || pipe.reset_code || (pipe.finished && pipe.unread() == 0)) return;
    pipe.stop_code = code;
    pipe.buffer.clear();
    pipe.read_offset = 0;
    state_->waiters.notify_all();
    link_->check_terminated(*state_);
  }

 private:
  // Under the mutex: why this side may not write (more), if it may not.
  std::optional<Error> write_error() const {
    const auto& pipe = state_->pipes[side_];
    // The stop goes first so that the writer learns the peer's code even when the pipe was also
    // reset or the connection closed.
    if (pipe.stop_code) return stream_stopped_error(*pipe.stop_code);
    if (pipe.reset_code) return Error::invalid("stream was reset");
    if (pipe.finished) return stream_finished_error();
    if (link_->close[side_]) return connection_lost_error(*link_->close[side_]);
    return std::nullopt;
  }

  std::shared_ptr<MemoryLink> link_;
  std::shared_ptr<MemoryStreamState> state_;
  int side_;
};

// One side's handle on a link. It holds no state beyond the link and the side number, and
// destroying it does not close the connection; that takes close or release.
class MemoryConnection final : public ConnectionImpl {
 public:
  MemoryConnection(std::shared_ptr<MemoryLink> link, int side)
      : link_(std::move(link)), side_(side) {}

  const std::shared_ptr<MemoryLink>& link() const { return link_; }
  int side() const { return side_; }

  NodeId remote_node_id() const override { return link_->node[1 - side_]; }
  std::string alpn() const override { return link_->alpn; }
  std::optional<SocketAddress> remote_address() const override { return link_->address[1 - side_]; }

  // Waits until the peer's limit leaves room for one more stream. With a limit of 2 and two
  // streams open, the third call sleeps until one of them is done in both directions. The peer
  // sees the new stream only after the first write, finish or reset on it.
  asio::awaitable<Result<std::shared_ptr<StreamImpl>>> open_bi() override {
    auto link = link_;
    for (;;) {
      {
        std::lock_guard lock(link->mutex);
        if (link->close[side_]) co_return connection_lost_error(*link->close[side_]);
        if (link->open_streams[side_] < link->config[1 - side_].max_concurrent_bidi_streams) {
          auto state = std::make_shared<MemoryStreamState>();
          // Ids step by 4 with the side in the low bits, as for QUIC's bidirectional streams: side
          // 0 gets 0, 4, 8 and side 1 gets 1, 5, 9, so the two sides cannot collide.
          state->id = link->next_stream_index[side_]++ * 4 + static_cast<std::uint64_t>(side_);
          state->opener = side_;
          ++link->open_streams[side_];
          link->streams.push_back(state);
          // Prunes entries of dropped streams here, so that the list does not grow with each
          // stream ever opened. The new entry survives because `state` still owns it.
          std::erase_if(link->streams, [](const auto& weak) { return weak.expired(); });
          co_return std::make_shared<MemoryStream>(link, std::move(state), side_);
        }
      }
      co_await link->waiters.wait(link->mutex, [&] {
        return link->close[side_].has_value() ||
               link->open_streams[side_] < link->config[1 - side_].max_concurrent_bidi_streams;
      });
    }
  }

  asio::awaitable<Result<std::shared_ptr<StreamImpl>>> accept_bi() override {
    auto link = link_;
    auto& queue = link->accept_queue[side_];
    for (;;) {
      {
        std::lock_guard lock(link->mutex);
        // Streams queued before the close are still handed out, and their buffered bytes can be
        // read; the close error appears only when the queue is empty.
        if (!queue.empty()) {
          auto state = std::move(queue.front());
          queue.pop_front();
          co_return std::make_shared<MemoryStream>(link, std::move(state), side_);
        }
        if (link->close[side_]) co_return connection_lost_error(*link->close[side_]);
      }
      co_await link->waiters.wait(link->mutex,
                                  [&] { return !queue.empty() || link->close[side_].has_value(); });
    }
  }

  void close(std::uint64_t code, std::string_view reason) override {
    std::lock_guard lock(link_->mutex);
    // Covers a connection the peer closed or that timed out: its reason is kept and the peer is
    // not told anything new.
    if (link_->close[side_]) return;
    link_->set_closed(side_, {CloseKind::closed_locally, code, std::string(reason)});
    // A silent link carries no close frame: the peer finds out by its idle time-out.
    if (!link_->silent) {
      link_->set_closed(1 - side_, {CloseKind::closed_by_peer, code, std::string(reason)});
    }
  }

  std::optional<CloseReason> close_reason() const override {
    std::lock_guard lock(link_->mutex);
    return link_->close[side_];
  }

  asio::awaitable<CloseReason> closed() override {
    auto link = link_;
    for (;;) {
      {
        std::lock_guard lock(link->mutex);
        if (link->close[side_]) co_return *link->close[side_];
      }
      co_await link->waiters.wait(link->mutex, [&] { return link->close[side_].has_value(); });
    }
  }

  std::vector<PathInfo> paths() const override {
    std::lock_guard lock(link_->mutex);
    return link_->paths[side_];
  }

  std::optional<std::uint64_t> selected_path_id() const override {
    std::lock_guard lock(link_->mutex);
    return link_->selected_path[side_];
  }

  // Streams keep their buffers after the close, so the peer can still read what was written
  // before.
  void release() override { close(0, ""); }

  // Replaces what this side reports about its paths; the other side's report and the flow of bytes
  // stay as they are.
  void set_paths(std::vector<PathInfo> paths, std::optional<std::uint64_t> selected) {
    std::lock_guard lock(link_->mutex);
    link_->paths[side_] = std::move(paths);
    link_->selected_path[side_] = selected;
  }

 private:
  std::shared_ptr<MemoryLink> link_;
  int side_;
};

// The registry that the endpoints of one network share. Endpoints own it and it refers to them
// weakly, which avoids a cycle; an expired entry counts as absent.
struct MemoryNetworkState {
  std::mutex mutex;
  std::map<SocketAddress, std::weak_ptr<MemoryEndpoint>> by_address;
  std::map<NodeId, std::weak_ptr<MemoryEndpoint>> by_id;
  std::uint16_t next_port = 40000;

  // The returned pointer keeps the endpoint alive after the lock is released, though it may be
  // closed by then, so callers check reachable().
  std::shared_ptr<MemoryEndpoint> find(const SocketAddress& address) {
    std::lock_guard lock(mutex);
    auto found = by_address.find(address);
    return found == by_address.end() ? nullptr : found->second.lock();
  }
};

// Must be owned by a shared_ptr, since its coroutines call shared_from_this to stay alive while
// suspended.
class MemoryEndpoint final : public EndpointImpl,
                             public std::enable_shared_from_this<MemoryEndpoint> {
 public:
  MemoryEndpoint(asio::any_io_executor executor, std::shared_ptr<MemoryNetworkState> network,
                 EndpointConfig config, SocketAddress address)
      : executor_(std::move(executor)),
        network_(std::move(network)),
        node_id_(config.secret_key.public_key()),
        alpns_(std::move(config.alpns)),
        relay_(std::move(config.relay)),
        transport_(config.transport),
        address_(address) {}

  NodeId node_id() const override { return node_id_; }
  std::vector<std::string> alpns() const override { return alpns_; }
  RelayConfig relay() const override {
    std::lock_guard lock(relay_mutex_);
    return relay_;
  }
  // The in-memory network has no relay servers: the relay is only reported as configured.
  void set_relay(RelayConfig relay, RelayCredentials) override {
    {
      std::lock_guard lock(relay_mutex_);
      // An unchanged relay causes no new publication.
      if (relay_ == relay) return;
      relay_ = std::move(relay);
    }
    // Called after the lock is released, because relay() takes the same non-recursive mutex and
    // would deadlock if publishing asked for it.
    republish();
  }
  std::vector<SocketAddress> bound_sockets() const override { return {address_}; }
  std::vector<SocketAddress> direct_addresses() const override { return {address_}; }
  const SocketAddress& address() const { return address_; }
  const TransportConfig& transport() const { return transport_; }

  bool reachable() const {
    std::lock_guard lock(mutex_);
    return reachable_ && !closed_;
  }

  bool accepts(const std::string& alpn) const {
    return std::find(alpns_.begin(), alpns_.end(), alpn) != alpns_.end();
  }

  // Dials without any handshake: each check reads the target object directly. An absent, closed or
  // unreachable end costs the caller the time until the deadline or the abort, while a wrong node
  // id or protocol fails immediately.
  asio::awaitable<Result<std::shared_ptr<ConnectionImpl>>> connect_to(
      NodeId node_id, SocketAddress address, std::string alpn, Clock::time_point deadline,
      std::shared_ptr<DialAbort> abort) override {
    auto self = shared_from_this();
    auto target = network_->find(address);
    if (!target || !reachable() || !target->reachable()) {
      // Datagrams to nowhere: the dial runs into its deadline, as over a real network.
      co_await wait_for_abort(abort, deadline);
      co_return Error::io("dial to " + address.to_string() + " timed out (no answer)");
    }
    if (target->node_id() != node_id) {
      co_return Error::permission("peer at " + address.to_string() + " proved node id " +
                                  target->node_id().short_text() + ", not the dialled " +
                                  node_id.short_text());
    }
    if (!target->accepts(alpn)) {
      co_return Error::permission("peer at " + address.to_string() +
                                  " refused the application protocol '" + alpn + "'");
    }
    auto link = std::make_shared<MemoryLink>(node_id_, target->node_id());
    link->alpn = alpn;
    // Index 0 is the dialler in each array, matching the sides given to the two connections below.
    // Each side's path then shows the address of the other one.
    link->address = {address_, target->address()};
    link->config = {transport_, target->transport()};
    for (int side = 0; side < 2; ++side) {
      PathInfo path;
      path.id = 0;
      path.kind = PathKind::ip;
      path.ip_address = link->address[1 - side];
      path.rtt = std::chrono::microseconds(50);
      link->paths[side] = {path};
      link->selected_path[side] = 0;
    }
    auto ours = std::make_shared<MemoryConnection>(link, 0);
    auto theirs = std::make_shared<MemoryConnection>(link, 1);
    // The target may have closed since the check above; deliver tests that again under its lock,
    // and our side is tracked only after it succeeded.
    if (!target->deliver(theirs)) co_return Error::io("no answer from " + address.to_string());
    track(ours);
    co_return ours;
  }

  // Queues an incoming connection; false when this endpoint no longer accepts.
  bool deliver(const std::shared_ptr<MemoryConnection>& connection) {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    // incoming_ owns the connection until accept takes it, whereas connections_ only remembers it
    // for a later shutdown or outage.
    incoming_.push_back(connection);
    connections_.push_back(connection);
    accept_waiters_.notify_all();
    return true;
  }

  void track(const std::shared_ptr<MemoryConnection>& connection) {
    std::lock_guard lock(mutex_);
    std::erase_if(connections_, [](const auto& weak) { return weak.expired(); });
    connections_.push_back(connection);
  }

  // Hands out connections in the order they were delivered. Closing empties the queue, so callers
  // still waiting get the error.
  asio::awaitable<Result<std::shared_ptr<ConnectionImpl>>> accept() override {
    auto self = shared_from_this();
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (!incoming_.empty()) {
          auto connection = std::move(incoming_.front());
          incoming_.pop_front();
          co_return connection;
        }
        if (closed_) co_return Error::io("the endpoint is closed");
      }
      co_await accept_waiters_.wait(mutex_, [&] { return !incoming_.empty() || closed_; });
    }
  }

  bool is_online() const override {
    std::lock_guard lock(mutex_);
    return online_ && !closed_;
  }

  asio::awaitable<bool> wait_online(std::chrono::milliseconds bound) override {
    return detail::on_strand(wait_online_here(bound));
  }

  asio::awaitable<bool> wait_online_here(std::chrono::milliseconds bound) {
    auto self = shared_from_this();
    asio::steady_timer timer(co_await asio::this_coro::executor, bound);
    for (;;) {
      if (is_online()) co_return true;
      // The operator finishes with whichever wait completes first and cancels the other; index 0
      // is the wait list, index 1 the timer.
      auto outcome = co_await (online_waiters_.wait(mutex_, [&] { return online_ || closed_; }) ||
                               timer.async_wait(asio::use_awaitable));
      // The bound has passed, so the answer is the state at this moment.
      if (outcome.index() == 1) co_return is_online();
    }
  }

  void set_online(bool online) {
    std::lock_guard lock(mutex_);
    online_ = online;
    online_waiters_.notify_all();
  }

  // Making an endpoint unreachable silences its present connections and makes dials to or from it
  // go unanswered. Making it reachable again helps new dials only, as silenced links stay silent.
  void set_reachable(bool reachable) {
    std::vector<std::shared_ptr<MemoryConnection>> connections;
    {
      std::lock_guard lock(mutex_);
      reachable_ = reachable;
      if (reachable) return;
      for (auto& weak : connections_) {
        if (auto connection = weak.lock()) connections.push_back(std::move(connection));
      }
    }
    // Runs after mutex_ is released because silence takes each link's mutex.
    for (auto& connection : connections) silence(connection->link());
  }

  asio::awaitable<void> close() override {
    shut_down();
    co_return;
  }

  bool is_closed() const override {
    std::lock_guard lock(mutex_);
    return closed_;
  }

  void release() override { shut_down(); }

 private:
  // Both sides stop hearing each other; each closes as timed out after its idle time-out.
  void silence(const std::shared_ptr<MemoryLink>& link) {
    {
      std::lock_guard lock(link->mutex);
      // Both ends may become unreachable one after the other; the link still gets just one pair of
      // timers.
      if (link->silent) return;
      link->silent = true;
      for (auto& weak : link->streams) {
        if (auto stream = weak.lock()) stream->waiters.notify_all();
      }
    }
    for (int side = 0; side < 2; ++side) {
      // Each side uses its own setting: with 30 s on side 0 and 10 s on side 1, side 1 reports the
      // time-out after 10 s while side 0 still counts the connection as open for another 20 s.
      auto timeout = link->config[side].idle_timeout;
      // The coroutine captures the link but not the endpoint, so the time-out is reported even if
      // the endpoint is gone by then.
      asio::co_spawn(
          executor_,
          [link, side, timeout]() -> asio::awaitable<void> {
            asio::steady_timer timer(co_await asio::this_coro::executor, timeout);
            co_await timer.async_wait(asio::use_awaitable);
            std::lock_guard lock(link->mutex);
            link->set_closed(side, {CloseKind::timed_out, 0, {}});
          },
          asio::detached);
    }
  }

  // Shared between the waiting dial and the action stored in DialAbort, which may run after the
  // dial has reached its deadline and its coroutine has ended.
  struct AbortWait {
    std::mutex mutex;
    WaitList waiters;
    bool aborted = false;
  };

  // Built outside the coroutine: g++ 12 mishandles the captures of a lambda made inside one.
  static std::function<void()> abort_action(std::shared_ptr<AbortWait> wait) {
    return [wait] {
      std::lock_guard lock(wait->mutex);
      wait->aborted = true;
      wait->waiters.notify_all();
    };
  }

  static asio::awaitable<void> wait_for_abort(std::shared_ptr<DialAbort> abort,
                                              Clock::time_point deadline) {
    return detail::on_strand(wait_for_abort_here(std::move(abort), deadline));
  }

  static asio::awaitable<void> wait_for_abort_here(std::shared_ptr<DialAbort> abort,
                                                   Clock::time_point deadline) {
    auto wait = std::make_shared<AbortWait>();
    // If the abort has already happened, the action runs inside this call and the predicate below
    // is true from the start, so no abort is missed.
    abort->on_abort(abort_action(wait));
    asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
    co_await (wait->waiters.wait(wait->mutex, [&wait] { return wait->aborted; }) ||
              timer.async_wait(asio::use_awaitable));
  }

  void shut_down() {
    std::vector<std::shared_ptr<MemoryConnection>> connections;
    {
      std::lock_guard lock(mutex_);
      // Makes close and release repeatable in any order; only the first call does the work.
      if (closed_) return;
      closed_ = true;
      // Strong pointers are collected before incoming_ is cleared. A connection nobody accepted is
      // owned by that queue alone, and clearing it first would leave its dialler without a close.
      for (auto& weak : connections_) {
        if (auto connection = weak.lock()) connections.push_back(std::move(connection));
      }
      incoming_.clear();
      accept_waiters_.notify_all();
      online_waiters_.notify_all();
    }
    for (auto& connection : connections) connection->close(0, "endpoint closing");
    std::lock_guard lock(network_->mutex);
    // Frees the address and the node id for a later bind.
    network_->by_address.erase(address_);
    network_->by_id.erase(node_id_);
  }

  asio::any_io_executor executor_;
  std::shared_ptr<MemoryNetworkState> network_;
  NodeId node_id_;
  std::vector<std::string> alpns_;
  // The relay can change during the endpoint's life, hence its own lock. The node id, protocols,
  // transport settings and address are fixed by the constructor and read without one.
  mutable std::mutex relay_mutex_;
  RelayConfig relay_;
  TransportConfig transport_;
  SocketAddress address_;

  mutable std::mutex mutex_;
  std::deque<std::shared_ptr<MemoryConnection>> incoming_;
  // May hold expired entries; track prunes them when this endpoint makes its next outgoing
  // connection.
  std::vector<std::weak_ptr<MemoryConnection>> connections_;
  WaitList accept_waiters_;
  WaitList online_waiters_;
  bool closed_ = false;
  bool online_ = true;
  bool reachable_ = true;
};

// Finds endpoints of the network by node id.
class MemoryDiscovery final : public Discovery {
 public:
  explicit MemoryDiscovery(std::shared_ptr<MemoryNetworkState> network)
      : network_(std::move(network)) {}
  std::string_view name() const override { return "memory"; }
  asio::awaitable<Result<std::vector<SocketAddress>>> resolve(NodeId node_id,
                                                              Clock::time_point) override {
    // An unknown or expired node gives an empty list rather than an error. A closed endpoint is
    // not found either, since shutting down removes its entry.
    std::lock_guard lock(network_->mutex);
    auto found = network_->by_id.find(node_id);
    if (found == network_->by_id.end()) co_return std::vector<SocketAddress>{};
    auto endpoint = found->second.lock();
    if (!endpoint) co_return std::vector<SocketAddress>{};
    co_return std::vector<SocketAddress>{endpoint->address()};
  }

 private:
  std::shared_ptr<MemoryNetworkState> network_;
};

std::shared_ptr<MemoryEndpoint> find_by_id(MemoryNetworkState& network, const NodeId& node_id) {
  std::lock_guard lock(network.mutex);
  auto found = network.by_id.find(node_id);
  return found == network.by_id.end() ? nullptr : found->second.lock();
}

}  // namespace detail

MemoryNetwork::MemoryNetwork() : state_(std::make_shared<detail::MemoryNetworkState>()) {}

// Registers the endpoint under one lock that covers both conflict checks and both insertions, so
// two binds cannot take the same id or address. Only the first configured address is used.
asio::awaitable<Result<Endpoint>> MemoryNetwork::bind(EndpointConfig config) {
  auto executor = co_await asio::this_coro::executor;
  NodeId node_id = config.secret_key.public_key();
  std::shared_ptr<detail::MemoryEndpoint> endpoint;
  // Added once bound, as the QUIC endpoint does: each is asked to publish our address.
  auto discovery = std::move(config.discovery);
  {
    std::lock_guard lock(state_->mutex);
    SocketAddress address;
    if (!config.bind_addresses.empty()) {
      address = config.bind_addresses.front();
    } else {
      address = SocketAddress::loopback_v4();
    }
    // Port 0 asks for a free choice: the first such bind gets 40000, the next 40001. The number is
    // used up even if the bind then fails with a conflict.
    if (address.port() == 0) address.set_port(state_->next_port++);
    // An entry whose endpoint no longer exists does not count as bound and is overwritten below.
    if (auto found = state_->by_id.find(node_id);
        found != state_->by_id.end() && !found->second.expired()) {
      co_return Error::conflict("node " + node_id.short_text() + " is already bound");
    }
    if (auto found = state_->by_address.find(address);
        found != state_->by_address.end() && !found->second.expired()) {
      co_return Error::conflict("address " + address.to_string() + " is already in use");
    }
    endpoint =
        std::make_shared<detail::MemoryEndpoint>(executor, state_, std::move(config), address);
    state_->by_address[address] = endpoint;
    state_->by_id[node_id] = endpoint;
  }
  // From here on the handle owns the endpoint; the registry's weak entries would not keep it
  // alive.
  Endpoint handle = detail::make_endpoint(endpoint);
  for (auto& service : discovery) handle.add_discovery(std::move(service));
  co_return handle;
}

// Each call makes a new service over the same registry, so endpoints bound later are found as
// well.
std::shared_ptr<Discovery> MemoryNetwork::discovery() const {
  return std::make_shared<detail::MemoryDiscovery>(state_);
}

// An unknown or expired node id is ignored, here and in set_online.
void MemoryNetwork::set_reachable(const NodeId& node_id, bool reachable) {
  if (auto endpoint = detail::find_by_id(*state_, node_id)) endpoint->set_reachable(reachable);
}

void MemoryNetwork::set_online(const NodeId& node_id, bool online) {
  if (auto endpoint = detail::find_by_id(*state_, node_id)) endpoint->set_online(online);
}

void MemoryNetwork::set_paths(const Connection& connection, std::vector<PathInfo> paths,
                              std::optional<std::uint64_t> selected_path_id) {
  // The cast gives null for a connection of another implementation, and the call then does
  // nothing.
  auto memory = std::dynamic_pointer_cast<detail::MemoryConnection>(connection.impl());
  if (memory) memory->set_paths(std::move(paths), selected_path_id);
}

}  // namespace varmello::net
