#include "sync/engine/serve_phase.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "base/async.h"
#include "base/blocking.h"
#include "base/with_timeout.h"
#include "sync/config/ignore.h"
#include "sync/engine/file_stream.h"
#include "sync/engine/frame_watchdog.h"

namespace varmello::sync {
namespace {

namespace asio = boost::asio;
using namespace boost::asio::experimental::awaitable_operators;

// Small files requested from their start are read ahead on the blocking pool, this many to a
// pool task (one hand-off per file cost the engine's thread about as much as reading the file).
constexpr std::size_t kReadAheadBatch = 16;
// Answers gathered into one stream write, up to about this many bytes.
constexpr std::size_t kGatheredAnswerBytes = 256 * 1024;

// One message of the puller, in the order it came.
struct Request {
  enum class Kind { file, done, peer_error, unexpected, unreadable };
  Kind kind = Kind::file;
  std::string path;
  std::uint64_t offset = 0;
  std::optional<std::string> expected_hash;
  const EntryState* entry = nullptr;   // a servable file's local entry; null: FileNotFound
  std::string text;                    // what the message said, for the error
  std::optional<base::Error> failure;  // why the next request could not be read

  // Read ahead: the file's entry (a copy: a pool task may outlive the phase), then the answer's
  // frames once read; no answer means "serve it the long way".
  EntryPresent small;
  enum class Ahead { no, waiting, reading, ready };
  Ahead ahead = Ahead::no;            // under Queue::mutex
  std::optional<std::string> answer;  // under Queue::mutex once `ready`
};

struct Queue {
  std::mutex mutex;
  std::deque<std::shared_ptr<Request>> requests;  // under mutex
  base::Notify changed;
};

// Reads the answer of each request of `batch` that nobody took yet. Blocking.
void read_ahead(const std::shared_ptr<Queue>& queue, const std::filesystem::path& root,
                const std::vector<std::shared_ptr<Request>>& batch) {
  for (const auto& request : batch) {
    {
      std::lock_guard lock(queue->mutex);
      if (request->ahead != Request::Ahead::waiting) continue;
      request->ahead = Request::Ahead::reading;
    }
    auto answer = read_small_file_answer(root, request->path, request->small);
    {
      std::lock_guard lock(queue->mutex);
      request->answer = std::move(answer);
      request->ahead = Request::Ahead::ready;
    }
    queue->changed.notify_all();
  }
}

class Server {
 public:
  explicit Server(ServeInputs& in) : in_(in), queue_(std::make_shared<Queue>()) {
    request_timeouts_ = in_.timeouts;
    request_timeouts_.bounded_by_caller = true;
  }

  // Reads the puller's messages as they come, starting the reading of small files ahead, until
  // one ends the phase or the stream fails; then waits to be cancelled (when the answers end).
  asio::awaitable<base::Result<void>> read_requests() {
    std::vector<std::shared_ptr<Request>> batch;
    for (bool last = false; !last;) {
      co_await wait_for_room(batch);
      auto message = co_await recv_control(in_.recv, request_timeouts_);
      auto request = classify(message);
      last = request->kind != Request::Kind::file;
      if (request->ahead == Request::Ahead::waiting) batch.push_back(request);
      {
        std::lock_guard lock(queue_->mutex);
        queue_->requests.push_back(request);
      }
      queue_->changed.notify_all();
      if (batch.size() >= kReadAheadBatch) post_read_ahead(std::exchange(batch, {}));
    }
    // A request left in a short batch is read by the answering side when its turn comes.
    asio::steady_timer never(co_await asio::this_coro::executor,
                             asio::steady_timer::time_point::max());
    boost::system::error_code ignored;
    co_await never.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    co_return base::ok();
  }

