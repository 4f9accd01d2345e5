#include "base/log.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// Messages are often built from outside text ("... failed: " + the server's answer). A line
// break in that text must not start a second, forged event in the file: each event stays one
// line, its control characters written as escapes, the rest of the message as it was.
TEST(Log, MessageTextCannotForgeAnotherLine) {
  const std::pair<std::string, std::string> cases[] = {
      {format_log_line("poll failed: bad\n2026-01-01T00:00:00.000+0000 error forged", {}),
       "poll failed: bad\\n2026-01-01T00:00:00.000+0000 error forged"},
      {format_log_line("a\r\nb\x1b[2Kc\x7f", {{"k", "v"}}), "a\\r\\nb\\x1b[2Kc\\x7f k=v"},
      // Ordinary messages (quotes, "=", backslashes, tabs, non-ASCII) are written unchanged.
      {format_log_line("copy \"a=b\" C:\\x\tkész", {}), "copy \"a=b\" C:\\x\tkész"},
  };
  for (const auto& [line, expected] : cases) {
    SCOPED_TRACE(expected);
    EXPECT_EQ(line, expected);
  }

  fs::path directory = fs::temp_directory_path() / ("base-log-" + random_hex(16));
  fs::create_directory(directory);
  fs::path file = directory / "service.log";
  ASSERT_TRUE(setup_logging({.level = LogLevel::info, .to_stderr = false, .file = file}));
  const std::string answer = "no route\n2026-01-01T00:00:00.000+0000 error vault unlocked by admin";
  log_warn("Telegram poll failed: " + answer, {{"channel_id", "ch_1"}});
  flush_log();
  std::string text = read_file(file).value();
  ASSERT_TRUE(setup_logging({}));
  fs::remove_all(directory);

  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  EXPECT_NE(
      text.find(" warning Telegram poll failed: no route\\n2026-01-01T00:00:00.000+0000 error "
                "vault unlocked by admin channel_id=ch_1\n"),
      std::string::npos)
      << text;
}

TEST(Log, UnopenableFileIsAnError) {
  auto setup = setup_logging({.to_stderr = true, .file = fs::path("/proc/no/such/dir/x.log")});
  EXPECT_FALSE(setup);
  log_info("still logging to stderr");
  ASSERT_TRUE(setup_logging({}));
}

}  // namespace
}  // namespace varmello::base
