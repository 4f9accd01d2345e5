// The QUIC endpoint on loopback: connection set-up time, and the throughput of one stream
// moving 1 GiB beside a plain blocking loopback TCP socket pair moving the same bytes. Prints the
// ratio at the end (target: QUIC at least 0.5 of TCP, goal 0.7; set-up under 10 ms) and exits 1
// when one is missed or a run fails. --benchmark_format=json writes JSON to
// standard output and the figures against their targets to standard error.
// The same stream and the same TCP pair also run between two addresses that are not loopback: a
// veth pair between two network namespaces the program makes (root and `ip` needed), otherwise
// the machine's own interface address; their ratio has the same target, printed beside the
// loopback one.
// Also: the first request on a fresh connection over a path that is not loopback (the
// machine's own interface address), and the memory a server holds while 1,000 clients a second
// send one Initial and vanish (target: under 1 GiB growth with the default limits; the
// unlimited run shows what the limits prevent).

#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <fstream>

#include "base/blocking.h"
#include "base/process.h"
#include "net/endpoint.h"
#include "net/endpoint_quic_internal.h"
#include "net/impairing_relay.h"
#include "net/udp_socket_internal.h"
#include "testing/network_namespace_pair.h"

namespace {

namespace asio = boost::asio;
using varmello::net::Connection;
using varmello::net::Endpoint;
using varmello::net::EndpointConfig;
using varmello::net::SocketAddress;

constexpr std::size_t kTotalBytes = std::size_t{1} << 30;
constexpr std::size_t kChunk = 256 * 1024;
constexpr std::string_view kAlpn = "bench/1";

// Runs `body` to its end on `io` with `threads` threads; answers its exception, if any, once
// every thread has left (thrown from the completion handler it would leave a runner thread).
std::exception_ptr run_on(asio::io_context& io, std::function<asio::awaitable<void>()> body,
                          int threads = 4) {
  std::exception_ptr failure;
  asio::co_spawn(io, body(), [&](std::exception_ptr error) {
    failure = error;
    io.stop();
  });
  std::vector<std::thread> runners;
  for (int i = 1; i < threads; ++i) runners.emplace_back([&] { io.run(); });
  io.run();
  for (auto& runner : runners) runner.join();
  return failure;
}

// Runs `body` to its end on an io_context of its own with `threads` threads.
void run(std::function<asio::awaitable<void>()> body, int threads = 4) {
  asio::io_context io(threads);
  if (auto failure = run_on(io, std::move(body), threads)) std::rethrow_exception(failure);
}

asio::awaitable<Endpoint> bind_loopback() {
  EndpointConfig config;
  config.alpns = {std::string(kAlpn)};
  config.bind_addresses = {SocketAddress::loopback_v4()};
  auto endpoint = co_await Endpoint::bind(std::move(config));
  if (!endpoint) throw std::runtime_error(endpoint.error().to_string());
  co_return std::move(*endpoint);
}

// CPU seconds this process has used so far, every thread, user and system.
double process_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& value) {
    return static_cast<double>(value.tv_sec) + static_cast<double>(value.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The process's CPU time per GiB moved since `cpu_at_start`: on a machine whose cores are all
// busy, throughput follows this cost rather than the transport's design.
void report_cpu_per_gib(benchmark::State& state, double cpu_at_start) {
  double gib = static_cast<double>(state.iterations() * kTotalBytes) / (1 << 30);
  if (gib > 0) state.counters["cpu_s_per_GiB"] = (process_cpu_seconds() - cpu_at_start) / gib;
}

template <class T>
T must(varmello::base::Result<T> result) {
  if (!result) throw std::runtime_error(result.error().to_string());
  return std::move(*result);
}

void must(varmello::base::Result<void> result) {
  if (!result) throw std::runtime_error(result.error().to_string());
}

void BM_QuicConnect(benchmark::State& state) {
  run([&]() -> asio::awaitable<void> {
    Endpoint server = co_await bind_loopback();
    Endpoint client = co_await bind_loopback();
    for (auto _ : state) {
      auto dialled = must(co_await client.connect(server.address(), kAlpn));
      auto accepted = must(co_await server.accept());
      state.PauseTiming();
      dialled.close(0, "done");
      co_await accepted.closed();
      state.ResumeTiming();
    }
    co_await client.close();
    co_await server.close();
  });
}
BENCHMARK(BM_QuicConnect)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_QuicStream1GiB(benchmark::State& state) {
  double cpu_at_start = 0;
  run([&]() -> asio::awaitable<void> {
    Endpoint server = co_await bind_loopback();
    Endpoint client = co_await bind_loopback();
    std::vector<uint8_t> chunk(kChunk, 0x5a);
    cpu_at_start = process_cpu_seconds();
    for (auto _ : state) {
      auto dialled = must(co_await client.connect(server.address(), kAlpn));
      auto accepted = must(co_await server.accept());
      auto stream = must(co_await dialled.open_bi());
      auto executor = co_await asio::this_coro::executor;
      auto send = std::make_shared<varmello::net::SendStream>(std::move(stream.send));
      asio::co_spawn(
          executor,
          [send, &chunk]() -> asio::awaitable<void> {
            for (std::size_t sent = 0; sent < kTotalBytes; sent += kChunk) {
              must(co_await send->write_all(chunk));
            }
            must(send->finish());
          },
          asio::detached);
      auto incoming = must(co_await accepted.accept_bi());
      std::vector<uint8_t> buffer(kChunk);
      std::size_t received = 0;
      for (;;) {
        std::size_t count = must(co_await incoming.recv.read_some(buffer));
        if (count == 0) break;
        received += count;
      }
      if (received != kTotalBytes) throw std::runtime_error("short QUIC transfer");
      dialled.close(0, "done");
    }
    report_cpu_per_gib(state, cpu_at_start);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotalBytes));
    co_await client.close();
    co_await server.close();
  });
}
BENCHMARK(BM_QuicStream1GiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Sends kTotalBytes from `client` to `server` in kChunk writes on a thread of its own while this
// thread reads; whether every byte arrived.
bool stream_over_tcp(asio::ip::tcp::socket& client, asio::ip::tcp::socket& server,
                     const std::vector<uint8_t>& chunk, std::vector<uint8_t>& buffer) {
  boost::system::error_code send_error;
  std::thread sender([&] {
    for (std::size_t sent = 0; sent < kTotalBytes && !send_error; sent += kChunk) {
      asio::write(client, asio::buffer(chunk), send_error);
    }
    client.shutdown(asio::ip::tcp::socket::shutdown_send, send_error);
  });
  std::size_t received = 0;
  for (;;) {
    boost::system::error_code error;
    received += server.read_some(asio::buffer(buffer), error);
    if (error) break;
  }
  sender.join();
  return received == kTotalBytes && !send_error;
}

// The reference: a plain blocking loopback TCP socket pair, one thread writing 256 KiB chunks as
// fast as the kernel takes them, this one reading them.
void BM_TcpStream1GiB(benchmark::State& state) {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
  std::vector<uint8_t> chunk(kChunk, 0x5a);
  std::vector<uint8_t> buffer(kChunk);
  double cpu_at_start = process_cpu_seconds();
  for (auto _ : state) {
    asio::ip::tcp::socket client(io);
    client.connect(acceptor.local_endpoint());
    asio::ip::tcp::socket server = acceptor.accept();
    if (!stream_over_tcp(client, server, chunk, buffer)) {
      state.SkipWithError("short TCP transfer");
      break;
    }
  }
  report_cpu_per_gib(state, cpu_at_start);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotalBytes));
}
BENCHMARK(BM_TcpStream1GiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The folder-sync engine's way of moving one large file, without the engine: each side's
// endpoint on an io_context of its own with `range(0)` threads (the sync service runs each
// engine on one), the puller asking for the file with a small control frame on the stream it
// opened, the server answering on the same stream with a header frame, then frames of a 5-byte
// header (tag, big-endian length) written apart from their 256 KiB body, each body read on the
// blocking pool first, and an end frame. The puller reads each frame's header and body with
// read_exact into a fresh buffer and gathers the bodies into batches of up to 8 MiB that the
// blocking pool copies away while the next one forms, as the engine's background writer does.
namespace engine_pattern {

constexpr std::uint8_t kControlTag = 1;
constexpr std::uint8_t kDataTag = 2;
constexpr std::size_t kReadSize = 256 * 1024;
constexpr std::size_t kBatchLimit = 8u << 20;

std::array<uint8_t, 5> frame_header(std::uint8_t tag, std::size_t length) {
  auto size = static_cast<std::uint32_t>(length);
  return {tag, static_cast<uint8_t>(size >> 24), static_cast<uint8_t>(size >> 16),
          static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)};
}

// A frame up to 64 KiB goes out with its header in one write, a larger one in two.
asio::awaitable<void> write_frame(varmello::net::SendStream& send, std::uint8_t tag,
                                  std::span<const uint8_t> body) {
  auto header = frame_header(tag, body.size());
  if (body.size() <= 64 * 1024) {
    std::vector<uint8_t> joined(header.begin(), header.end());
    joined.insert(joined.end(), body.begin(), body.end());
    must(co_await send.write_all(joined));
    co_return;
  }
  must(co_await send.write_all(header));
  must(co_await send.write_all(body));
}

struct Frame {
  std::uint8_t tag = 0;
  std::string payload;
};

asio::awaitable<Frame> read_frame(varmello::net::RecvStream& recv) {
  std::array<uint8_t, 5> header{};
  must(co_await recv.read_exact(header));
  Frame frame;
  frame.tag = header[0];
  std::size_t length = std::size_t{header[1]} << 24 | std::size_t{header[2]} << 16 |
                       std::size_t{header[3]} << 8 | header[4];
  frame.payload.resize(length);
  if (length > 0) {
    must(co_await recv.read_exact(
        {reinterpret_cast<uint8_t*>(frame.payload.data()), frame.payload.size()}));
  }
  co_return frame;
}

// The file's bytes, "read" on the blocking pool as the engine reads its file from the page cache.
struct ReadChunk {
  const std::vector<uint8_t>* file;
  std::size_t offset;
  std::vector<char>* buffer;
  std::size_t operator()() const {
    std::size_t count = std::min(buffer->size(), file->size() - offset);
    std::memcpy(buffer->data(), file->data() + offset, count);
    return count;
  }
};

asio::awaitable<void> serve(Connection connection, const std::vector<uint8_t>& file) {
  auto stream = must(co_await connection.accept_bi());
  auto request = co_await read_frame(stream.recv);
  if (request.tag != kControlTag) throw std::runtime_error("expected a request");
  std::string header_text(180, 'h');
  co_await write_frame(stream.send, kControlTag,
                       {reinterpret_cast<const uint8_t*>(header_text.data()), header_text.size()});
  std::vector<char> buffer(kReadSize);
  for (std::size_t offset = 0;;) {
    std::size_t count = co_await varmello::base::blocking(ReadChunk{&file, offset, &buffer});
    if (count == 0) break;
    offset += count;
    co_await write_frame(stream.send, kDataTag,
                         {reinterpret_cast<const uint8_t*>(buffer.data()), count});
  }
  std::string end_text = "{\"type\":\"FileEnd\"}";
  co_await write_frame(stream.send, kControlTag,
                       {reinterpret_cast<const uint8_t*>(end_text.data()), end_text.size()});
  must(stream.send.finish());
  // The puller closes the connection once it has everything.
  co_await connection.closed();
}

// Copies a batch away on the blocking pool, as the background writer writes it to its file.
struct WriteBatch {
  std::shared_ptr<std::string> batch;
  std::vector<char>* sink;
  std::size_t operator()() const {
    std::memcpy(sink->data(), batch->data(), std::min(batch->size(), sink->size()));
    return batch->size();
  }
};

asio::awaitable<std::size_t> pull(Connection connection) {
  auto stream = must(co_await connection.open_bi());
  std::string request_text = "{\"type\":\"RequestFile\",\"path\":\"big.bin\"}";
  co_await write_frame(
      stream.send, kControlTag,
      {reinterpret_cast<const uint8_t*>(request_text.data()), request_text.size()});
  auto header = co_await read_frame(stream.recv);
  if (header.tag != kControlTag) throw std::runtime_error("expected a file header");
  auto sink = std::make_shared<std::vector<char>>(kBatchLimit + kReadSize);
  std::string forming;
  std::size_t received = 0;
  // One batch is written while the next one forms; a full batch waits for the one before.
  auto executor = co_await asio::this_coro::executor;
  auto writing = std::make_shared<bool>(false);
  asio::steady_timer written(executor, std::chrono::steady_clock::time_point::max());
  auto wait_written = [&]() -> asio::awaitable<void> {
    while (*writing) {
      boost::system::error_code ignored;
      co_await written.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    }
  };
  auto start_batch = [&] {
    auto batch = std::make_shared<std::string>(std::move(forming));
    forming.clear();
    *writing = true;
    asio::co_spawn(executor, varmello::base::blocking(WriteBatch{batch, sink.get()}),
                   [writing, sink, &written](std::exception_ptr, std::size_t) {
                     *writing = false;
                     written.cancel();
                   });
  };
  for (;;) {
    auto frame = co_await read_frame(stream.recv);
    if (frame.tag != kDataTag) break;
    received += frame.payload.size();
    forming += frame.payload;
    if (*writing && forming.size() < kBatchLimit) continue;
    co_await wait_written();
    start_batch();
  }
  co_await wait_written();
  if (!forming.empty()) start_batch();
  co_await wait_written();
  connection.close(0, "done");
  co_return received;
}

}  // namespace engine_pattern

