#pragma once
// Blocks SIGPIPE in this thread while a child's stdin is written, so that a child that exits
// without reading makes write fail with EPIPE instead of killing the whole program; a SIGPIPE
// raised meanwhile is consumed before the old mask comes back.

#include <pthread.h>
#include <signal.h>
#include <time.h>

namespace varmello::base {

class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigemptyset(&pipe_set_);
    sigaddset(&pipe_set_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_set_, &previous_);
  }
  ~SigpipeBlock() {
    if (!sigismember(&previous_, SIGPIPE)) {
      timespec no_wait{0, 0};
      while (sigtimedwait(&pipe_set_, nullptr, &no_wait) == SIGPIPE) {
      }
      pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
  }
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;

 private:
  sigset_t pipe_set_;
  sigset_t previous_;
};

}  // namespace varmello::base
