#pragma once
// A value shared by every copy of its owner behind a lock: a blocking mutex for short in-memory
// work, or an asynchronous lock where a waiting task yields.

#include <mutex>

#include "base/async.h"

namespace varmello::base {

// A value behind an asynchronous lock (a waiting task yields), shared by every copy.
template <class T>
struct AsyncLocked {
  AsyncRwLock lock;
  T value{};
};
// A value behind a blocking mutex, held only for short in-memory work (never across a wait).
template <class T>
struct Locked {
  std::mutex mutex;
  T value{};
};

}  // namespace varmello::base
