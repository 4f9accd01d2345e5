#pragma once
// The frames of a folder-sync stream: a tag byte (1 control, 2 data), the payload length as 4
// bytes big-endian, then the payload. A control payload is one control message's JSON (at most
// 16 MiB read), a data payload raw file bytes (at most 1 MiB read). Every frame read or written
// is bounded by 45 s; after any failure the stream's position is lost and the session ends.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "sync/engine/control_msg.h"

namespace varmello::net {
class SendStream;
class RecvStream;
}  // namespace varmello::net

namespace varmello::sync {

class FrameWatchdog;

inline constexpr std::uint8_t kControlFrameTag = 1;
inline constexpr std::uint8_t kDataFrameTag = 2;
inline constexpr std::uint32_t kMaxControlFrame = 16'777'216;
inline constexpr std::uint32_t kMaxDataFrame = 1'048'576;
inline constexpr std::chrono::seconds kFrameTimeout{45};
// The largest first message an acceptor reads from a peer that has not yet proven it holds the
// sync key (its Hello: a name, a nonce, a proof and the ids of the peers it knows).
inline constexpr std::uint32_t kMaxUnprovenControlFrame = 1'048'576;

struct Frame {
  std::uint8_t tag = 0;
  std::string payload;
};

// The time-out of every frame operation below; tests shorten it. With a watchdog (what a session
// uses, see frame_watchdog.h) the watchdog enforces it; without one, each operation races a
// timer of its own.
struct FrameTimeouts {
  std::chrono::steady_clock::duration per_frame = kFrameTimeout;
  std::shared_ptr<FrameWatchdog> watchdog;
  // No bound of their own: for operations whose caller bounds them another way (a server's
  // request reader, whose every wait the answering side bounds).
  bool bounded_by_caller = false;
};

boost::asio::awaitable<base::Result<void>> write_frame(net::SendStream& send, std::uint8_t tag,
                                                       std::span<const std::uint8_t> payload,
                                                       FrameTimeouts timeouts = {});
// `control_limit` lowers the control frame's bound.
boost::asio::awaitable<base::Result<Frame>> read_frame(
    net::RecvStream& recv, FrameTimeouts timeouts = {},
    std::uint32_t control_limit = kMaxControlFrame);
// Frames gathered into one buffer and written at once: several small frames (a small file's
// header, data and end; a window of requests) then cost the stream one write, not one each.
void append_frame(std::string& out, std::uint8_t tag, std::string_view payload);
// A frame's header (tag and length) written at `at`, for a payload placed behind it directly.
inline constexpr std::size_t kFrameHeaderSize = 5;
void write_frame_header(char* at, std::uint8_t tag, std::uint32_t length);
void append_control(std::string& out, const ControlMsg& message);
boost::asio::awaitable<base::Result<void>> write_frames(net::SendStream& send,
                                                        std::string_view frames,
                                                        FrameTimeouts timeouts = {});
boost::asio::awaitable<base::Result<void>> send_control(net::SendStream& send,
                                                        const ControlMsg& message,
                                                        FrameTimeouts timeouts = {});
// `payload_bytes`, when given, receives the size of the frame's payload.
boost::asio::awaitable<base::Result<ControlMsg>> recv_control(
    net::RecvStream& recv, FrameTimeouts timeouts = {}, std::size_t* payload_bytes = nullptr,
    std::uint32_t control_limit = kMaxControlFrame);

}  // namespace varmello::sync
