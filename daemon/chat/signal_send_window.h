#pragma once
// A bound on the frames one signalling connection has on their way to the other machines. Each
// carried frame holds a copy of up to a frame's size until every machine took it or its send
// timed out, so a program flooding the socket while another machine is slow would pile these
// up without end.

#include <atomic>
#include <cstddef>
#include <memory>

namespace varmello::daemon {

class SignalSendWindow {
 public:
  explicit SignalSendWindow(std::size_t limit);

  // A place in the window, held while the returned handle or a copy of it lives; none when
  // `limit` frames are already on their way.
  std::shared_ptr<void> take();
  std::size_t in_flight() const;

 private:
  std::shared_ptr<std::atomic<std::size_t>> count_;
  std::size_t limit_;
};

}  // namespace varmello::daemon