// Range 0: threads of each side's io_context (1: as the sync service runs its engines).
void BM_QuicEngineFile1GiB(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  std::vector<uint8_t> file(kTotalBytes);
  for (std::size_t i = 0; i < file.size(); i += 4096) file[i] = static_cast<uint8_t>(i >> 12);
  double cpu_at_start = process_cpu_seconds();
  for (auto _ : state) {
    asio::io_context serving(threads);
    asio::io_context pulling(threads);
    std::optional<Endpoint> server;
    std::optional<Endpoint> client;
    // Binding on each context makes its sockets and connections run there.
    auto bind_on = [](asio::io_context& io, std::optional<Endpoint>& out) {
      asio::co_spawn(
          io, [&out]() -> asio::awaitable<void> { out = co_await bind_loopback(); },
          [](std::exception_ptr error) {
            if (error) std::rethrow_exception(error);
          });
      // Not run() to its end: the endpoint's receive loops keep the context busy from now on.
      while (!out) io.run_one();
    };
    bind_on(serving, server);
    bind_on(pulling, client);
    std::size_t received = 0;
    std::exception_ptr failure;
    auto keep_failure = [&failure](std::exception_ptr error) {
      if (error && !failure) failure = error;
    };
    asio::co_spawn(
        serving,
        [&]() -> asio::awaitable<void> {
          auto accepted = must(co_await server->accept());
          co_await engine_pattern::serve(accepted, file);
          co_await server->close();
        },
        keep_failure);
    // The puller runs on a strand: its batch writes complete there too.
    asio::co_spawn(
        asio::make_strand(pulling),
        [&]() -> asio::awaitable<void> {
          auto dialled = must(co_await client->connect(server->address(), kAlpn));
          received = co_await engine_pattern::pull(dialled);
          co_await client->close();
        },
        keep_failure);
    std::vector<std::thread> runners;
    for (auto* io : {&serving, &pulling}) {
      for (int i = 0; i < threads; ++i) runners.emplace_back([io] { io->run(); });
    }
    for (auto& runner : runners) runner.join();
    server.reset();
    client.reset();
    if (failure) std::rethrow_exception(failure);
    if (received != kTotalBytes) throw std::runtime_error("short engine-pattern transfer");
  }
  report_cpu_per_gib(state, cpu_at_start);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotalBytes));
}
BENCHMARK(BM_QuicEngineFile1GiB)
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

