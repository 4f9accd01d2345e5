// Streams and flow control of the QUIC endpoint: opening and accepting streams, the
// application's writes (into the stream's send chunks) and reads (from its received bytes),
// resets and stops, the credit read bytes give back to the peer, the work the application
// leaves for the connection's strand, and ngtcp2's stream callbacks.

#include <boost/asio/post.hpp>

#include <algorithm>
#include <cstring>

#include "net/quic_connection_internal.h"
#include "net/quic_stream_internal.h"

namespace varmello::net::detail::quic {
namespace {

// Stream bytes received between wake-ups of the readers within one batch of datagrams (four
// loopback-sized datagrams, some 180 path-sized ones): a wake-up is a hand-off to another
// thread, and counting datagrams instead woke a reader every 6 KB on a path of 1,500-byte MTU.
// The end of every batch wakes them too.
constexpr std::size_t kBytesPerWake = 256 << 10;

// Send buffer chunks never grow past their reserved size: ngtcp2 keeps pointers into them
// until the peer acknowledges the bytes.
constexpr std::size_t kChunkSize = QuicStream::kChunkBytes;

// A waiting read lends its buffer when no more than this is queued (and copied into the buffer
// under the stream's io at once): a read of a whole frame body after its header, for one.
constexpr std::size_t kMaxQueuedLent = 64 << 10;

}  // namespace

QuicStream::QuicStream(std::shared_ptr<QuicConnection> connection, std::int64_t id)
    : connection_(std::move(connection)), id_(id) {
  ++connection_->live().streams;
}

QuicStream::~QuicStream() { --connection_->live().streams; }

// ---- opening and accepting ----

asio::awaitable<Result<std::shared_ptr<StreamImpl>>> QuicConnection::open_bi() {
  auto self = shared_from_this();
  for (;;) {
    {
      std::lock_guard lock(mutex);
      if (state_ != State::established) {
        co_return connection_lost_error(
            close_reason_.value_or(CloseReason{CloseKind::closed_locally, 0, {}}));
      }
      std::int64_t stream_id = -1;
      int rv = ngtcp2_conn_open_bidi_stream(conn_, &stream_id, nullptr);
      if (rv == 0) {
        auto stream = std::make_shared<QuicStream>(self, stream_id);
        ngtcp2_conn_set_stream_user_data(conn_, stream_id, stream.get());
        streams_[stream_id] = stream;
        co_return std::shared_ptr<StreamImpl>(std::move(stream));
      }
      if (rv != NGTCP2_ERR_STREAM_ID_BLOCKED) {
        co_return Error::io("cannot open a stream: " + quic_error_text(rv));
      }
    }
    co_await waiters_.wait(mutex, [&] {
      return state_ != State::established || ngtcp2_conn_get_streams_bidi_left(conn_) > 0;
    });
  }
}

asio::awaitable<Result<std::shared_ptr<StreamImpl>>> QuicConnection::accept_bi() {
  auto self = shared_from_this();
  for (;;) {
    {
      std::lock_guard lock(mutex);
      if (!accept_queue_.empty()) {
        auto stream = std::move(accept_queue_.front());
        accept_queue_.pop_front();
        co_return std::shared_ptr<StreamImpl>(std::move(stream));
      }
      if (state_ != State::established) {
        co_return connection_lost_error(
            close_reason_.value_or(CloseReason{CloseKind::closed_locally, 0, {}}));
      }
    }
    co_await waiters_.wait(mutex,
                           [&] { return !accept_queue_.empty() || state_ != State::established; });
  }
}

std::uint64_t QuicConnection::stream_send_buffer() const { return transport_.stream_send_buffer; }

// ---- ngtcp2's stream callbacks ----

int QuicConnection::on_recv_stream_data(ngtcp2_conn*, uint32_t flags, int64_t, uint64_t,
                                        const uint8_t* data, size_t length, void* user_data,
                                        void* stream_data) {
  auto* self = static_cast<QuicConnection*>(user_data);
  auto* stream = static_cast<QuicStream*>(stream_data);
  if (stream == nullptr) return 0;
  if (stream->read_stopped) {
    // Nobody reads it: give the flow-control credit back at once.
    ngtcp2_conn_extend_max_stream_offset(self->conn_, stream->id_, length);
    ngtcp2_conn_extend_max_offset(self->conn_, length);
  }
  {
    std::lock_guard io(stream->io);
    if (!stream->read_stopped) {
      stream->take_in(data, length, self->pool_);
      self->unread_bytes_.fetch_add(length, std::memory_order_relaxed);
    }
    if (flags & NGTCP2_STREAM_DATA_FLAG_FIN) stream->fin_received = true;
  }
  self->wake_reader_later(*stream, length);
  return 0;
}

int QuicConnection::on_acked_stream_data(ngtcp2_conn*, int64_t, uint64_t offset, uint64_t length,
                                         void* user_data, void* stream_data) {
  auto* self = static_cast<QuicConnection*>(user_data);
  auto* stream = static_cast<QuicStream*>(stream_data);
  if (stream == nullptr) return 0;
  stream->ack_pending = std::max(stream->ack_pending, offset + length);
  if (!stream->ack_listed) {
    stream->ack_listed = true;
    self->acked_streams_.push_back(stream->shared_from_this());
  }
  return 0;
}

void QuicConnection::apply_acks_locked() {
  if (acked_streams_.empty()) return;
  for (auto& stream : acked_streams_) {
    stream->ack_listed = false;
    std::lock_guard io(stream->io);
    stream->on_acked(stream->ack_pending, pool_);
  }
  acked_streams_.clear();
  if (released_ && !has_unacked_locked()) start_linger_locked(false);
}

int QuicConnection::on_stream_open(ngtcp2_conn*, int64_t stream_id, void* user_data) {
  auto* self = static_cast<QuicConnection*>(user_data);
  if (!ngtcp2_is_bidi_stream(stream_id)) return 0;
  auto stream = std::make_shared<QuicStream>(self->shared_from_this(), stream_id);
  ngtcp2_conn_set_stream_user_data(self->conn_, stream_id, stream.get());
  self->streams_[stream_id] = stream;
  self->accept_queue_.push_back(stream);
  self->waiters_.notify_all();
  return 0;
}

int QuicConnection::on_stream_close(ngtcp2_conn*, uint32_t, int64_t stream_id, uint64_t,
                                    void* user_data, void* stream_data) {
  auto* self = static_cast<QuicConnection*>(user_data);
  auto* stream = static_cast<QuicStream*>(stream_data);
  // What the same packet acknowledged first: whether everything was acknowledged counts below.
  self->apply_acks_locked();
  if (stream) {
    std::lock_guard io(stream->io);
    stream->closed = true;
    stream->send_closed = stream->send_closed || !stream->all_acked();
    stream->waiters.notify_all();
  }
  if (!ngtcp2_conn_is_local_stream(self->conn_, stream_id) && ngtcp2_is_bidi_stream(stream_id)) {
    ngtcp2_conn_extend_max_streams_bidi(self->conn_, 1);
  }
  // The stream object lives on in its halves; drop it after the callback returns.
  auto found = self->streams_.find(stream_id);
  if (found != self->streams_.end()) {
    auto keep = std::move(found->second);
    self->streams_.erase(found);
    asio::post(self->executor_, [keep = std::move(keep)] {});
  }
  if (self->released_ && self->streams_.empty()) self->start_linger_locked(true);
  return 0;
}

int QuicConnection::on_stream_reset(ngtcp2_conn*, int64_t, uint64_t, uint64_t code, void*,
                                    void* stream_data) {
  auto* stream = static_cast<QuicStream*>(stream_data);
  if (stream == nullptr) return 0;
  std::lock_guard io(stream->io);
  stream->reset_code = code;
  stream->waiters.notify_all();
  return 0;
}

int QuicConnection::on_extend_max_streams(ngtcp2_conn*, uint64_t, void* user_data) {
  static_cast<QuicConnection*>(user_data)->waiters_.notify_all();
  return 0;
}

int QuicConnection::on_extend_max_stream_data(ngtcp2_conn*, int64_t, uint64_t, void*, void*) {
  return 0;  // blocked streams are retried on every write pass
}

// ---- waking readers, the ready queue, credit ----

void QuicConnection::wake_reader_later(QuicStream& stream, std::size_t bytes) {
  if (!stream.wake_pending) {
    stream.wake_pending = true;
    readers_to_wake_.push_back(stream.shared_from_this());
  }
  bytes_since_wake_ += bytes;
  if (bytes_since_wake_ >= kBytesPerWake) wake_readers_locked();
}

void QuicConnection::wake_readers_locked() {
  bytes_since_wake_ = 0;
  for (auto& stream : readers_to_wake_) {
    stream->wake_pending = false;
    std::lock_guard io(stream->io);
    stream->waiters.notify_all();
  }
  readers_to_wake_.clear();
  if (!crowded()) return;
  // Readers waiting for whole buffers now take what they have, whether or not more came for
  // them: their bytes' credit is what the peer needs.
  for (auto& [id, stream] : streams_) {
    std::lock_guard io(stream->io);
    if (stream->unread() > 0) stream->waiters.notify_all();
  }
}

void QuicConnection::queue_stream(QuicStream& stream) {
  if (stream.queued || stream.closed) return;
  stream.queued = true;
  ready_.push_back(stream.shared_from_this());
}

void QuicConnection::list_for_strand(QuicStream& stream, bool send) {
  {
    std::lock_guard lock(app_mutex_);
    if (!stream.app_listed && !app_work_closed_) {
      stream.app_listed = true;
      app_work_.push_back(stream.shared_from_this());
    }
  }
  if (send) schedule_write();
}

void QuicConnection::take_app_work_locked() {
  std::vector<std::shared_ptr<QuicStream>> work;
  {
    std::lock_guard lock(app_mutex_);
    if (app_work_.empty()) return;
    work.swap(app_work_);
    for (auto& stream : work) stream->app_listed = false;
  }
  for (auto& stream : work) {
    std::uint64_t credit = 0;
    bool unsent = false;
    {
      std::lock_guard io(stream->io);
      credit = std::exchange(stream->credit_owed, 0);
      unsent = stream->has_unsent();
    }
    if (credit > 0) give_credit_locked(*stream, credit);
    if (unsent) queue_stream(*stream);
  }
}

void QuicConnection::drop_app_work_locked() {
  std::vector<std::shared_ptr<QuicStream>> work;
  {
    std::lock_guard lock(app_mutex_);
    app_work_closed_ = true;
    work.swap(app_work_);
    for (auto& stream : work) stream->app_listed = false;
  }
  // The streams are let go with app_mutex_ released: one of them may be the last reference.
}

void QuicConnection::give_credit_locked(QuicStream& stream, std::uint64_t bytes) {
  if (state_ != State::established) return;
  // ngtcp2 closes a stream once it has delivered the last bytes to us, which can be before the
  // reader took them: the connection's credit for those bytes is still owed to the peer, or
  // it would run out of connection credit with every stream idle.
  if (!stream.closed) ngtcp2_conn_extend_max_stream_offset(conn_, stream.id_, bytes);
  ngtcp2_conn_extend_max_offset(conn_, bytes);
}

void QuicConnection::consumed(QuicStream& stream, std::size_t bytes) {
  // With the stream's io held: the credit goes back to ngtcp2 on the strand, at its next write
  // pass (one follows each batch of received datagrams). ngtcp2 announces new credit once more
  // than half a window is due; a pass of our own is only needed when the peer may be waiting for
  // credit with nothing in flight: asking for one each quarter window reaches ngtcp2's threshold
  // without a hand-off per read.
  unread_bytes_.fetch_sub(bytes, std::memory_order_relaxed);
  stream.credit_owed += bytes;
  stream.credit_pending += bytes;
  bool stream_due = stream.credit_pending >= transport_.stream_receive_window / 4;
  if (stream_due) stream.credit_pending = 0;
  bool connection_due = false;
  {
    std::lock_guard lock(app_mutex_);
    credit_pending_ += bytes;
    connection_due = credit_pending_ >= transport_.connection_receive_window / 4;
    if (connection_due) credit_pending_ = 0;
    if (!stream.app_listed && !app_work_closed_) {
      stream.app_listed = true;
      app_work_.push_back(stream.shared_from_this());
    }
  }
  if (stream_due || connection_due) schedule_write();
}

// ---- streams ----

std::optional<Error> QuicStream::write_error(bool& lost) const {
  lost = false;
  if (stopped_by_peer) return stream_stopped_error(std::nullopt);
  if (!connection_->open_for_streams()) {
    lost = true;
    return Error::io("connection lost");
  }
  if (send_closed) return Error::invalid("stream was reset");
  if (fin_requested) return stream_finished_error();
  return std::nullopt;
}

asio::awaitable<Result<void>> QuicStream::write_all(std::span<const uint8_t> bytes) {
  auto connection = connection_;
  std::size_t done = 0;
  const std::uint64_t limit = connection->stream_send_buffer();
  std::vector<std::vector<uint8_t>> blocks;
  bool lost = false;
  for (;;) {
    std::size_t to_fill = 0;
    {
      std::unique_lock lock(io);
      if (auto error = write_error(lost)) {
        lock.unlock();
        co_return lost ? connection->lost_error() : *error;
      }
      std::uint64_t space = limit - std::min(limit, written - acked);
      bool added = false;
      // Top up the last chunk here: small writes then share chunks.
      if (space > 0 && !chunks.empty() && chunks.back().size() < kChunkSize) {
        auto& chunk = chunks.back();
        std::size_t count = std::min(
            {bytes.size() - done, kChunkSize - chunk.size(), static_cast<std::size_t>(space)});
        chunk.insert(chunk.end(), bytes.begin() + static_cast<std::ptrdiff_t>(done),
                     bytes.begin() + static_cast<std::ptrdiff_t>(done + count));
        done += count;
        written += count;
        space -= count;
        added = count > 0;
      }
      // Whole chunks are filled without the lock, so that the strand is not held up behind a
      // large copy.
      to_fill = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size() - done, space));
      if (added) connection->list_for_strand(*this, true);
      if (done == bytes.size()) co_return base::ok();
    }
    if (to_fill > 0) {
      for (std::size_t planned = 0; planned < to_fill; planned += kChunkSize) {
        blocks.push_back(connection->pool().get());
      }
      std::size_t offset = done;
      for (auto& block : blocks) {
        std::size_t count = std::min(kChunkSize, done + to_fill - offset);
        block.assign(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                     bytes.begin() + static_cast<std::ptrdiff_t>(offset + count));
        offset += count;
      }
      std::unique_lock lock(io);
      if (auto error = write_error(lost)) {
        lock.unlock();
        for (auto& block : blocks) connection->pool().put(std::move(block));
        co_return lost ? connection->lost_error() : *error;
      }
      for (auto& block : blocks) chunks.push_back(std::move(block));
      blocks.clear();
      done += to_fill;
      written += to_fill;
      connection->list_for_strand(*this, true);
      if (done == bytes.size()) co_return base::ok();
    }
    // Wake once a quarter of the buffer (or all that is left to write) has room, not at every
    // acknowledgement.
    std::uint64_t wanted_room =
        std::min<std::uint64_t>(bytes.size() - done, std::max<std::uint64_t>(limit / 4, 1));
    co_await waiters.wait(io, [&] {
      bool ignored = false;
      return write_error(ignored).has_value() || written - acked + wanted_room <= limit;
    });
  }
}

