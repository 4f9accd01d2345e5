#pragma once
// A name that a thread of its own swaps, in a tight loop, between a regular file and a symbolic
// link to another file: for the tests of readers that judge a file and then read it, which must
// never read what the link leads to. The two are exchanged in one step (renameat2 with
// RENAME_EXCHANGE against a sibling that holds the other), so the name always exists and each
// state lasts about as long as the other; where the file system cannot exchange, each state is
// put in place by rename(2) over the name.
//
//   FileSwapLoop swap(shared / "report.txt", "public text", pin_file);
//   ASSERT_TRUE(swap.wait_until_swapping());
//   ... read the name 1,000 times, count the answers that hold the PIN ...

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>

#include "base/eventually_test_support.h"

namespace varmello::base::testing {

class FileSwapLoop {
 public:
  // `path` holds `plain` at first; from then on it alternates with a link to `target` until the
  // loop is destroyed, which leaves the regular file in place.
  FileSwapLoop(std::filesystem::path path, std::string plain, std::filesystem::path target)
      : path_(std::move(path)), plain_(std::move(plain)), target_(std::move(target)) {
    put_file();
    thread_ = std::thread([this] { run(); });
  }
  ~FileSwapLoop() {
    stop_.store(true);
    thread_.join();
    ::unlink(staged("other").c_str());
    put_file();
  }
  FileSwapLoop(const FileSwapLoop&) = delete;
  FileSwapLoop& operator=(const FileSwapLoop&) = delete;

  // How many times the name changed so far.
  std::uint64_t swaps() const { return swaps_.load(); }
  // Waits (with a deadline) until the loop has swapped the name both ways at least once.
  bool wait_until_swapping() const {
    return eventually([this] { return swaps() >= 2; }, std::chrono::seconds(30));
  }

 private:
  std::filesystem::path staged(const char* kind) const {
    return path_.parent_path() / ("." + path_.filename().string() + "." + kind + ".swap");
  }
  void put_file() {
    std::ofstream(staged("file"), std::ios::trunc) << plain_;
    ::rename(staged("file").c_str(), path_.c_str());
  }
  void put_link() {
    ::unlink(staged("link").c_str());
    if (::symlink(target_.c_str(), staged("link").c_str()) == 0) {
      ::rename(staged("link").c_str(), path_.c_str());
    }
  }
  bool exchange() {
    return ::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, staged("other").c_str(),
                       RENAME_EXCHANGE) == 0;
  }
  void run() {
    ::unlink(staged("other").c_str());
    if (::symlink(target_.c_str(), staged("other").c_str()) == 0 && exchange()) {
      swaps_.fetch_add(1);
      while (!stop_.load()) {
        if (exchange()) swaps_.fetch_add(1);
      }
      // The regular file back at the name.
      if (swaps_.load() % 2 == 1) exchange();
      return;
    }
    while (!stop_.load()) {
      put_link();
      swaps_.fetch_add(1);
      put_file();
      swaps_.fetch_add(1);
    }
  }

  std::filesystem::path path_;
  std::string plain_;
  std::filesystem::path target_;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> swaps_{0};
  std::thread thread_;
};

// What the reads made during a swap loop answered: a read whose body carries the secret (or the
// key of the file it lies in) leaked; one that answered the plain file's text was served.
struct SwapReadTally {
  int leaks = 0;
  int served = 0;
  int refused = 0;
  int other = 0;

  void count(unsigned status, const std::string& body, std::string_view secret,
             std::string_view plain) {
    if (body.find(secret) != std::string::npos || body.find("\"pin\"") != std::string::npos) {
      ++leaks;
    } else if (status == 200 && body == plain) {
      ++served;
    } else if (status == 403) {
      ++refused;
    } else {
      ++other;
    }
  }
  void print(std::string_view what, const FileSwapLoop& swap) const {
    std::cout << what << " during the swap loop: " << leaks << " leaked, " << served << " served, "
              << refused << " refused, " << other << " other, " << swap.swaps() << " swaps\n";
  }
};

}  // namespace varmello::base::testing
