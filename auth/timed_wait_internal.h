#pragma once
// Waiting for a condition signalled through a Notify, bounded by a deadline. The race between
// the notification and the timer runs on a strand of its own (Asio's cancellation is not
// thread-safe on a multi-threaded io_context).

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <functional>
#include <memory>

#include "base/async.h"

namespace varmello::auth::detail {

// Returns true as soon as `ready()` holds (checked after every notification), false when
// `limit` passes first.
boost::asio::awaitable<bool> wait_until(std::shared_ptr<base::Notify> notify,
                                        std::function<bool()> ready,
                                        std::chrono::milliseconds limit);

// Sleeps without holding anything.
boost::asio::awaitable<void> sleep_for(std::chrono::milliseconds duration);

}  // namespace varmello::auth::detail
