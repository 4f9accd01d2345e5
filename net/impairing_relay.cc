/*
 * Forwards UDP datagrams between one client and one server over two loopback sockets, on a thread
 * that runs the io_context. What the front socket receives leaves through the back socket for the
 * server, and what the back socket receives leaves through the front one for the client last heard
 * from; forward() loses, damages, doubles or delays datagrams both ways. Settings and endpoints
 * are shared with the callers' threads under the mutex, and the back socket is replaced on the
 * relay's own thread. Pending receives and timers keep the state alive until stop() ends them.
 */
#include "net/impairing_relay.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <array>
#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace varmello::net::testing {

namespace asio = boost::asio;
using Udp = asio::ip::udp;

namespace {

constexpr std::size_t kMaxDatagram = 65536;
// A datagram held back for reordering goes out after the next one, or after this long.
constexpr auto kReorderHold = std::chrono::milliseconds(5);
// A long header: flags (1), version (4), destination connection id length (1), the id.
constexpr std::size_t kLongHeaderDcidOffset = 6;

Udp::endpoint to_udp(const SocketAddress& address) {
  auto bytes = address.address_bytes();
  if (address.is_ipv4()) {
    asio::ip::address_v4::bytes_type raw{};
    std::copy(bytes.begin(), bytes.end(), raw.begin());
    return {asio::ip::address_v4(raw), address.port()};
  }
  asio::ip::address_v6::bytes_type raw{};
  std::copy(bytes.begin(), bytes.end(), raw.begin());
  return {asio::ip::address_v6(raw, address.scope_id()), address.port()};
}

Udp::endpoint loopback() { return {asio::ip::address_v4::loopback(), 0}; }

// The destination connection id of a long-header packet; none for a short header.
std::optional<std::string> long_header_dcid(std::span<const uint8_t> datagram) {
  if (datagram.size() < kLongHeaderDcidOffset || (datagram[0] & 0x80) == 0) return std::nullopt;
  // The size check above made byte 5 readable. An id of 8 bytes needs a datagram of at least 14; a
  // length of 0 gives an empty id, which still counts as one.
  std::size_t length = datagram[5];
  if (datagram.size() < kLongHeaderDcidOffset + length) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(datagram.data()) + kLongHeaderDcidOffset,
                     length);
}

}  // namespace

// Runs on one thread of its own; the settings are read under the mutex.
struct ImpairingRelay::State : std::enable_shared_from_this<State> {
  enum Direction { to_server = 0, to_client = 1 };

  asio::io_context io{1};
  Udp::socket front{io};  // the client's side
  // Shared with its pending receive, which can outlive a swap by change_source_port().
  std::shared_ptr<Udp::socket> back;
  std::thread runner;
  std::mt19937 random;

  mutable std::mutex mutex;
  RelayImpairments impairments;
  Udp::endpoint server;
  std::optional<Udp::endpoint> client;
  // Never emptied: an id seen once stays barred whenever first_datagram_per_connection is set,
  // even if the setting was off in between.
  std::set<std::string> seen_connections;

  std::vector<uint8_t> front_buffer = std::vector<uint8_t>(kMaxDatagram);
  Udp::endpoint front_sender;
  struct Held {
    std::vector<uint8_t> bytes;
    Udp::endpoint to;
    std::shared_ptr<Udp::socket> via;
  };
  std::array<std::optional<Held>, 2> held;
  std::array<std::unique_ptr<asio::steady_timer>, 2> hold_timers;

  State(const SocketAddress& target, std::uint32_t seed) : random(seed), server(to_udp(target)) {
    front.open(Udp::v4());
    front.bind(loopback());
    back = std::make_shared<Udp::socket>(io, Udp::v4());
    back->bind(loopback());
    for (auto& timer : hold_timers) timer = std::make_unique<asio::steady_timer>(io);
  }

  // Kept apart from the constructor because shared_from_this() needs a shared_ptr that already
  // owns the object. The receives are armed before the thread starts, as run() returns at once
  // when it has no work.
  void start() {
    receive_front();
    receive_back(back);
    runner = std::thread([self = shared_from_this()] { self->io.run(); });
  }

  // Closes the sockets and lets the io_context run out of work: every pending handler (each
  // holds the state) then completes, so nothing keeps the state alive.
  void stop() {
    asio::post(io, [self = shared_from_this()] {
      boost::system::error_code ignored;
      self->front.close(ignored);
      self->back->close(ignored);
      for (auto& timer : self->hold_timers) timer->cancel();
      std::lock_guard lock(self->mutex);
      for (auto& item : self->held) item.reset();  // a held datagram refers to the state too
    });
    if (runner.joinable()) runner.join();
  }

  bool chance(double fraction) {
    return fraction > 0 && std::uniform_real_distribution<double>(0, 1)(random) < fraction;
  }

  void receive_front() {
    front.async_receive_from(
        asio::buffer(front_buffer), front_sender,
        [self = shared_from_this()](boost::system::error_code error, std::size_t size) {
          // A closed socket ends the loop; after any other error the next receive is armed all the
          // same.
          if (error == asio::error::operation_aborted || !self->front.is_open()) return;
          if (!error) self->from_client(size);
          self->receive_front();
        });
  }