asio::awaitable<varmello::base::Result<Endpoint>> bind_at(SocketAddress address) {
  EndpointConfig config;
  config.alpns = {std::string(kAlpn)};
  config.bind_addresses = {address};
  co_return co_await Endpoint::bind(std::move(config));
}


// The same stream as BM_QuicStream1GiB and BM_TcpStream1GiB between two addresses that are
// not loopback: where it can (root, `ip`), a veth pair between two network namespaces this
// program makes (each end's sockets opened by a thread inside its namespace, so that the bytes
// cross the veth pair at its MTU of 1500), otherwise the machine's own interface address for
// both ends.
struct OffLoopbackPath {
  std::string description;
  SocketAddress server_address;
  SocketAddress client_address;
  // Side a is the server's, side b the client's; none when both ends use the machine's own
  // address.
  std::unique_ptr<varmello::testing::NetworkNamespacePair> namespaces;

  // Runs `work` on a thread inside the side's namespace (here, when there is none) and waits.
  void on_server_side(const std::function<void()>& work) const {
    on(namespaces ? &namespaces->a() : nullptr, work);
  }
  void on_client_side(const std::function<void()>& work) const {
    on(namespaces ? &namespaces->b() : nullptr, work);
  }

 private:
  static void on(const varmello::testing::NetworkNamespace* space,
                 const std::function<void()>& work) {
    if (!space) return work();
    must(space->run(work));
  }
};

