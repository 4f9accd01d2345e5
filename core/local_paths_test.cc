// Location texts read as local paths: the "local://" prefix, absolute paths and watch folders.

#include "core/local_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace varmello::core {
namespace {

namespace fs = std::filesystem;

TEST(ParseLocalUriPath, PrefixAndAbsolutePaths) {
  const std::pair<std::string_view, std::optional<fs::path>> cases[] = {
      {"local:///home/a", "/home/a"},
      {"local://home/a", "/home/a"},
      {"local://C:\\x", "C:\\x"},
      {"local://", "/"},
      {"/etc/hosts", "/etc/hosts"},
      {"relative/x", std::nullopt},
      {"LOCAL:///x", std::nullopt},
      {"local:// /x", "/ /x"},
      // A NUL byte names no path: the system calls would end the path there and act on a file
      // other than the one the rest of the text names.
      {std::string_view("local:///a\0/../b", 16), std::nullopt},
      {std::string_view("/a/key\0/../b", 12), std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_local_uri_path(text), expected);
  }
}

TEST(CleanLocalWatchPath, TrimsAndReadsFileLocations) {
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"  /data/in  ", "/data/in"},
      {" notes/today ", "notes/today"},
      {"   ", std::nullopt},
      {"file:///data/in", "/data/in"},
      {std::string_view("/data/in\0/../x", 14), std::nullopt},
      {std::string_view("file:///data/in\0/x", 18), std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(clean_local_watch_path(text), expected);
  }
}

}  // namespace
}  // namespace varmello::core