Result<void> QuicStream::finish() {
  {
    std::lock_guard lock(io);
    if (fin_requested) return base::ok();
    bool lost = false;
    auto error = write_error(lost);
    if (!error) {
      fin_requested = true;
      connection_->list_for_strand(*this, true);
      return base::ok();
    }
    if (!lost) return *error;
  }
  return connection_->lost_error();
}

void QuicStream::reset(std::uint64_t code) {
  std::lock_guard lock(connection_->mutex);
  if (fin_sent || closed || !connection_->open_for_streams()) return;
  {
    std::lock_guard io_lock(io);
    if (send_closed) return;
    send_closed = true;
    reset_by_us = true;
    waiters.notify_all();
  }
  ngtcp2_conn_shutdown_stream_write(connection_->conn(), id_, code);
  connection_->schedule_write();
}

asio::awaitable<Result<std::size_t>> QuicStream::read_some(std::span<uint8_t> bytes) {
  if (bytes.empty()) co_return std::size_t{0};
  co_return co_await read_fill(bytes, false);
}

asio::awaitable<Result<std::size_t>> QuicStream::read_fill(std::span<uint8_t> bytes) {
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    auto count = co_await read_fill(bytes.subspan(filled), true);
    if (!count) co_return count;
    if (*count == 0) break;
    filled += *count;
  }
  co_return filled;
}

