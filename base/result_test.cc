/*
 * Checks that TRY returns a failed Result's error from the enclosing function and otherwise yields
 * the value, and that an Error prints with its cause.
 */
#include "base/result.h"

#include <gtest/gtest.h>

#include <string>

namespace varmello::base {
namespace {

Result<int> parse_positive(int value) {
  if (value <= 0) return Error::invalid("not positive");
  return value;
}

Result<int> doubled(int value) {
  // For -1 the return inside TRY leaves before the multiplication; 4 passes and gives 8.
  int checked = TRY(parse_positive(value));
  return checked * 2;
}

Result<void> check(int value) {
  // The int is dropped: only the error crosses from Result<int> to Result<void>.
  TRY(parse_positive(value));
  return ok();
}

TEST(Result, TryPropagatesTheErrorAndYieldsTheValue) {
  EXPECT_EQ(doubled(4).value(), 8);
  auto failed = doubled(-1);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), ErrorKind::invalid_input);
  EXPECT_EQ(failed.error().message(), "not positive");
  EXPECT_TRUE(check(1));
  EXPECT_FALSE(check(0));
}

TEST(Error, CauseChainIsPrinted) {
  Error error = Error::io("cannot open /tmp/x").with_cause(Error::not_found("No such file"));
  EXPECT_EQ(error.to_string(), "cannot open /tmp/x: No such file");
  ASSERT_NE(error.cause(), nullptr);
  EXPECT_EQ(error.cause()->kind(), ErrorKind::not_found);
}

}  // namespace
}  // namespace varmello::base
