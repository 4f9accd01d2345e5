#pragma once
// The peer RPC frame: one per direction on each bidirectional stream. An 8-byte header (the
// JSON length and the payload length, each an unsigned 32-bit big-endian number), the compact
// JSON document, then the opaque payload (none when its length is 0).
//
// The reader refuses a JSON length above 2 MiB or a payload length above 16 MiB before it
// reads or allocates anything of the bodies. Each phase (header, bodies, whole write) has its
// own bound of 15 seconds by default; tests make the bounds short.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace varmello::net {
class SendStream;
class RecvStream;
}  // namespace varmello::net

namespace varmello::sync {

inline constexpr std::uint32_t kMaxRpcJsonBytes = 2'097'152;
inline constexpr std::uint32_t kMaxRpcPayloadBytes = 16'777'216;

inline constexpr std::string_view kRpcWriteTimeoutText = "Corvastine QUIC write timeout";
inline constexpr std::string_view kRpcHeaderTimeoutText = "Corvastine QUIC read timeout";
inline constexpr std::string_view kRpcBodyTimeoutText = "Corvastine QUIC payload read timeout";

// The bounds of the three network phases of one frame.
struct RpcFrameTimeouts {
  std::chrono::milliseconds header{15'000};
  std::chrono::milliseconds body{15'000};
  std::chrono::milliseconds write{15'000};
};

struct RpcFrame {
  std::string json;
  std::vector<std::uint8_t> payload;
};

// What the reader keeps of the payload. A request's payload is never used, so the serving side
// reads it without keeping (or allocating) it.
enum class RpcPayload { keep, discard };

// "Corvastine RPC frame too large (json / payload)".
std::string rpc_frame_too_large_text(std::uint64_t json_length, std::uint64_t payload_length);

// Writes the header, the JSON and (when not empty) the payload within `timeouts.write`. Does
// not finish the stream. A length beyond 32 bits fails before anything is written.
boost::asio::awaitable<base::Result<void>> write_rpc_frame(net::SendStream& send,
                                                           std::string_view json,
                                                           std::span<const std::uint8_t> payload,
                                                           RpcFrameTimeouts timeouts);

// Asked before a body buffer grows; a false answer stops the read.
class RpcBufferAllowance {
 public:
  virtual ~RpcBufferAllowance() = default;
  // May the buffer hold `bytes` (its new capacity)?
  virtual bool grow_to(std::size_t bytes) = 0;
};

struct RpcFrameHeader {
  std::uint32_t json_length = 0;
  std::uint32_t payload_length = 0;
};

// The pieces of read_rpc_frame, for the serving side, which reads a request's bodies under its
// own bounds. The header within `timeout`, refused when a length passes its limit:
boost::asio::awaitable<base::Result<RpcFrameHeader>> read_rpc_frame_header(
    net::RecvStream& recv, std::chrono::milliseconds timeout);
// Appends exactly `length` bytes to `out` as they arrive. The buffer grows at most to twice
// its size at a time and never beyond the `length` announced; `allowance` (when given) is
// asked before each growth. No bound of its own: the caller races it against its timer.
boost::asio::awaitable<base::Result<void>> read_rpc_body(net::RecvStream& recv, std::string& out,
                                                         std::size_t length,
                                                         RpcBufferAllowance* allowance);
// Reads `length` bytes without keeping them, through a small scratch buffer.
boost::asio::awaitable<base::Result<void>> discard_rpc_body(net::RecvStream& recv,
                                                            std::size_t length);
// The scratch buffer discard_rpc_body holds while it reads.
inline constexpr std::size_t kRpcDiscardScratchBytes = 16 * 1024;

// Reads one frame: the header within `timeouts.header`, then both bodies within
// `timeouts.body`. The JSON and payload buffers grow with the bytes that actually arrive rather
// than by the announced lengths, so a peer that announces much and sends little makes us hold
// little.
boost::asio::awaitable<base::Result<RpcFrame>> read_rpc_frame(net::RecvStream& recv,
                                                              RpcFrameTimeouts timeouts,
                                                              RpcPayload payload);

}  // namespace varmello::sync
