#pragma once
// One bidirectional stream of a QUIC connection: what the application's reads and writes share
// with the connection's strand (net/quic_streams.cc has its operations).

#include <ngtcp2/ngtcp2.h>

#include <boost/asio/awaitable.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "net/byte_queue_internal.h"
#include "net/endpoint_internal.h"
#include "net/quic_common_internal.h"
#include "net/wait_internal.h"

namespace varmello::net::detail::quic {

class QuicConnection;

class QuicStream final : public StreamImpl, public std::enable_shared_from_this<QuicStream> {
 public:
  QuicStream(std::shared_ptr<QuicConnection> connection, std::int64_t id);
  ~QuicStream() override;
  QuicStream(const QuicStream&) = delete;
  QuicStream& operator=(const QuicStream&) = delete;

  std::uint64_t id() const override { return static_cast<std::uint64_t>(id_); }
  asio::awaitable<Result<void>> write_all(std::span<const uint8_t> bytes) override;
  Result<void> finish() override;
  void reset(std::uint64_t code) override;
  asio::awaitable<Result<std::size_t>> read_some(std::span<uint8_t> bytes) override;
  asio::awaitable<Result<std::size_t>> read_fill(std::span<uint8_t> bytes) override;
  void stop(std::uint64_t code) override;
  // One read: any bytes there are, or (`whole`) as many as `bytes` holds, up to a quarter of the
  // receive window; 0 at the end of the stream.
  asio::awaitable<Result<std::size_t>> read_fill(std::span<uint8_t> bytes, bool whole);

  std::shared_ptr<QuicConnection> connection_;
  std::int64_t id_;

  // `io` guards what the application's reads and writes share with the connection's strand, so
  // that they never wait behind the connection's mutex while the strand decrypts or encrypts
  // under it. The strand takes `io` while holding the connection's mutex, never the other way
  // round; the application takes `io` alone. Fields marked "both" are written with both held,
  // so the strand may read them under the connection's mutex alone.
  std::mutex io;
  WaitList waiters;  // with `io`

  // ---- sending ----
  // Under io: [acked, written) is buffered in `chunks`, [acked, sent) is with ngtcp2. Every
  // chunk but the last holds kChunkBytes: writes top the last one up before adding another.
  static constexpr std::size_t kChunkBytes = BlockPool::kBlockSize;
  std::deque<std::vector<uint8_t>> chunks;
  std::uint64_t chunks_base = 0;  // stream offset of chunks.front()[0]
  std::uint64_t acked = 0;        // both
  std::uint64_t written = 0;
  bool fin_requested = false;
  bool send_closed = false;      // both: reset by us, or stopped by the peer
  bool reset_by_us = false;      // both
  bool stopped_by_peer = false;  // both: ngtcp2 reset it on the peer's STOP_SENDING
  // The connection's mutex alone.
  std::uint64_t sent = 0;
  bool fin_sent = false;
  bool queued = false;        // in the connection's ready queue
  bool wake_pending = false;  // in the connection's list of readers to wake
  // The end of what the peer acknowledged in the packet being read, not yet applied under io
  // (in the connection's list of acknowledged streams while ack_listed).
  std::uint64_t ack_pending = 0;
  bool ack_listed = false;
  std::uint64_t blocked_pass = 0;
  // The connection's `app_mutex_`: listed for the strand (data to send, or credit to give back).
  bool app_listed = false;

  // ---- receiving ----
  // Under io. A reader that waits for bytes lends its buffer (`landing`): bytes that arrive while
  // nothing is queued are decrypted by ngtcp2 and copied straight into it (`landed` of them), and
  // only what does not fit goes to `received`, so that most bytes are copied once on their way
  // to the application rather than twice.
  ByteQueue received;
  std::span<uint8_t> landing;
  std::size_t landed = 0;
  std::uint64_t credit_owed = 0;            // read by the application, not yet given back to ngtcp2
  std::uint64_t credit_pending = 0;         // given back since the last write pass was asked for
  bool fin_received = false;                // both
  std::optional<std::uint64_t> reset_code;  // both
  bool read_stopped = false;                // both
  bool closed = false;                      // both: ngtcp2 closed the stream

  // With io held.
  bool has_unsent() const {
    return !send_closed && (sent < written || (fin_requested && !fin_sent));
  }
  bool all_acked() const {
    return send_closed || (acked == written && (!fin_requested || fin_sent));
  }

  // Fills `vectors` with the unsent bytes (io held); returns how many entries, and whether they
  // reach the end of what was written. The vectors stay valid after io is released: chunks are
  // only appended to (within their reserved size) until the strand drops acknowledged ones.
  std::size_t unsent_vectors(ngtcp2_vec* vectors, std::size_t capacity, bool& complete) const {
    std::size_t count = 0;
    if (sent < written && !chunks.empty()) {
      // Every chunk but the last is full, so the one holding `sent` is found without walking
      // the chunks before it (a full send buffer holds 64, and this runs for every packet).
      std::size_t index =
          std::min(static_cast<std::size_t>((sent - chunks_base) / kChunkBytes), chunks.size() - 1);
      std::uint64_t offset = chunks_base + index * kChunkBytes;
      for (; index < chunks.size() && count < capacity; ++index) {
        const auto& chunk = chunks[index];
        std::uint64_t end = offset + chunk.size();
        if (end > sent) {
          std::size_t skip = sent > offset ? static_cast<std::size_t>(sent - offset) : 0;
          vectors[count].base = const_cast<uint8_t*>(chunk.data()) + skip;
          vectors[count].len = chunk.size() - skip;
          ++count;
        }
        offset = end;
      }
    }
    std::uint64_t covered = sent;
    for (std::size_t i = 0; i < count; ++i) covered += vectors[i].len;
    complete = covered == written;
    return count;
  }

  // io held.
  void on_acked(std::uint64_t end, BlockPool& pool) {
    acked = std::max(acked, end);
    while (!chunks.empty() && chunks_base + chunks.front().size() <= acked &&
           (chunks.size() > 1 || chunks_base + chunks.front().size() == written)) {
      chunks_base += chunks.front().size();
      pool.put(std::move(chunks.front()));
      chunks.pop_front();
    }
    waiters.notify_all();
  }

  std::size_t unread() const { return received.size() + landed; }
  // Received bytes for the application (io held): into the waiting reader's buffer while it has
  // room and nothing is queued before them, the rest queued.
  void take_in(const uint8_t* data, std::size_t length, BlockPool& pool) {
    // A frame that only ends the stream carries no bytes, and ngtcp2 hands it over with no data
    // pointer at all: nothing to copy (memcpy from a null pointer is undefined even for none).
    if (length == 0) return;
    if (received.empty() && landed < landing.size()) {
      std::size_t count = std::min(length, landing.size() - landed);
      std::memcpy(landing.data() + landed, data, count);
      landed += count;
      data += count;
      length -= count;
    }
    if (length > 0) received.append(data, length, pool);
  }
  // Why writing is over (io held): nothing, or the error; a lost connection's error names its
  // close reason, which only the connection's mutex guards: `lost` then asks the caller to
  // build it with io released (QuicConnection::lost_error).
  std::optional<Error> write_error(bool& lost) const;
};

}  // namespace varmello::net::detail::quic