varmello::base::Result<OffLoopbackPath> veth_path() {
  OffLoopbackPath path;
  path.namespaces =
      TRY(varmello::testing::NetworkNamespacePair::create("10.213.0.1/30", "10.213.0.2/30"));
  path.server_address = SocketAddress::ipv4({10, 213, 0, 1}, 0);
  path.client_address = SocketAddress::ipv4({10, 213, 0, 2}, 0);
  path.description = "veth pair between two network namespaces (MTU 1500)";
  return path;
}

// Made once for the whole program; nothing when there is no path besides loopback.
const OffLoopbackPath* off_loopback_path() {
  static std::optional<OffLoopbackPath> path = []() -> std::optional<OffLoopbackPath> {
    auto veth = veth_path();
    if (veth) return std::move(*veth);
    std::fprintf(stderr, "net_bench: no veth pair (%s); the machine's own address instead\n",
                 veth.error().to_string().c_str());
    for (const auto& address : varmello::net::detail::interface_addresses()) {
      if (!address.is_ipv4() || address.is_loopback()) continue;
      OffLoopbackPath own;
      own.server_address = address;
      own.server_address.set_port(0);
      own.client_address = own.server_address;
      // The kernel routes it through the loopback interface: loopback-sized datagrams.
      own.description = "the machine's own address " + address.ip_string() + " (through loopback)";
      return own;
    }
    return std::nullopt;
  }();
  return path ? &*path : nullptr;
}

