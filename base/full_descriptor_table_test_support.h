#pragma once
// For tests: the process's descriptor table filled, so that the next open, socket or accept
// fails with EMFILE, until release() or destruction gives the descriptors and the limit back.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace varmello::base::testing {

class FullDescriptorTable {
 public:
  // Lowers the soft limit to a little above the highest open descriptor (a test runner may hold
  // many) and opens /dev/null until no number is left.
  FullDescriptorTable() {
    int highest = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      highest = std::max(highest, std::stoi(entry.path().filename().string()));
    }
    if (::getrlimit(RLIMIT_NOFILE, &original_) != 0) return;
    rlimit lowered = original_;
    lowered.rlim_cur = std::min<rlim_t>(original_.rlim_cur, static_cast<rlim_t>(highest + 16));
    if (::setrlimit(RLIMIT_NOFILE, &lowered) != 0) return;
    lowered_ = true;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fillers_.push_back(fd);
  }
  ~FullDescriptorTable() { release(); }
  FullDescriptorTable(const FullDescriptorTable&) = delete;
  FullDescriptorTable& operator=(const FullDescriptorTable&) = delete;

  bool full() const { return lowered_ && !fillers_.empty(); }

  // Lowers the limit to `fd`: the number of an open descriptor at or above it that closes is
  // not handed out again, so the table stays full.
  bool limit_at(int fd) {
    rlimit lowered = original_;
    lowered.rlim_cur = static_cast<rlim_t>(fd);
    return lowered_ && ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
  }

  void release() {
    for (int fd : fillers_) ::close(fd);
    fillers_.clear();
    if (lowered_) ::setrlimit(RLIMIT_NOFILE, &original_);
    lowered_ = false;
  }

 private:
  rlimit original_{};
  bool lowered_ = false;
  std::vector<int> fillers_;
};

}  // namespace varmello::base::testing