  void receive_back(std::shared_ptr<Udp::socket> socket) {
    // Each receive has a sender and buffer of its own, because after a change of port the old
    // socket's receive may still be pending while the new one starts.
    auto sender = std::make_shared<Udp::endpoint>();
    auto buffer = std::make_shared<std::vector<uint8_t>>(kMaxDatagram);
    socket->async_receive_from(
        asio::buffer(*buffer), *sender,
        [self = shared_from_this(), socket, sender, buffer](boost::system::error_code error,
                                                            std::size_t size) {
          if (error == asio::error::operation_aborted || !socket->is_open()) return;
          if (!error) self->from_server(std::span<const uint8_t>(buffer->data(), size));
          self->receive_back(socket);
        });
  }

  void from_client(std::size_t size) {
    std::span<const uint8_t> datagram(front_buffer.data(), size);
    std::lock_guard lock(mutex);
    client = front_sender;
    if (impairments.first_datagram_per_connection) {
      auto dcid = long_header_dcid(datagram);
      if (!dcid || !seen_connections.insert(*dcid).second) return;
    }
    forward(to_server, datagram, server, back);
  }

  void from_server(std::span<const uint8_t> datagram) {
    std::lock_guard lock(mutex);
    if (!client || impairments.drop_to_client) return;
    // Points at `front` but owns the whole State, since `front` is a plain member. Kept in `held`,
    // it makes the state own itself until the datagram is released.
    auto via = std::shared_ptr<Udp::socket>(shared_from_this(), &front);
    forward(to_client, datagram, *client, via);
  }

  // Mutex held.
  void forward(Direction direction, std::span<const uint8_t> datagram, const Udp::endpoint& to,
               const std::shared_ptr<Udp::socket>& via) {
    if (chance(impairments.loss)) return;
    std::vector<uint8_t> damaged;
    if (datagram.size() > 40 && (datagram[0] & 0x80) == 0 && chance(impairments.corrupt)) {
      damaged.assign(datagram.begin(), datagram.end());
      // A datagram of 100 bytes is hit at one of the positions 20 to 99; the XOR with a single set
      // bit always changes the byte.
      std::size_t at = std::uniform_int_distribution<std::size_t>(20, damaged.size() - 1)(random);
      damaged[at] ^= static_cast<uint8_t>(1u << (random() % 8));
      datagram = damaged;
    }
    int copies = chance(impairments.duplicate) ? 2 : 1;
    // At most one datagram per direction is held, so the next one passes it: 1 is held, 2 is sent,
    // then 1 follows.
    if (!held[direction] && chance(impairments.reorder)) {
      held[direction] = Held{{datagram.begin(), datagram.end()}, to, via};
      auto& timer = *hold_timers[direction];
      timer.expires_after(kReorderHold);
      timer.async_wait([self = shared_from_this(), direction](boost::system::error_code error) {
        if (error) return;
        std::lock_guard lock(self->mutex);
        self->release_held(direction);
      });
      return;
    }
    for (int copy = 0; copy < copies; ++copy) send(*via, datagram, to);
    if (held[direction]) {
      hold_timers[direction]->cancel();
      release_held(direction);
    }
  }

  void release_held(Direction direction) {
    // Empty when the timer had already run out as forward() cancelled it: its handler is then
    // queued without an error and still comes here.
    if (!held[direction]) return;
    auto item = std::move(*held[direction]);
    held[direction].reset();
    send(*item.via, item.bytes, item.to);
  }

  static void send(Udp::socket& socket, std::span<const uint8_t> datagram,
                   const Udp::endpoint& to) {
    boost::system::error_code ignored;
    socket.send_to(asio::buffer(datagram.data(), datagram.size()), to, 0, ignored);
  }

  // On the relay's thread: returns once done.
  template <class Action>
  void run_on_relay(Action action) {
    std::promise<void> done;
    // Must not be called on the relay's thread, which would wait for itself, nor with the mutex
    // held when the action locks it, as the one in change_source_port() does. The captures by
    // reference hold because the caller waits.
    asio::post(io, [&] {
      action();
      done.set_value();
    });
    done.get_future().wait();
  }
};

ImpairingRelay::ImpairingRelay(const SocketAddress& server, std::uint32_t seed)
    : state_(std::make_shared<State>(server, seed)) {
  state_->start();
}

// The thread is joined while state_ still owns the State, so the State is not destroyed on its own
// thread, where a runner still joinable would end the program.
ImpairingRelay::~ImpairingRelay() { state_->stop(); }

SocketAddress ImpairingRelay::address() const {
  return SocketAddress::loopback_v4(state_->front.local_endpoint().port());
}

void ImpairingRelay::set_impairments(const RelayImpairments& impairments) {
  std::lock_guard lock(state_->mutex);
  state_->impairments = impairments;
}

void ImpairingRelay::change_source_port() {
  state_->run_on_relay([state = state_.get()] {
    // Bound while the old socket is still open, so the system cannot hand out the same port again.
    auto fresh = std::make_shared<Udp::socket>(state->io, Udp::v4());
    fresh->bind(loopback());
    boost::system::error_code ignored;
    std::lock_guard lock(state->mutex);
    state->back->close(ignored);
    state->back = fresh;
    state->receive_back(fresh);
  });
}

void ImpairingRelay::set_server(const SocketAddress& server) {
  std::lock_guard lock(state_->mutex);
  // A datagram already held back still goes to the earlier server.
  state_->server = to_udp(server);
}

std::uint16_t ImpairingRelay::source_port() const {
  std::uint16_t port = 0;
  state_->run_on_relay([&] { port = state_->back->local_endpoint().port(); });
  return port;
}

}  // namespace varmello::net::testing
