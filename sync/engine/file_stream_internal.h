#pragma once
// What the sending, receiving and placing halves of file_stream.h share.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <type_traits>
#include <utility>

#include "base/blocking.h"
#include "sync/engine/file_stream.h"

namespace varmello::sync::file_stream_internal {

// Work on a small file runs on the calling thread: its few system calls (microseconds from the
// page cache) cost less than handing them to the blocking pool and resuming the engine again
// afterwards. Larger files go to the pool.
inline constexpr std::uint64_t kInlineFileSize = kSmallAnswerSize;

template <class F>
boost::asio::awaitable<std::invoke_result_t<F&>> file_work(F fn, bool small) {
  if (small) co_return fn();
  co_return co_await base::blocking(std::move(fn));
}

}  // namespace varmello::sync::file_stream_internal
