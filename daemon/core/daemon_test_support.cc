/*
 * Runs the service inside the test process and gives tests a blocking way to drive it, along with
 * a WebSocket client to watch it from outside. Service coroutines are spawned on one context with
 * two threads, while connections run on a second context with a single thread. The calling test
 * thread waits on a promise for each result. The client has a context of its own that turns only
 * inside its read call, so it needs no thread or lock.
 */
#include "daemon/core/daemon_test_support.h"

#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <deque>

namespace varmello::daemon::testing {

namespace asio = boost::asio;
namespace websocket = boost::beast::websocket;

namespace {

// `result` is a reference into the constructor's frame, which stays alive because the constructor
// blocks until the value is set.
asio::awaitable<void> start_into(DaemonConfig config, DaemonOptions options,
                                 std::promise<base::Result<DaemonHandle>>& result) {
  result.set_value(co_await start_daemon(std::move(config), std::move(options)));
}

asio::awaitable<void> deliver_void(asio::awaitable<void> task, std::promise<void>& done) {
  co_await std::move(task);
  done.set_value();
}

}  // namespace

InProcessService::InProcessService(const std::filesystem::path& config_dir, DaemonOptions options,
                                   std::string token, std::string bind,
                                   std::function<void(DaemonConfig&)> adjust) {
  // The guards come before the threads: without pending work `run()` would return at once and the
  // thread would end.
  guards_.push_back(asio::make_work_guard(context_));
  guards_.push_back(asio::make_work_guard(connections_));
  for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { context_.run(); });
  threads_.emplace_back([this] { connections_.run(); });
  // Replaces any executors the caller set, so a handler that blocks this one thread holds up all
  // connections.
  options.connection_executors = {connections_.get_executor()};
  DaemonConfig config = DaemonConfig::under(config_dir);
  config.bind = std::move(bind);
  config.isolated = true;
  config.api_token = std::move(token);
  // Runs last, so a test can override the values set above.
  if (adjust) adjust(config);
  std::promise<base::Result<DaemonHandle>> result;
  asio::co_spawn(context_, start_into(std::move(config), std::move(options), result),
                 asio::detached);
  auto started = result.get_future().get();
  if (started) {
    handle_.emplace(std::move(*started));
  } else {
    start_error_.emplace(started.error());
  }
}

void InProcessService::run(asio::awaitable<void> task) {
  std::promise<void> done;
  asio::co_spawn(context_, deliver_void(std::move(task), done), asio::detached);
  done.get_future().get();
}

void InProcessService::stop() {
  // A service that failed to start has no handle to stop; the flag lets the destructor call this
  // again after a test did.
  if (stopped_ || !handle_) return;
  stopped_ = true;
  handle_->shutdown();
  handle_->wait_stopped(std::chrono::seconds(30));
}

InProcessService::~InProcessService() {
  stop();
  // The handle goes while both contexts still have running threads; only then are they stopped and
  // joined.
  handle_.reset();
  guards_.clear();
  context_.stop();
  connections_.stop();
  for (auto& thread : threads_) thread.join();
}

// One read is kept pending across calls: a read that timed out goes on and its frame is
// handed out by the next call (cancelling a WebSocket read would spoil the stream).
struct WebSocketClient::Impl {
  asio::io_context context;
  websocket::stream<asio::ip::tcp::socket> stream{context};
  boost::beast::flat_buffer buffer;
  bool reading = false;
  bool failed = false;
  std::deque<std::string> frames;

  // The stream allows one read at a time, so callers check `reading` first.
  void start_read() {
    reading = true;
    stream.async_read(buffer, [this](boost::system::error_code error, std::size_t) {
      reading = false;
      if (error) {
        failed = true;
        return;
      }
      frames.push_back(boost::beast::buffers_to_string(buffer.data()));
      // Reads append to the buffer; unconsumed bytes would reappear at the front of the next
      // frame.
      buffer.consume(buffer.size());
    });
  }
};

WebSocketClient::WebSocketClient(std::uint16_t port, const std::string& target,
                                 const std::string& token)
    : impl_(std::make_unique<Impl>()) {
  impl_->stream.next_layer().connect(
      asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  impl_->stream.set_option(websocket::stream_base::decorator(
      [token](websocket::request_type& request) { request.set("x-varmello-token", token); }));
  // This overload throws when the upgrade is refused.
  impl_->stream.handshake("127.0.0.1", target);
}

WebSocketClient::~WebSocketClient() = default;

// Queued frames are handed out even after a failure; an empty result means either timeout or a
// dead connection.
std::optional<std::string> WebSocketClient::read(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (impl_->frames.empty() && !impl_->failed) {
    if (!impl_->reading) impl_->start_read();
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    // A context that ran out of work stays stopped, and would run nothing more without this.
    impl_->context.restart();
    impl_->context.run_one_for(deadline - now);
  }
  if (impl_->frames.empty()) return std::nullopt;
  std::string frame = std::move(impl_->frames.front());
  impl_->frames.pop_front();
  return frame;
}

bool WebSocketClient::send(const std::string& text) {
  boost::system::error_code error;
  impl_->stream.text(true);
  impl_->stream.write(asio::buffer(text), error);
  return !error;
}

void WebSocketClient::close() {
  boost::system::error_code ignored;
  impl_->stream.next_layer().close(ignored);
}

// Written beneath the stream, so nothing waits for the peer's closing reply.
void WebSocketClient::close_with_frame() {
  // A close frame without a payload, masked as a client's frames are.
  const char frame[] = {'\x88', '\x80', '\x01', '\x02', '\x03', '\x04'};
  boost::system::error_code ignored;
  asio::write(impl_->stream.next_layer(), asio::buffer(frame), ignored);
  close();
}

}  // namespace varmello::daemon::testing