std::string off_loopback_description;

enum class Side { server, client };

// Binds the side's endpoint from a thread inside its namespace (the endpoint's socket belongs
// to it), running `io` until the bind's coroutine has ended, its completion handler too (which
// writes to this frame's `failure`).
void bind_on_side(asio::io_context& io, const OffLoopbackPath& path, Side side,
                  std::optional<Endpoint>& out) {
  SocketAddress address = side == Side::server ? path.server_address : path.client_address;
  auto bind = [&io, &out, address] {
    std::exception_ptr failure;
    bool done = false;
    asio::co_spawn(
        io, [&out, address]() -> asio::awaitable<void> { out = must(co_await bind_at(address)); },
        [&failure, &done](std::exception_ptr error) {
          failure = error;
          done = true;
        });
    while (!done) io.run_one();
    if (failure) std::rethrow_exception(failure);
  };
  if (side == Side::server) {
    path.on_server_side(bind);
  } else {
    path.on_client_side(bind);
  }
}

// A fresh connection and one small request and answer on it over the path that is not
// loopback: ngtcp2 treats it as a network path (no loopback shortcuts, handshake pacing).
void BM_QuicFirstRequestOnANetworkPath(benchmark::State& state) {
  const OffLoopbackPath* path = off_loopback_path();
  if (!path) {
    state.SkipWithError("no IPv4 address besides loopback");
    return;
  }
  asio::io_context io(4);
  std::optional<Endpoint> server;
  std::optional<Endpoint> client;
  bind_on_side(io, *path, Side::server, server);
  bind_on_side(io, *path, Side::client, client);
  std::exception_ptr failure = run_on(
      io,
      [&]() -> asio::awaitable<void> {
        std::array<uint8_t, 4> buffer{};
        for (auto _ : state) {
          auto dialled = must(co_await client->connect(server->address(), kAlpn));
          auto accepted = must(co_await server->accept());
          auto stream = must(co_await dialled.open_bi());
          must(co_await stream.send.write_all(std::string_view("ping")));
          auto incoming = must(co_await accepted.accept_bi());
          must(co_await incoming.recv.read_exact(buffer));
          must(co_await incoming.send.write_all(std::string_view("pong")));
          must(co_await stream.recv.read_exact(buffer));
          state.PauseTiming();
          dialled.close(0, "done");
          co_await accepted.closed();
          state.ResumeTiming();
        }
        co_await client->close();
        co_await server->close();
      });
  server.reset();
  client.reset();
  if (failure) std::rethrow_exception(failure);
}
BENCHMARK(BM_QuicFirstRequestOnANetworkPath)->Unit(benchmark::kMillisecond)->UseRealTime();