namespace {

// A waiting read's buffer, lent to the strand (see QuicStream::landing). However the read ends,
// the loan ends with it: bytes landed and not handed to the application go back to the front of
// the stream's queue, so a read abandoned while it waited (its time-out won) loses nothing.
class Loan {
 public:
  Loan(QuicStream& stream, std::span<uint8_t> bytes) : stream_(stream), bytes_(bytes) {}
  Loan(const Loan&) = delete;
  Loan& operator=(const Loan&) = delete;
  ~Loan() {
    if (!lent_) return;
    std::lock_guard lock(stream_.io);
    stream_.received.prepend(bytes_.data(), end(), stream_.connection_->pool());
  }
  // With io held. The bytes already queued (fewer than the read waits for) move to the start of
  // the buffer first, so that what lands next follows them.
  void lend() {
    stream_.landed = stream_.received.read(bytes_, stream_.connection_->pool());
    stream_.landing = bytes_;
    lent_ = true;
  }
  // With io held: ends the loan; the bytes the strand put at the start of the buffer meanwhile.
  std::size_t end() {
    if (!lent_) return 0;
    lent_ = false;
    // A stop takes the loan back (and drops what landed).
    if (stream_.landing.data() != bytes_.data()) return 0;
    stream_.landing = {};
    return std::exchange(stream_.landed, 0);
  }

