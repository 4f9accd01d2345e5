#include "sync/remote/rpc_frame.h"

#include <algorithm>
#include <array>

#include "base/with_timeout.h"
#include "net/endpoint.h"

namespace varmello::sync {
namespace {

// Bodies are read in pieces of this size, so buffers grow only with the bytes that arrived.
constexpr std::size_t kReadPiece = 64 * 1024;

std::array<std::uint8_t, 8> frame_header(std::uint32_t json_length, std::uint32_t payload_length) {
  return {static_cast<std::uint8_t>(json_length >> 24),
          static_cast<std::uint8_t>(json_length >> 16),
          static_cast<std::uint8_t>(json_length >> 8),
          static_cast<std::uint8_t>(json_length),
          static_cast<std::uint8_t>(payload_length >> 24),
          static_cast<std::uint8_t>(payload_length >> 16),
          static_cast<std::uint8_t>(payload_length >> 8),
          static_cast<std::uint8_t>(payload_length)};
}

std::uint32_t big_endian_u32(const std::uint8_t* bytes) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
         (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

boost::asio::awaitable<base::Result<void>> write_parts(net::SendStream& send,
                                                       std::array<std::uint8_t, 8> header,
                                                       std::string_view json,
                                                       std::span<const std::uint8_t> payload) {
  auto wrote_header = co_await send.write_all(std::span<const std::uint8_t>(header));
  if (!wrote_header) co_return wrote_header;
  if (!json.empty()) {
    auto wrote_json = co_await send.write_all(json);
    if (!wrote_json) co_return wrote_json;
  }
  if (payload.empty()) co_return base::ok();
  co_return co_await send.write_all(payload);
}

// Moves `out` into a buffer of exactly `capacity` bytes. std::string's own growth (resize and
// reserve alike) may double the capacity past what the frame announced.
template <class Buffer>
void regrow_exactly(Buffer& out, std::size_t capacity) {
  Buffer grown;
  grown.reserve(capacity);
  grown.append(out.data(), out.size());
  out.swap(grown);
}

boost::asio::awaitable<base::Result<void>> read_growing(net::RecvStream& recv, std::string& out,
                                                        std::size_t length,
                                                        RpcBufferAllowance* allowance) {
  const std::size_t end = out.size() + length;
  std::size_t done = 0;
  while (done < length) {
    const std::size_t piece = std::min(kReadPiece, length - done);
    const std::size_t start = out.size();
    if (start + piece > out.capacity()) {
      const std::size_t capacity =
          std::min(end, std::max(start + piece, 2 * std::max(out.capacity(), kReadPiece)));
      if (allowance && !allowance->grow_to(capacity)) {
        co_return base::Error::conflict("request buffers over budget");
      }
      regrow_exactly(out, capacity);
    }
    out.resize(start + piece);
    auto read = co_await recv.read_exact(
        std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(out.data()) + start, piece));
    if (!read) co_return read;
    done += piece;
  }
  co_return base::ok();
}

boost::asio::awaitable<base::Result<void>> discard_exact(net::RecvStream& recv,
                                                         std::size_t length) {
  std::vector<std::uint8_t> scratch(std::min(kRpcDiscardScratchBytes, length));
  std::size_t done = 0;
  while (done < length) {
    const std::size_t piece = std::min(scratch.size(), length - done);
    auto read = co_await recv.read_exact(std::span<std::uint8_t>(scratch.data(), piece));
    if (!read) co_return read;
    done += piece;
  }
  co_return base::ok();
}

// Reads exactly `length` payload bytes into `out`. Each read asks for no more than what has
// arrived so far (at least one piece), so the buffer grows with the bytes that actually came
// rather than by the length announced: a peer that announces 16 MiB and sends a few bytes makes
// us hold a piece, not 16 MiB, for as long as it keeps the stream open.
boost::asio::awaitable<base::Result<void>> read_payload(net::RecvStream& recv,
                                                        std::vector<std::uint8_t>& out,
                                                        std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    const std::size_t piece = std::min(length - done, std::max(kReadPiece, done));
    out.reserve(done + piece);
    out.resize(done + piece);
    auto read = co_await recv.read_exact(std::span<std::uint8_t>(out.data() + done, piece));
    if (!read) co_return read;
    done += piece;
  }
  co_return base::ok();
}

boost::asio::awaitable<base::Result<void>> read_bodies(net::RecvStream& recv, RpcFrame& frame,
                                                       std::uint32_t json_length,
                                                       std::uint32_t payload_length,
                                                       RpcPayload payload) {
  auto json = co_await read_growing(recv, frame.json, json_length, nullptr);
  if (!json) co_return json;
  if (payload_length == 0) co_return base::ok();
  if (payload == RpcPayload::discard) co_return co_await discard_exact(recv, payload_length);
  co_return co_await read_payload(recv, frame.payload, payload_length);
}

}  // namespace