  // Answers the requests in order; a run of small answers goes to the stream in one write.
  asio::awaitable<base::Result<void>> answer_requests() {
    for (;;) {
      auto next = co_await next_request();
      if (!next) co_return std::unexpected(next.error());
      std::shared_ptr<Request> request = std::move(*next);
      switch (request->kind) {
        case Request::Kind::file:
          break;
        case Request::Kind::done:
          co_return co_await flush();
        case Request::Kind::peer_error:
          co_return std::unexpected(base::Error::io("Peer aborted with error: " + request->text));
        case Request::Kind::unexpected:
          co_return std::unexpected(base::Error::invalid(
              "Unexpected control message during serve phase: " + request->text));
        case Request::Kind::unreadable:
          co_return std::unexpected(*request->failure);
      }
      if (!request->entry) {
        append_control(gathered_, control::FileNotFound{request->path});
      } else {
        in_.peer_entries[request->path] = *request->entry;
        std::optional<std::string> answer;
        bool have_answer = false;
        if (request->ahead != Request::Ahead::no) {
          auto ready = co_await read_answer(*request);
          if (!ready) co_return ready;
          answer = std::move(request->answer);
          have_answer = answer.has_value();
        }
        if (have_answer) {
          gathered_ += *answer;
        } else {
          auto flushed = co_await flush();
          if (!flushed) co_return flushed;
          auto served = co_await send_file_stream(
              in_.send, in_.node.config().sync_dir, request->path, *request->entry,
              request->expected_hash, request->offset, in_.peer_name, in_.node.progress_slot(),
              in_.timeouts, in_.send_holes);
          if (!served) co_return served;
        }
      }
      if (gathered_.size() >= kGatheredAnswerBytes || !next_is_ready()) {
        auto flushed = co_await flush();
        if (!flushed) co_return flushed;
      }
    }
  }

 private:
  // Waits while `max_waiting_requests` requests wait for their answers: the reader reads no
  // further message until one is taken. The requests of a short batch are handed to the pool
  // first, so that none of them waits to be read ahead behind the wait.
  asio::awaitable<void> wait_for_room(std::vector<std::shared_ptr<Request>>& batch) {
    const std::size_t limit = std::max<std::size_t>(1, in_.max_waiting_requests);
    auto full = [&] {
      std::lock_guard lock(queue_->mutex);
      return queue_->requests.size() >= limit;
    };
    if (!full()) co_return;
    if (!batch.empty()) post_read_ahead(std::exchange(batch, {}));
    for (;;) {
      auto seen = queue_->changed.epoch();
      if (!full()) co_return;
      co_await queue_->changed.wait(seen);
    }
  }

  void post_read_ahead(std::vector<std::shared_ptr<Request>> batch) {
    base::post_to_blocking_pool([queue = queue_, root = in_.node.config().sync_dir,
                                 batch = std::move(batch)] { read_ahead(queue, root, batch); });
  }

  std::shared_ptr<Request> classify(base::Result<ControlMsg>& message) {
    auto request = std::make_shared<Request>();
    if (!message) {
      request->kind = Request::Kind::unreadable;
      request->failure = message.error();
      return request;
    }
    if (auto* plain = std::get_if<control::RequestFile>(&*message)) {
      request->path = std::move(plain->path);
    } else if (auto* from = std::get_if<control::RequestFileFrom>(&*message)) {
      request->path = std::move(from->path);
      request->offset = from->offset;
      request->expected_hash = std::move(from->expected_sha256);
    } else if (std::holds_alternative<control::PhaseDone>(*message)) {
      request->kind = Request::Kind::done;
      return request;
    } else if (auto* error = std::get_if<control::Error>(&*message)) {
      request->kind = Request::Kind::peer_error;
      request->text = error->message;
      return request;
    } else {
      request->kind = Request::Kind::unexpected;
      request->text = control_msg_debug_text(*message);
      return request;
    }
    auto entry = in_.local.entries.find(request->path);
    bool servable = entry != in_.local.entries.end() &&
                    in_.permissions.can_peer_read(request->path, in_.peer_id) &&
                    !should_ignore(request->path);
    if (!servable) return request;
    request->entry = &entry->second;
    const auto* present = std::get_if<EntryPresent>(&entry->second);
    if (present && request->offset == 0 && present->size <= kSmallAnswerSize) {
      request->small = *present;
      request->ahead = Request::Ahead::waiting;
    }
    return request;
  }