void BM_QuicStream1GiBOffLoopback(benchmark::State& state) {
  const OffLoopbackPath* path = off_loopback_path();
  if (!path) {
    state.SkipWithError("no IPv4 address besides loopback");
    return;
  }
  off_loopback_description = path->description;
  std::vector<uint8_t> chunk(kChunk, 0x5a);
  double cpu_at_start = process_cpu_seconds();
  for (auto _ : state) {
    asio::io_context io(4);
    std::optional<Endpoint> server;
    std::optional<Endpoint> client;
    bind_on_side(io, *path, Side::server, server);
    bind_on_side(io, *path, Side::client, client);
    std::size_t received = 0;
    std::exception_ptr failure = run_on(
        io,
        [&]() -> asio::awaitable<void> {
          auto dialled = must(co_await client->connect(server->address(), kAlpn));
          auto accepted = must(co_await server->accept());
          auto stream = must(co_await dialled.open_bi());
          auto send = std::make_shared<varmello::net::SendStream>(std::move(stream.send));
          asio::co_spawn(
              io,
              [send, &chunk]() -> asio::awaitable<void> {
                for (std::size_t sent = 0; sent < kTotalBytes; sent += kChunk) {
                  must(co_await send->write_all(chunk));
                }
                must(send->finish());
              },
              asio::detached);
          auto incoming = must(co_await accepted.accept_bi());
          std::vector<uint8_t> buffer(kChunk);
          for (;;) {
            std::size_t count = must(co_await incoming.recv.read_some(buffer));
            if (count == 0) break;
            received += count;
          }
          dialled.close(0, "done");
          co_await client->close();
          co_await server->close();
        });
    server.reset();
    client.reset();
    if (failure) std::rethrow_exception(failure);
    if (received != kTotalBytes) throw std::runtime_error("short QUIC transfer");
  }
  report_cpu_per_gib(state, cpu_at_start);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotalBytes));
}
BENCHMARK(BM_QuicStream1GiBOffLoopback)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

void BM_TcpStream1GiBOffLoopback(benchmark::State& state) {
  const OffLoopbackPath* path = off_loopback_path();
  if (!path) {
    state.SkipWithError("no IPv4 address besides loopback");
    return;
  }
  asio::io_context io;
  const auto server_ip = asio::ip::make_address(path->server_address.ip_string());
  const auto client_ip = asio::ip::make_address(path->client_address.ip_string());
  std::optional<asio::ip::tcp::acceptor> acceptor;
  path->on_server_side([&] { acceptor.emplace(io, asio::ip::tcp::endpoint(server_ip, 0)); });
  std::vector<uint8_t> chunk(kChunk, 0x5a);
  std::vector<uint8_t> buffer(kChunk);
  double cpu_at_start = process_cpu_seconds();
  for (auto _ : state) {
    asio::ip::tcp::socket client(io);
    path->on_client_side([&] {
      client.open(asio::ip::tcp::v4());
      client.bind(asio::ip::tcp::endpoint(client_ip, 0));
      client.connect(acceptor->local_endpoint());
    });
    asio::ip::tcp::socket server = acceptor->accept();
    if (!stream_over_tcp(client, server, chunk, buffer)) {
      state.SkipWithError("short TCP transfer");
      break;
    }
  }
  report_cpu_per_gib(state, cpu_at_start);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotalBytes));
}
BENCHMARK(BM_TcpStream1GiBOffLoopback)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

constexpr int kFloodSeconds = 5;
constexpr int kFloodPerSecond = 1000;

std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

asio::awaitable<void> dial_and_forget(Endpoint client, varmello::net::EndpointAddress target,
                                      varmello::net::ConnectOptions options) {
  (void)co_await client.connect(target, kAlpn, options);
}

// The flooding clients, in a child process so that their memory is not counted: one endpoint
// dials 1,000 times a second through a relay that lets only each dial's first datagram reach
// the server and nothing come back.
[[noreturn]] void flood(int from_parent) {
  std::array<uint8_t, 2 + 32> message{};
  if (read(from_parent, message.data(), message.size()) != static_cast<ssize_t>(message.size())) {
    _exit(1);
  }
  auto port = static_cast<std::uint16_t>(message[0] << 8 | message[1]);
  auto node_id = must(varmello::net::NodeId::from_bytes(std::span(message).subspan(2)));
  run([&]() -> asio::awaitable<void> {
    varmello::net::testing::ImpairingRelay relay(SocketAddress::loopback_v4(port));
    relay.set_impairments({.drop_to_client = true, .first_datagram_per_connection = true});
    Endpoint client = co_await bind_loopback();
    varmello::net::EndpointAddress target{node_id, std::nullopt, {relay.address()}};
    auto executor = co_await asio::this_coro::executor;
    asio::steady_timer tick(executor);
    auto start = std::chrono::steady_clock::now();
    int launched = 0;
    varmello::net::ConnectOptions options;
    options.timeout = std::chrono::milliseconds(300);
    for (;;) {
      auto elapsed = std::chrono::steady_clock::now() - start;
      if (elapsed >= std::chrono::seconds(kFloodSeconds)) break;
      int due =
          static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() *
                           kFloodPerSecond / 1000);
      for (; launched < due; ++launched) {
        asio::co_spawn(executor, dial_and_forget(client, target, options), asio::detached);
      }
      tick.expires_after(std::chrono::milliseconds(1));
      co_await tick.async_wait(asio::use_awaitable);
    }
  });
  _exit(0);
}

