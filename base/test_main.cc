// The test programs' main: GoogleTest's own, then the blocking pool's threads joined before
// main returns, as the service does at its stop. A pool left to its destruction at exit ends its
// threads after OpenSSL's exit handler has run, which leaves their per-thread state behind and
// shows as a leak under LeakSanitizer in every test program that used the pool.
#include <gmock/gmock.h>

#include "base/blocking_pool_stop.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleMock(&argc, argv);
  const int result = RUN_ALL_TESTS();
  varmello::base::stop_blocking_pool();
  return result;
}
