// The reading and writing side of the stdio bridge: lines from standard input to a few relay
// threads, their answers to standard output one whole line at a time.

#include "mcp/stdio_bridge.h"

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <deque>
#include <istream>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <thread>
#include <vector>

#include "mcp/jsonrpc.h"

namespace varmello::mcp {

namespace {

enum class LineRead { line, too_long, end };

// The next line without its "\n" (a last line without one counts); a line longer than
// kMaxBridgeLineBytes is read to its end and dropped.
LineRead read_line(std::streambuf& in, std::string& line) {
  line.clear();
  bool read_any = false;
  bool too_long = false;
  for (int c = in.sbumpc(); c != std::char_traits<char>::eof(); c = in.sbumpc()) {
    read_any = true;
    if (c == '\n') return too_long ? LineRead::too_long : LineRead::line;
    if (too_long) continue;
    if (line.size() == kMaxBridgeLineBytes) {
      too_long = true;
      line.clear();
      line.shrink_to_fit();
      continue;
    }
    line.push_back(static_cast<char>(c));
  }
  if (!read_any) return LineRead::end;
  return too_long ? LineRead::too_long : LineRead::line;
}

// Lines waiting for a relay thread; the reader waits while it is full.
class LineQueue {
 public:
  void push(std::string line) {
    std::unique_lock lock(mutex_);
    not_full_.wait(lock, [&] { return lines_.size() < kBridgeConcurrentRequests; });
    lines_.push_back(std::move(line));
    not_empty_.notify_one();
  }
  // The next line; none once the queue is closed and empty.
  std::optional<std::string> pop() {
    std::unique_lock lock(mutex_);
    not_empty_.wait(lock, [&] { return closed_ || !lines_.empty(); });
    if (lines_.empty()) return std::nullopt;
    std::string line = std::move(lines_.front());
    lines_.pop_front();
    not_full_.notify_one();
    return line;
  }
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    not_empty_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable not_empty_;
  std::condition_variable not_full_;
  std::deque<std::string> lines_;
  bool closed_ = false;
};

// One answer per line, never two interleaved.
class LineWriter {
 public:
  explicit LineWriter(std::ostream& out) : out_(out) {}
  void write(const std::string& line) {
    std::lock_guard lock(mutex_);
    if (failed_) return;
    out_ << line << '\n';
    out_.flush();
    if (!out_) failed_ = true;
  }
  bool failed() {
    std::lock_guard lock(mutex_);
    return failed_;
  }

 private:
  std::mutex mutex_;
  std::ostream& out_;
  bool failed_ = false;
};

// A tied input stream flushes its output stream before each read, from the reading thread,
// while relay threads write to it: untied for the run.
class UntiedWhileRunning {
 public:
  explicit UntiedWhileRunning(std::istream& in) : in_(in), tied_(in.tie(nullptr)) {}
  ~UntiedWhileRunning() { in_.tie(tied_); }
  UntiedWhileRunning(const UntiedWhileRunning&) = delete;
  UntiedWhileRunning& operator=(const UntiedWhileRunning&) = delete;

 private:
  std::istream& in_;
  std::ostream* tied_;
};

std::string too_long_answer() {
  return rpc_err(std::nullopt, -32600,
                 "Invalid Request: message longer than " + std::to_string(kMaxBridgeLineBytes) +
                     " bytes")
      .dump();
}

}  // namespace

base::Result<void> run_stdio_bridge(const StdioBridge& bridge, std::istream& in,
                                    std::ostream& out) {
  UntiedWhileRunning untied(in);
  LineQueue queue;
  LineWriter writer(out);
  {
    std::vector<std::jthread> relays;
    for (std::size_t i = 0; i < kBridgeConcurrentRequests; ++i) {
      relays.emplace_back([&] {
        while (auto line = queue.pop()) {
          if (auto answer = bridge.relay_line(*line)) writer.write(*answer);
        }
      });
    }
    std::string line;
    std::streambuf* input = in.rdbuf();
    for (LineRead read;
         input && !writer.failed() && (read = read_line(*input, line)) != LineRead::end;) {
      if (read == LineRead::too_long) {
        writer.write(too_long_answer());
      } else {
        queue.push(std::move(line));
      }
    }
    // Every line read is relayed and answered before the run ends.
    queue.close();
  }
  if (writer.failed()) return base::Error::io("cannot write to standard output");
  return base::ok();
}

}  // namespace varmello::mcp
