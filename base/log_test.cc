#include "base/log.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/file_io.h"
#include "base/ids.h"

namespace varmello::base {
namespace {

namespace fs = std::filesystem;

TEST(Log, FormatsMessageWithKeyValueFields) {
  const std::pair<std::string, std::string> cases[] = {
      {format_log_line("started", {}), "started"},
      {format_log_line("copied", {{"job", "tr_1"}, {"bytes", 1024}, {"done", true}}),
       "copied job=tr_1 bytes=1024 done=true"},
      {format_log_line("ratio", {{"value", 0.5}, {"count", std::uint64_t{7}}}),
       "ratio value=0.5 count=7"},
      {format_log_line("path", {{"path", fs::path("/tmp/a b")}, {"empty", ""}}),
       "path path=\"/tmp/a b\" empty=\"\""},
      // Quotes, "=" and line breaks are escaped: a value cannot forge another line or field.
      {format_log_line("odd", {{"v", "a\"b"}, {"w", "x=y"}, {"n", "l1\nfake=1"}}),
       "odd v=\"a\\\"b\" w=\"x=y\" n=\"l1\\nfake=1\""},
      {format_log_line("failed", {{"error", Error::io("read /x").with_cause(Error::io("EIO"))}}),
       "failed error=\"read /x: EIO\""},
  };
  for (const auto& [line, expected] : cases) {
    SCOPED_TRACE(expected);
    EXPECT_EQ(line, expected);
  }
}

TEST(Log, WritesLevelsAtOrAboveTheThresholdToTheFile) {
  fs::path directory = fs::temp_directory_path() / ("base-log-" + random_hex(16));
  fs::create_directory(directory);
  fs::path file = directory / "service.log";
  ASSERT_TRUE(setup_logging({.level = LogLevel::info, .to_stderr = false, .file = file}));
  EXPECT_FALSE(log_enabled(LogLevel::debug));
  EXPECT_TRUE(log_enabled(LogLevel::warn));
  log_debug("hidden", {{"k", 1}});
  log_info("volume mounted", {{"id", "VL-VOL-1"}});
  log_error("sync failed {}", {{"peer", "p1"}});  // braces are not a format string
  flush_log();

  std::string text = read_file(file).value();
  EXPECT_EQ(text.find("hidden"), std::string::npos);
  EXPECT_NE(text.find(" info volume mounted id=VL-VOL-1\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" error sync failed {} peer=p1\n"), std::string::npos) << text;

  ASSERT_TRUE(setup_logging({}));  // back to stderr, so the file can go
  fs::remove_all(directory);
}

TEST(Log, UnopenableFileIsAnError) {
  auto setup = setup_logging({.to_stderr = true, .file = fs::path("/proc/no/such/dir/x.log")});
  EXPECT_FALSE(setup);
  log_info("still logging to stderr");
  ASSERT_TRUE(setup_logging({}));
}

}  // namespace
}  // namespace varmello::base
