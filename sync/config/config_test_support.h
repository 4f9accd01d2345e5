#pragma once
// Helpers shared by this directory's tests: a per-test temporary directory and small file
// helpers.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/sandbox_test_support.h"
#include "net/node_id.h"

namespace varmello::sync::testing {

using SandboxTest = base::testing::SandboxedTest;

inline void write_text(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// The permission bits of a file (0600, 0644, ...).
inline unsigned file_mode(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return 0;
  return status.st_mode & 07777;
}

// A fresh valid node id in text form.
inline std::string new_node_id() { return net::SecretKey::generate().public_key().to_string(); }

}  // namespace varmello::sync::testing
