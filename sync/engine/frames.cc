/*
 * Encodes messages and file bytes into framed writes, and turns incoming bytes back into frames or
 * decoded control messages. Sending goes either through write_frame, one frame per call, or
 * through the append functions, which gather frames in a string that write_frames sends as it is.
 * Receiving goes through read_frame, which checks the tag and length before it takes in a payload;
 * recv_control adds the tag check and the decoding. Each stream operation here passes through
 * bounded, whose empty optional the callers turn into a time-out error. Nothing is kept between
 * calls except what the caller's FrameTimeouts shares, namely the watchdog.
 */
#include "sync/engine/frames.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "base/with_timeout.h"
#include "net/endpoint.h"
#include "sync/engine/frame_watchdog.h"

namespace varmello::sync {
namespace {

base::Error frame_error(std::string text) { return base::Error::io(std::move(text)); }

// Frames up to this size are written with their header in one piece.
constexpr std::size_t kJoinedFrameLimit = 64 * 1024;

// `operation` within the frame time-out: nothing when it timed out. Under a watchdog the
// operation runs as it is (the watchdog ends the connection of one that is late, and the
// operation then fails); otherwise it races a timer.
template <class T>
boost::asio::awaitable<std::optional<T>> bounded(boost::asio::awaitable<T> operation,
                                                 const FrameTimeouts& timeouts) {
  // This flag is tested first, so it wins even when a watchdog is set.
  if (timeouts.bounded_by_caller) co_return std::optional<T>(co_await std::move(operation));
  if (!timeouts.watchdog)
    co_return co_await base::with_timeout(std::move(operation), timeouts.per_frame);
  FrameWatchdog& watchdog = *timeouts.watchdog;
  // The operation is a lazy coroutine that starts when awaited, so the start time is noted before
  // any of its work.
  watchdog.begin_operation();
  T result = co_await std::move(operation);
  // Cleared after failures too, since they arrive as results; the idle time until the next
  // operation then does not count against the limit.
  watchdog.end_operation();
  // Only a failed result becomes a time-out: an operation that succeeded just as the watchdog
  // fired keeps its result, and a failure without expiry keeps its own error.
  if (!result && watchdog.expired()) co_return std::nullopt;
  co_return std::optional<T>(std::move(result));
}

}  // namespace

// `payload` is only viewed, so its bytes must stay alive and unchanged until the returned
// coroutine finishes.
boost::asio::awaitable<base::Result<void>> write_frame(net::SendStream& send, std::uint8_t tag,
                                                       std::span<const std::uint8_t> payload,
                                                       FrameTimeouts timeouts) {
  if (payload.size() > 0xFFFF'FFFFull)
    co_return std::unexpected(frame_error("Frame exceeds u32 max length"));
  auto length = static_cast<std::uint32_t>(payload.size());
  // Big-endian: a length of 70,000 (0x00011170) follows the tag as 00 01 11 70.
  std::array<std::uint8_t, 5> header = {
      tag, static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
      static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
  // The lambda captures nothing and takes the header by value, so the coroutine holds its own copy
  // across suspensions.
  auto write_both =
      [](net::SendStream& stream, std::array<std::uint8_t, 5> head,
         std::span<const std::uint8_t> body) -> boost::asio::awaitable<base::Result<void>> {
    // A small frame goes to the stream in one write, so that its header and body leave in one
    // packet instead of waking the connection twice.
    if (body.size() <= kJoinedFrameLimit) {
      std::vector<std::uint8_t> joined(head.begin(), head.end());
      joined.insert(joined.end(), body.begin(), body.end());
      // Awaited here rather than handed back, because `joined` must live until the write ends.
      co_return co_await stream.write_all(std::span<const std::uint8_t>(joined));
    }
    auto wrote_header = co_await stream.write_all(std::span<const std::uint8_t>(head));
    if (!wrote_header) co_return wrote_header;
    if (body.empty()) co_return base::ok();
    co_return co_await stream.write_all(body);
  };
  auto writing = write_both(send, header, payload);
  // The header and body of a large frame share this one bound.
  auto written = co_await bounded(std::move(writing), timeouts);
  if (!written) co_return std::unexpected(frame_error("Timed out writing frame to peer"));
  co_return std::move(*written);
}

// `at` needs room for kFrameHeaderSize bytes; no terminator is written.
void write_frame_header(char* at, std::uint8_t tag, std::uint32_t length) {
  at[0] = static_cast<char>(tag);
  at[1] = static_cast<char>(length >> 24);
  at[2] = static_cast<char>(length >> 16);
  at[3] = static_cast<char>(length >> 8);
  at[4] = static_cast<char>(length);
}

// Adds behind what `out` already holds, so the order of calls is the order on the stream.
// `payload` must not point into `out`, whose buffer may move when the header is appended.
void append_frame(std::string& out, std::uint8_t tag, std::string_view payload) {
  char header[kFrameHeaderSize];
  write_frame_header(header, tag, static_cast<std::uint32_t>(payload.size()));
  out.append(header, kFrameHeaderSize);
  out += payload;
}

void append_control(std::string& out, const ControlMsg& message) {
  append_frame(out, kControlFrameTag, encode_control_msg(message));
}

// The whole buffer counts as one operation: however many frames it holds, they share a single
// time-out.
boost::asio::awaitable<base::Result<void>> write_frames(net::SendStream& send,
                                                        std::string_view frames,
                                                        FrameTimeouts timeouts) {
  auto writing = send.write_all(frames);
  auto written = co_await bounded(std::move(writing), timeouts);
  if (!written) co_return std::unexpected(frame_error("Timed out writing frame to peer"));
  co_return std::move(*written);
}

// Header and payload are bounded separately, so with the default 45 s a frame arriving in two slow
// parts can take close to 90 s.
boost::asio::awaitable<base::Result<Frame>> read_frame(net::RecvStream& recv,
                                                       FrameTimeouts timeouts,
                                                       std::uint32_t control_limit) {
  std::array<std::uint8_t, 5> header{};
  auto reading_header = recv.read_exact(header);
  auto got_header = co_await bounded(std::move(reading_header), timeouts);
  if (!got_header)
    co_return std::unexpected(frame_error("Timed out reading frame header from peer"));
  // Two layers: the outer optional is empty on a time-out, the inner result carries the stream's
  // own error.
  if (!*got_header) co_return std::unexpected(got_header->error());

  Frame frame;
  frame.tag = header[0];
  // Each byte is widened to unsigned before shifting, so a high top byte never reaches a sign bit.
  // Bytes 00 10 00 01 give 1,048,577, one more than a data frame may have.
  std::uint32_t length = (std::uint32_t{header[1]} << 24) | (std::uint32_t{header[2]} << 16) |
                         (std::uint32_t{header[3]} << 8) | std::uint32_t{header[4]};
  std::uint32_t limit = 0;
  if (frame.tag == kControlFrameTag) {
    // The smaller value wins, so a caller can lower the control bound but not raise it above
    // kMaxControlFrame.
    limit = std::min(control_limit, kMaxControlFrame);
  } else if (frame.tag == kDataFrameTag) {
    limit = kMaxDataFrame;
  } else {
    co_return std::unexpected(frame_error("Unknown frame tag: " + std::to_string(frame.tag)));
  }
  // Checked before the payload gets its room, so a peer's claimed length cannot make the string
  // grow past the limit.
  if (length > limit) {
    co_return std::unexpected(frame_error("Frame length " + std::to_string(length) +
                                          " exceeds maximum " + std::to_string(limit)));
  }
  if (length == 0) co_return frame;
  // The payload is read over whole, so its room is not cleared first: zeroing each data frame
  // cost the receiving thread a pass over every byte of a large file before the read's own.
  // The size is the frame's, not the room the call offers: libstdc++ 12 offers the grown
  // capacity there.
  frame.payload.resize_and_overwrite(length, [length](char*, std::size_t) { return length; });
  std::span<std::uint8_t> body(reinterpret_cast<std::uint8_t*>(frame.payload.data()), length);
  auto reading_body = recv.read_exact(body);
  auto got_body = co_await bounded(std::move(reading_body), timeouts);
  if (!got_body)
    co_return std::unexpected(frame_error("Timed out reading frame payload from peer"));
  if (!*got_body) co_return std::unexpected(got_body->error());
  co_return frame;
}

boost::asio::awaitable<base::Result<void>> send_control(net::SendStream& send,
                                                        const ControlMsg& message,
                                                        FrameTimeouts timeouts) {
  // Kept in a local because write_frame only views the bytes while it is suspended.
  std::string text = encode_control_msg(message);
  co_return co_await write_frame(
      send, kControlFrameTag,
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                    text.size()),
      timeouts);
}

boost::asio::awaitable<base::Result<ControlMsg>> recv_control(net::RecvStream& recv,
                                                              FrameTimeouts timeouts,
                                                              std::size_t* payload_bytes,
                                                              std::uint32_t control_limit) {
  auto frame = co_await read_frame(recv, timeouts, control_limit);
  if (!frame) co_return std::unexpected(frame.error());
  // Set before the tag check and the decoding, so the size is reported even when either fails; a
  // failed read leaves it untouched.
  if (payload_bytes) *payload_bytes = frame->payload.size();
  // A data frame has already been consumed whole by now, under the data limit rather than
  // `control_limit`.
  if (frame->tag != kControlFrameTag) {
    char text[64];
    std::snprintf(text, sizeof text, "Expected control frame (0x01), got 0x%02x", frame->tag);
    co_return std::unexpected(frame_error(text));
  }
  co_return decode_control_msg(frame->payload);
}

}  // namespace varmello::sync
