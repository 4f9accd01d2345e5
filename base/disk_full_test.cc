/*
 * Runs is_disk_full over errors built in different ways, and checks how disk_full_error prints
 * together with its cause.
 */
#include "base/disk_full.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "base/syscall.h"

namespace varmello::base {
namespace {

TEST(DiskFullTest, TellsAFullDiskAnywhereInTheCauseChain) {
  // "plain" carries SQLite's wording but not kDiskFullMessage and counts as not full: a lower
  // layer's text is recognised only once disk_full_error has wrapped it. The EIO row shows that a
  // system error number alone is not enough.
  const struct {
    const char* name;
    Error error;
    bool full;
  } cases[] = {
      {"sqlite full", disk_full_error("database or disk is full"), true},
      {"wrapped", Error::io("Failed to save").with_cause(disk_full_error("x")), true},
      {"ENOSPC", system_error("write /x", ENOSPC), true},
      {"EDQUOT", Error::io("copy").with_cause(system_error("write /x", EDQUOT)), true},
      {"other io", system_error("write /x", EIO), false},
      {"plain", Error::io("database or disk is full"), false},
      {"not found", Error::not_found("Note not found"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_disk_full(c.error), c.full) << c.error;
  }
}

TEST(DiskFullTest, SaysTheDiskIsFullBeforeTheLowerLayersText) {
  EXPECT_EQ(disk_full_error("database or disk is full").to_string(),
            "Megtelt a lemez (The disk is full): database or disk is full");
}

}  // namespace
}  // namespace varmello::base
