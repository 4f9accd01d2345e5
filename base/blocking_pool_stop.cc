#include "base/blocking_pool_stop.h"

#include <boost/asio/thread_pool.hpp>

#include "base/blocking.h"

namespace varmello::base {

void stop_blocking_pool() {
  boost::asio::thread_pool& pool = blocking_pool();
  pool.stop();
  pool.join();  // the destructor's own join then finds no thread left
}

}  // namespace varmello::base
