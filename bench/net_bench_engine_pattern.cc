// The folder-sync engine's way of moving one large file over the QUIC endpoint, without the
// engine (see engine_pattern below).

#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/blocking.h"
#include "bench/net_bench_support.h"

namespace varmello::bench {
namespace {

using net::Connection;
using net::Endpoint;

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
asio::awaitable<void> write_frame(net::SendStream& send, std::uint8_t tag,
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

asio::awaitable<Frame> read_frame(net::RecvStream& recv) {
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
    std::size_t count = co_await base::blocking(ReadChunk{&file, offset, &buffer});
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
    asio::co_spawn(executor, base::blocking(WriteBatch{batch, sink.get()}),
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

}  // namespace
}  // namespace varmello::bench
