/*
 * Tests the path and text functions behind the crash report routes, passing variables as a map and
 * reports as literals, so that neither the disk nor the real environment affects the result.
 */
#include "daemon/core/crash_log.h"

#include <gtest/gtest.h>

#include "sync/config/environment.h"

namespace varmello::daemon {
namespace {

namespace fs = std::filesystem;

TEST(CrashLogCandidates, ConfigFolderThenTheFirstSetVariable) {
  struct Case {
    std::map<std::string, std::string> variables;
    std::vector<fs::path> expected;
  };
  // In the second case HOME sorts first in the map, yet XDG_CONFIG_HOME wins, because the lookup
  // follows the order of kCrashBaseVariables.
  const std::vector<Case> cases = {
      {{}, {"/c/last_crash.log"}},
      {{{"HOME", "/h"}, {"XDG_CONFIG_HOME", "/x"}},
       {"/c/last_crash.log", "/x/quendrial-crash/last_crash.log"}},
      // An empty value counts as set: the path is relative to the working folder.
      {{{"VARMELLO_CONFIG_DIR", ""}, {"HOME", "/h"}},
       {"/c/last_crash.log", "quendrial-crash/last_crash.log"}},
      {{{"USERPROFILE", "/u"}}, {"/c/last_crash.log", "/u/quendrial-crash/last_crash.log"}},
  };
  for (const auto& [variables, expected] : cases) {
    SCOPED_TRACE(expected.back().string());
    EXPECT_EQ(crash_log_candidates("/c/workspaces", sync::Environment::from_map(variables)),
              expected);
  }
}

TEST(CrashLogSection, TrimsLimitsAndRedacts) {
  EXPECT_EQ(crash_log_section("/c/last_crash.log", " \n\t \r\n"), "");
  // Trimming touches the ends of the whole text; each line then loses its own carriage return, and
  // a blanked line keeps its place.
  EXPECT_EQ(crash_log_section("/c/last_crash.log",
                              "\n\n  panicked\r\nurl?TOKEN=abc\r\n{\"password\": \"p\"}\nbye  \n"),
            "=== /c/last_crash.log ===\npanicked\n[REDACTED_LINE]\n[REDACTED_LINE]\nbye");

  std::string long_report;
  for (int i = 1; i <= 300; ++i) long_report += "line " + std::to_string(i) + "\n";
  const std::string section = crash_log_section("/r", long_report);
  EXPECT_NE(section.find("\nline 250"), std::string::npos);
  EXPECT_EQ(section.find("line 251"), std::string::npos);
  EXPECT_EQ(section.substr(section.size() - 9), "\nline 250");
}

}  // namespace
}  // namespace varmello::daemon
