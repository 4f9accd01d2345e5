/*
 * Runs should_ignore over one table of paths, each paired with the expected answer. The table sets
 * matches beside near misses, and so fixes which component a rule looks at, its letter case and
 * its length limits.
 */
#include "sync/config/ignore.h"

#include <gtest/gtest.h>

#include <string>

namespace varmello::sync {
namespace {

TEST(ShouldIgnoreTest, FixedRules) {
  // `.git/config` is ignored by its first component while `project/.git/config` is not. `a` leaves
  // at the two-byte limit, before the prefix tests; `.tmp` has just the four bytes that the last
  // suffix test asks for, so a stricter limit there would break it.
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {"a\rb", true},
      {"notes/line\r", true},
      {".git", true},
      {".git/config", true},
      {".git/objects/ab/cd", true},
      {"project/.git/config", false},  // a nested repository is synchronised
      {".gitignore", false},
      {".varmello-partial/x.bin", true},
      {".varmello-trash", true},
      {"docs/.varmello-trash/a.txt", false},
      {".DS_Store", true},
      {"photos/.DS_Store", true},
      {"a/b/Thumbs.db", true},
      {"THUMBS.DB", false},
      {"desktop.ini", true},
      {".varmelloignore", true},
      {"deep/down/.varmelloignore", true},
      {"._", true},
      {"._resource", true},
      {"dir/~$report.docx", true},
      {"~", false},
      {"a", false},
      {".tmp", true},
      {".swp", true},
      {"x.tmp", true},
      {"dir/file.swp", true},
      {".varmello_tmp", true},
      {"chunk.varmello_tmp", true},
      {"report.TMP", false},
      {"tmp", false},
      {"dir/", false},  // empty last component
      {"docs/readme.md", false},
      {"./.git/config", false},  // no normalisation
      // A copy or move job's files before they are whole.
      {".varmello-copy-0123456789abcdef0123456789abcdef.part", true},
      {"photos/.varmello-copy-0123456789abcdef0123456789abcdef.part", true},
      {"films/.varmello-resume-0123456789ab.part", true},
      {"films/.varmello-resume-0123456789ab.part.meta", true},
      {".varmello-copy-notes.txt", false},
      {".varmello-resume-0123456789ab.meta", false},
      {"films/trailer.part", false},
      {".varmello-copy-.part/inside.txt", false},  // only the last component counts
  };
  for (const auto& [path, expected] : cases) {
    // Names the path when a case fails; EXPECT_EQ does not stop the loop, so the later cases still
    // run.
    SCOPED_TRACE(path);
    EXPECT_EQ(should_ignore(path), expected);
  }
}

}  // namespace
}  // namespace varmello::sync
