#pragma once
// For the file browser's tests: environment variables set for one test and restored after it,
// and a temporary home folder whose well-known folders a test creates.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

namespace varmello::daemon::testing {

class ScopedVariable {
 public:
  ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (saved_) {
      ::setenv(name_, saved_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

// HOME pointed at `home`, USERPROFILE and the mobile variable unset.
class ScopedHome {
 public:
  explicit ScopedHome(const std::filesystem::path& home)
      : home_("HOME", home.string()),
        profile_("USERPROFILE", std::nullopt),
        mobile_("VARMELLO_MOBILE_HOME", std::nullopt) {}

 private:
  ScopedVariable home_;
  ScopedVariable profile_;
  ScopedVariable mobile_;
};

inline std::filesystem::path write_file_of_size(const std::filesystem::path& path, std::size_t size,
                                                char fill = 'x') {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << std::string(size, fill);
  return path;
}

}  // namespace varmello::daemon::testing