// Range 0: the default incoming limits; 1: no limits and the former ten-second handshake
// time-out.
void BM_AbandonedHandshakeFlood(benchmark::State& state) {
  bool unlimited = state.range(0) == 1;
  std::size_t growth = 0;
  std::size_t held = 0;
  for (auto _ : state) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
    pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
      close(pipe_fds[1]);
      flood(pipe_fds[0]);
    }
    close(pipe_fds[0]);
    run([&]() -> asio::awaitable<void> {
      EndpointConfig config;
      config.alpns = {std::string(kAlpn)};
      config.bind_addresses = {SocketAddress::loopback_v4()};
      if (unlimited) {
        config.incoming.max_handshakes = SIZE_MAX;
        config.incoming.retry_above_handshakes = SIZE_MAX;
        config.incoming.max_connections = SIZE_MAX;
        config.incoming.handshake_timeout = std::chrono::seconds(10);
      }
      Endpoint server = must(co_await Endpoint::bind(std::move(config)));
      std::size_t before = resident_bytes();
      std::array<uint8_t, 2 + 32> message{};
      std::uint16_t port = server.bound_sockets().front().port();
      message[0] = static_cast<uint8_t>(port >> 8);
      message[1] = static_cast<uint8_t>(port);
      auto key = server.node_id().bytes();
      std::copy(key.begin(), key.end(), message.begin() + 2);
      if (write(pipe_fds[1], message.data(), message.size()) !=
          static_cast<ssize_t>(message.size())) {
        throw std::runtime_error("cannot reach the flooding process");
      }
      asio::steady_timer tick(co_await asio::this_coro::executor);
      for (int sample = 0; sample < (kFloodSeconds + 1) * 10; ++sample) {
        tick.expires_after(std::chrono::milliseconds(100));
        co_await tick.async_wait(asio::use_awaitable);
        growth = std::max(growth, resident_bytes() - std::min(before, resident_bytes()));
        held =
            std::max(held, varmello::net::detail::quic_endpoint_stats(server).incoming_handshakes);
      }
      co_await server.close();
    });
    close(pipe_fds[1]);
    int status = 0;
    waitpid(child, &status, 0);
  }
  state.counters["rss_growth_MiB"] = static_cast<double>(growth) / (1 << 20);
  state.counters["handshakes_held"] = static_cast<double>(held);
}
BENCHMARK(BM_AbandonedHandshakeFlood)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// The output Google Benchmark was asked for (console, or JSON with --benchmark_format=json), plus
// the figures against their targets once the runs are done: on standard output after the
// console table, on standard error after JSON (which stays parseable). A run that failed
// counts as a missed target.
class RatioReporter : public benchmark::BenchmarkReporter {
 public:
  explicit RatioReporter(std::string_view format) {
    if (format == "json") {
      inner_ = std::make_unique<benchmark::JSONReporter>();
      summary_ = stderr;
    } else {
      inner_ = std::make_unique<benchmark::ConsoleReporter>();
    }
  }

  bool ReportContext(const Context& context) override { return inner_->ReportContext(context); }

