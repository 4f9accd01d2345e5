/*
 * Checks on real files that setting aside keeps the bytes, passes over names in use and reports a
 * failed rename.
 */
#include "base/set_aside.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/clock.h"
#include "base/file_io.h"
#include "base/ids.h"
#include "base/sandbox_test_support.h"

namespace varmello::base {
namespace {

namespace fs = std::filesystem;

class SetAsideTest : public base::testing::SandboxedTest {};

TEST_F(SetAsideTest, KeepsTheBytesUnderTheCorruptName) {
  fs::path file = root() / "vurad-profile.json";
  ASSERT_TRUE(write_file(file, "{\"sections\": [cut"));
  // Read before the call, so the stamp in the name cannot be smaller while the clock runs forward.
  std::uint64_t before = unix_ms();
  auto aside = set_damaged_file_aside(file, "EOF while parsing a value");
  ASSERT_TRUE(aside) << aside.error();
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(read_file(*aside).value(), "{\"sections\": [cut");
  std::string name = aside->filename().string();
  ASSERT_TRUE(name.starts_with("vurad-profile.json.corrupt-")) << name;
  std::uint64_t stamp = std::stoull(name.substr(std::string("vurad-profile.json.corrupt-").size()));
  EXPECT_GE(stamp, before);
  EXPECT_EQ(aside->parent_path(), root());
}

TEST_F(SetAsideTest, NeverReplacesAnEarlierCopy) {
  fs::path file = root() / "registry.json";
  // Every name the next few hundred milliseconds would give is taken already.
  std::uint64_t now = unix_ms();
  // With now at 1000 the names 1000 to 1299 are taken, so a call made at 1005 has to step on to
  // 1300.
  for (std::uint64_t ms = now; ms < now + 300; ++ms) {
    ASSERT_TRUE(write_file(set_aside_name(file, ms), "earlier"));
  }
  ASSERT_TRUE(write_file(file, "garbage"));
  auto aside = set_damaged_file_aside(file, "expected value");
  ASSERT_TRUE(aside) << aside.error();
  EXPECT_EQ(read_file(*aside).value(), "garbage");
  for (std::uint64_t ms = now; ms < now + 300; ++ms) {
    // On a slow machine the clock may have left the range; the copy then lies outside it and each
    // name here still holds "earlier".
    ASSERT_EQ(read_file(set_aside_name(file, ms)).value(),
              set_aside_name(file, ms) == *aside ? "garbage" : "earlier");
  }
}

TEST_F(SetAsideTest, AMissingFileIsAnError) {
  // The target name is free, so it is the rename that fails, for want of a source.
  EXPECT_FALSE(set_damaged_file_aside(root() / "absent.json", "unreadable"));
}

}  // namespace
}  // namespace varmello::base