std::string rpc_frame_too_large_text(std::uint64_t json_length, std::uint64_t payload_length) {
  return "Corvastine RPC frame too large (" + std::to_string(json_length) + " / " +
         std::to_string(payload_length) + ")";
}

boost::asio::awaitable<base::Result<void>> write_rpc_frame(net::SendStream& send,
                                                           std::string_view json,
                                                           std::span<const std::uint8_t> payload,
                                                           RpcFrameTimeouts timeouts) {
  constexpr std::uint64_t kMax32 = 0xFFFF'FFFFull;
  if (json.size() > kMax32 || payload.size() > kMax32) {
    co_return base::Error::invalid("RPC frame length does not fit 32 bits (" +
                                   std::to_string(json.size()) + " / " +
                                   std::to_string(payload.size()) + ")");
  }
  auto header = frame_header(static_cast<std::uint32_t>(json.size()),
                             static_cast<std::uint32_t>(payload.size()));
  auto writing = write_parts(send, header, json, payload);
  auto written = co_await base::with_timeout(std::move(writing), timeouts.write);
  if (!written) co_return base::Error::io(std::string(kRpcWriteTimeoutText));
  co_return std::move(*written);
}

boost::asio::awaitable<base::Result<RpcFrameHeader>> read_rpc_frame_header(
    net::RecvStream& recv, std::chrono::milliseconds timeout) {
  std::array<std::uint8_t, 8> header{};
  auto reading_header = recv.read_exact(header);
  auto got_header = co_await base::with_timeout(std::move(reading_header), timeout);
  if (!got_header) co_return base::Error::io(std::string(kRpcHeaderTimeoutText));
  if (!*got_header) co_return got_header->error();
  RpcFrameHeader lengths{.json_length = big_endian_u32(header.data()),
                         .payload_length = big_endian_u32(header.data() + 4)};
  if (lengths.json_length > kMaxRpcJsonBytes || lengths.payload_length > kMaxRpcPayloadBytes) {
    co_return base::Error::invalid(
        rpc_frame_too_large_text(lengths.json_length, lengths.payload_length));
  }
  co_return lengths;
}

boost::asio::awaitable<base::Result<void>> read_rpc_body(net::RecvStream& recv, std::string& out,
                                                         std::size_t length,
                                                         RpcBufferAllowance* allowance) {
  co_return co_await read_growing(recv, out, length, allowance);
}

boost::asio::awaitable<base::Result<void>> discard_rpc_body(net::RecvStream& recv,
                                                            std::size_t length) {
  co_return co_await discard_exact(recv, length);
}

boost::asio::awaitable<base::Result<RpcFrame>> read_rpc_frame(net::RecvStream& recv,
                                                              RpcFrameTimeouts timeouts,
                                                              RpcPayload payload) {
  auto header = co_await read_rpc_frame_header(recv, timeouts.header);
  if (!header) co_return header.error();
  const std::uint32_t json_length = header->json_length;
  const std::uint32_t payload_length = header->payload_length;
  RpcFrame frame;
  auto reading = read_bodies(recv, frame, json_length, payload_length, payload);
  auto got_bodies = co_await base::with_timeout(std::move(reading), timeouts.body);
  if (!got_bodies) co_return base::Error::io(std::string(kRpcBodyTimeoutText));
  if (!*got_bodies) co_return got_bodies->error();
  co_return frame;
}

}  // namespace varmello::sync