  bool next_is_ready() {
    std::lock_guard lock(queue_->mutex);
    if (queue_->requests.empty()) return false;
    const Request& next = *queue_->requests.front();
    return next.ahead != Request::Ahead::reading;
  }

  // The next request, waiting for it within the frame time-out as a read of it would: while
  // nothing waits, the watchdog (or a timer of its own) bounds the wait.
  asio::awaitable<base::Result<std::shared_ptr<Request>>> next_request() {
    auto take = [this]() -> std::shared_ptr<Request> {
      std::lock_guard lock(queue_->mutex);
      if (queue_->requests.empty()) return nullptr;
      auto request = std::move(queue_->requests.front());
      queue_->requests.pop_front();
      // The reader may be waiting for room (see wait_for_room).
      queue_->changed.notify_all();
      return request;
    };
    if (auto request = take()) co_return request;
    auto flushed = co_await flush();
    if (!flushed) co_return std::unexpected(flushed.error());
    auto waited = co_await bounded_wait([this] {
      std::lock_guard lock(queue_->mutex);
      return !queue_->requests.empty();
    });
    if (!waited)
      co_return std::unexpected(base::Error::io("Timed out reading frame header from peer"));
    co_return take();
  }

  // Waits until the request's answer is read: reads it here when no pool task took it yet.
  asio::awaitable<base::Result<void>> read_answer(Request& request) {
    bool mine = false;
    {
      std::lock_guard lock(queue_->mutex);
      if (request.ahead == Request::Ahead::waiting) {
        request.ahead = Request::Ahead::reading;
        mine = true;
      }
    }
    if (mine) {
      auto answer = read_small_file_answer(in_.node.config().sync_dir, request.path, request.small);
      std::lock_guard lock(queue_->mutex);
      request.answer = std::move(answer);
      request.ahead = Request::Ahead::ready;
      co_return base::ok();
    }
    auto flushed = co_await flush();
    if (!flushed) co_return flushed;
    for (;;) {
      auto seen = queue_->changed.epoch();
      {
        std::lock_guard lock(queue_->mutex);
        if (request.ahead == Request::Ahead::ready) co_return base::ok();
      }
      co_await queue_->changed.wait(seen);
    }
  }

  // Waits for `ready()` (tested under no lock of ours) within the frame time-out.
  template <class Ready>
  asio::awaitable<bool> bounded_wait(Ready ready) {
    auto wait = [this, ready]() -> asio::awaitable<bool> {
      for (;;) {
        auto seen = queue_->changed.epoch();
        if (ready()) co_return true;
        co_await queue_->changed.wait(seen);
      }
    };
    const FrameTimeouts& timeouts = in_.timeouts;
    if (!timeouts.watchdog) {
      auto waited = co_await base::with_timeout(wait(), timeouts.per_frame);
      co_return waited.has_value();
    }
    // The watchdog ends the connection of a wait that outlives the time-out; the reader's next
    // read then fails and wakes this wait with that failure.
    timeouts.watchdog->begin_operation();
    co_await wait();
    timeouts.watchdog->end_operation();
    co_return !timeouts.watchdog->expired();
  }

  asio::awaitable<base::Result<void>> flush() {
    if (gathered_.empty()) co_return base::ok();
    auto written = co_await write_frames(in_.send, gathered_, in_.timeouts);
    gathered_.clear();
    co_return written;
  }

  ServeInputs& in_;
  FrameTimeouts request_timeouts_;
  std::shared_ptr<Queue> queue_;
  std::string gathered_;  // answers not yet written
};

}  // namespace

boost::asio::awaitable<base::Result<void>> serve_pull_phase(ServeInputs in) {
  // The requests are read as they come, beside the answering: the files of the requests that
  // wait are read on the blocking pool while the answers before them are written. The reader
  // stops at the message that ends the phase, so it never reads what follows on the stream.
  Server server(in);
  auto outcome = co_await (server.answer_requests() || server.read_requests());
  if (outcome.index() == 0) co_return std::get<0>(std::move(outcome));
  co_return std::get<1>(std::move(outcome));
}

}  // namespace varmello::sync
