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
      {"local:///home/a", "/home/a"}, {"local://home/a", "/home/a"},
      {"local://C:\\x", "C:\\x"},     {"local://", "/"},
      {"/etc/hosts", "/etc/hosts"},   {"relative/x", std::nullopt},
      {"LOCAL:///x", std::nullopt},   {"local:// /x", "/ /x"},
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
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(clean_local_watch_path(text), expected);
  }
}

}  // namespace
}  // namespace varmello::core