  void ReportRuns(const std::vector<Run>& runs) override {
    inner_->ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.error_occurred) {
        std::fprintf(summary_, "%s failed: %s\n", run.benchmark_name().c_str(),
                     run.error_message.c_str());
        missed_ = true;
        continue;
      }
      auto rate = run.counters.find("bytes_per_second");
      if (rate != run.counters.end()) rates_[run.benchmark_name()] = rate->second.value;
      auto cpu = run.counters.find("cpu_s_per_GiB");
      if (cpu != run.counters.end()) cpu_per_gib_[run.benchmark_name()] = cpu->second.value;
      if (run.benchmark_name().starts_with("BM_QuicConnect")) {
        connect_ms_ = run.GetAdjustedRealTime();
      }
      if (run.benchmark_name() == "BM_AbandonedHandshakeFlood/0/iterations:1/real_time") {
        auto growth = run.counters.find("rss_growth_MiB");
        if (growth != run.counters.end()) flood_growth_mib_ = growth->second.value;
      }
    }
  }

  void Finalize() override {
    inner_->Finalize();
    std::fflush(stdout);
    std::optional<double> quic, tcp, quic_cpu, tcp_cpu, quic_off, tcp_off, quic_off_cpu,
        tcp_off_cpu;
    constexpr std::string_view kOff = "OffLoopback";
    for (const auto& [name, rate] : rates_) {
      const bool off = name.find(kOff) != std::string::npos;
      if (name.starts_with("BM_QuicStream1GiB")) (off ? quic_off : quic) = rate;
      if (name.starts_with("BM_TcpStream1GiB")) (off ? tcp_off : tcp) = rate;
    }
    for (const auto& [name, cpu] : cpu_per_gib_) {
      const bool off = name.find(kOff) != std::string::npos;
      if (name.starts_with("BM_QuicStream1GiB")) (off ? quic_off_cpu : quic_cpu) = cpu;
      if (name.starts_with("BM_TcpStream1GiB")) (off ? tcp_off_cpu : tcp_cpu) = cpu;
    }
    if (connect_ms_) {
      std::fprintf(summary_, "QUIC connection set-up: %.2f ms (target < 10 ms)\n", *connect_ms_);
      if (*connect_ms_ >= 10) missed_ = true;
    }
    if (quic && tcp && *tcp > 0) {
      std::fprintf(summary_,
                   "Loopback: QUIC %.0f MiB/s, blocking TCP pair %.0f MiB/s: ratio %.2f (target "
                   ">= 0.50, goal 0.70)\n",
                   *quic / (1 << 20), *tcp / (1 << 20), *quic / *tcp);
      if (*quic / *tcp < 0.5) missed_ = true;
    }
    if (quic_cpu && tcp_cpu) {
      std::fprintf(summary_,
                   "CPU per GiB moved (both ends, every thread): QUIC %.2f s, TCP pair %.2f s; "
                   "one-minute load average %.1f\n",
                   *quic_cpu, *tcp_cpu, load_average());
    }
    if (quic_off && tcp_off && *tcp_off > 0) {
      std::fprintf(summary_,
                   "Off loopback (%s): QUIC %.0f MiB/s, blocking TCP pair %.0f MiB/s: ratio %.2f "
                   "(target >= 0.50, goal 0.70)\n",
                   off_loopback_description.c_str(), *quic_off / (1 << 20), *tcp_off / (1 << 20),
                   *quic_off / *tcp_off);
      if (*quic_off / *tcp_off < 0.5) missed_ = true;
    }
    if (quic_off_cpu && tcp_off_cpu) {
      std::fprintf(summary_,
                   "CPU per GiB moved off loopback: QUIC %.2f s, TCP pair %.2f s; one-minute load "
                   "average %.1f\n",
                   *quic_off_cpu, *tcp_off_cpu, load_average());
    }
    for (const auto& [name, rate] : rates_) {
      if (!name.starts_with("BM_QuicEngineFile1GiB/")) continue;
      auto threads = name.substr(std::string_view("BM_QuicEngineFile1GiB/").size());
      threads = threads.substr(0, threads.find('/'));
      auto cpu = cpu_per_gib_.find(name);
      std::fprintf(summary_,
                   "The sync engine's pattern, %s thread(s) per side: %.0f MiB/s, CPU %.2f s per "
                   "GiB (no target)\n",
                   threads.c_str(), rate / (1 << 20),
                   cpu != cpu_per_gib_.end() ? cpu->second : 0.0);
    }
    if (flood_growth_mib_) {
      std::fprintf(summary_,
                   "1,000 abandoned handshakes a second: %.0f MiB more memory (target < 1024)\n",
                   *flood_growth_mib_);
      if (*flood_growth_mib_ >= 1024) missed_ = true;
    }
  }

  // Whether a measured figure missed its target.
  bool missed() const { return missed_; }

 private:
  std::unique_ptr<benchmark::BenchmarkReporter> inner_;
  FILE* summary_ = stdout;
  static double load_average() {
    double loads[1] = {0};
    return getloadavg(loads, 1) == 1 ? loads[0] : 0;
  }

  std::map<std::string, double> rates_;
  std::map<std::string, double> cpu_per_gib_;
  std::optional<double> connect_ms_;
  std::optional<double> flood_growth_mib_;
  bool missed_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  std::string format = "console";
  for (int i = 1; i < argc; ++i) {
    constexpr std::string_view kFormat = "--benchmark_format=";
    if (std::string_view(argv[i]).starts_with(kFormat)) format = argv[i] + kFormat.size();
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter(format);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return reporter.missed() ? 1 : 0;
}
