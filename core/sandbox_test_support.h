#pragma once
// Test helpers: a per-test temporary folder and a clock that moves on every reading.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "base/clock.h"
#include "base/sandbox_test_support.h"

namespace varmello::core::test_support {

class SandboxedTest : public base::testing::SandboxedTest {
 protected:
  // Writes `size` bytes to root()/relative, creating the folders above it.
  std::filesystem::path write_file(const std::string& relative, std::size_t size) {
    std::filesystem::path path = root() / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
    return path;
  }
  std::filesystem::path make_dir(const std::string& relative) {
    std::filesystem::path path = root() / relative;
    std::filesystem::create_directories(path);
    return path;
  }
};

// Each reading returns the current time and then moves it on by `step_ms`, so a walk that
// looks at the clock once per entry sees time pass without any sleeping.
class SteppingClock final : public base::Clock {
 public:
  SteppingClock(std::uint64_t start_ms, std::uint64_t step_ms) : now_(start_ms), step_(step_ms) {}
  std::uint64_t now_ms() override { return now_.fetch_add(step_); }
  std::uint64_t readings_so_far(std::uint64_t start_ms) const { return (now_ - start_ms) / step_; }

 private:
  std::atomic<std::uint64_t> now_;
  std::uint64_t step_;
};

}  // namespace varmello::core::test_support