 private:
  QuicStream& stream_;
  std::span<uint8_t> bytes_;
  bool lent_ = false;
};

}  // namespace

asio::awaitable<Result<std::size_t>> QuicStream::read_fill(std::span<uint8_t> bytes, bool whole) {
  auto connection = connection_;
  std::vector<ByteQueue::Piece> pieces;
  // A reader that wants a whole buffer waits for all of it (or a quarter of the receive window,
  // whichever is less, so that the peer is never left without credit) rather than wake for every
  // batch of datagrams.
  const std::size_t enough =
      whole ? std::min<std::size_t>(bytes.size(),
                                    std::max<std::uint64_t>(connection->receive_window() / 4, 1))
            : 1;
  Loan loan(*this, bytes);
  for (;;) {
    std::size_t whole_blocks = 0;
    std::size_t count = 0;
    bool lost = false;
    {
      std::lock_guard lock(io);
      if (reset_code) co_return stream_reset_error(*reset_code);
      if (read_stopped) co_return Error::invalid("stream reading was stopped");
      // What landed in the buffer while this read waited comes before anything queued since.
      count = loan.end();
      if (count > 0) {
        connection->consumed(*this, count);
        co_return count;
      }
      if (unread() >= enough || (unread() > 0 && (fin_received || connection->crowded() ||
                                                  !connection->open_for_streams()))) {
        // Whole blocks are copied out after the lock is released; only a part of a block is
        // copied here.
        whole_blocks = received.take(bytes.size(), pieces);
        count = whole_blocks + received.read(bytes.subspan(whole_blocks), connection->pool());
        connection->consumed(*this, count);
      } else if (unread() == 0 && fin_received) {
        co_return std::size_t{0};
      } else if (!connection->open_for_streams()) {
        lost = true;
      } else if (received.size() <= kMaxQueuedLent && landing.empty()) {
        loan.lend();
      }
    }
    if (lost) co_return connection->lost_error();
    if (count > 0) {
      std::size_t offset = 0;
      for (auto& piece : pieces) {
        std::memcpy(bytes.data() + offset, piece.block.data() + piece.offset, piece.size());
        offset += piece.size();
        connection->pool().put(std::move(piece.block));
      }
      co_return count;
    }
    co_await waiters.wait(io, [&] {
      return unread() >= enough || (unread() > 0 && connection->crowded()) || fin_received ||
             reset_code.has_value() || !connection->open_for_streams();
    });
  }
}

void QuicStream::stop(std::uint64_t code) {
  std::lock_guard lock(connection_->mutex);
  std::size_t dropped = 0;
  bool ask_peer = false;
  {
    std::lock_guard io_lock(io);
    if (read_stopped || reset_code) return;
    read_stopped = true;
    // A finished stream has nothing more coming (no STOP_SENDING), but what arrived unread is
    // still owed to the connection's window, and so is what was read and not yet given back.
    ask_peer = !fin_received;
    connection_->forget_unread(unread());
    dropped = unread() + static_cast<std::size_t>(std::exchange(credit_owed, 0));
    received.clear(connection_->pool());
    landing = {};
    landed = 0;
  }
  if (!connection_->open_for_streams()) return;
  if (dropped > 0) connection_->give_credit_locked(*this, dropped);
  if (closed || !ask_peer) {
    if (dropped > 0) connection_->schedule_write();
    return;
  }
  ngtcp2_conn_shutdown_stream_read(connection_->conn(), id_, code);
  connection_->schedule_write();
}

}  // namespace varmello::net::detail::quic
