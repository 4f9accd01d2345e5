#pragma once
// Test helpers of the file tools: a per-test temporary folder with small file builders, and a
// runner that drives one coroutine to its end on a private io_context.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "base/sandbox_test_support.h"

namespace varmello::vfs::test_support {

class SandboxedTest : public base::testing::SandboxedTest {
 protected:
  // Writes `content` to root()/relative, creating the folders above it.
  std::filesystem::path write(const std::string& relative, const std::string& content) {
    std::filesystem::path path = root() / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  std::filesystem::path make_dir(const std::string& relative) {
    std::filesystem::path path = root() / relative;
    std::filesystem::create_directories(path);
    return path;
  }
  std::filesystem::path make_fifo(const std::string& relative) {
    std::filesystem::path path = root() / relative;
    std::filesystem::create_directories(path.parent_path());
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    return path;
  }
  // Sets the modification time of a file to `ms` unix milliseconds.
  static void set_mtime_ms(const std::filesystem::path& path, std::int64_t ms) {
    struct timespec times[2];
    times[0].tv_sec = ms / 1000;
    times[0].tv_nsec = (ms % 1000) * 1'000'000;
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  }
};

// Runs one awaitable to its end and gives its value.
template <class T>
T run_awaitable(boost::asio::awaitable<T> work) {
  boost::asio::io_context io;
  auto future = boost::asio::co_spawn(io, std::move(work), boost::asio::use_future);
  io.run();
  return future.get();
}

}  // namespace varmello::vfs::test_support
