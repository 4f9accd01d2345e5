#include "base/blocking_pool_stop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <latch>

#include "base/blocking.h"

namespace varmello::base {
namespace {

std::atomic<int> threads_ended{0};
std::atomic<int> late_tasks_run{0};

// Counts the ends of the threads that made one: a library's per-thread state freed at the
// thread's end, as OpenSSL's error queue is.
struct AtThreadEnd {
  ~AtThreadEnd() { threads_ended.fetch_add(1); }
};
thread_local AtThreadEnd at_thread_end;

// In a process of its own (the test program's pool is shared by every test): each of the pool's
// three threads runs a task that gives it per-thread state; when stop_blocking_pool returns,
// every one of them has ended and freed it, and a task posted afterwards never runs.
TEST(BlockingPoolStop, ThePoolsThreadsHaveEndedWhenItReturns) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (!set_blocking_pool_threads(3)) std::_Exit(2);
        std::latch all_running(3);
        for (int i = 0; i < 3; ++i) {
          post_to_blocking_pool([&] {
            (void)&at_thread_end;  // made on this thread
            all_running.arrive_and_wait();
          });
        }
        all_running.wait();
        stop_blocking_pool();
        const int ended = threads_ended.load();
        post_to_blocking_pool([] { late_tasks_run.fetch_add(1); });
        std::_Exit(ended == 3 && late_tasks_run.load() == 0 ? 0 : 10 + ended);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace varmello::base
