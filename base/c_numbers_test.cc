/*
 * Holds fixed_decimals to printf's own output and c_strtod to expected values and lengths, with
 * CommaDecimalNumbers switching the process locale for the comma cases. That object lives until
 * its test ends, so order matters inside a test: whatever needs printf to write a point runs
 * before it is made.
 */
#include "base/c_numbers.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "base/sandbox_test_support.h"
#include "base/session_locale_test_support.h"

namespace varmello::base {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// Follows the process locale, so it is the reference before the switch and the counterexample
// after it. The buffer fits the longest text here: the largest double at 17 decimals takes 309 + 1
// + 17 = 327 characters.
std::string printed(double value, int decimals) {
  char buffer[800];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

class CNumbersTest : public testing::SandboxedTest {};

// Byte for byte what printf writes in the "C" locale, rounding ties, signs and the extremes
// included; and still with a point once the process locale writes a comma.
TEST_F(CNumbersTest, FixedDecimalsWritesWhatPrintfWritesInTheCLocale) {
  // 2.25, 0.125, 12.5 and 13.5 are exact ties and go to the even digit: "2.2", "0.12", "12", "14".
  // 2.35 is stored slightly high and gives "2.4"; -0.04 keeps its sign as "-0.0".
  const std::pair<double, int> cases[] = {{0, 1},
                                          {-0.0, 1},
                                          {2.25, 1},
                                          {2.35, 1},
                                          {0.125, 2},
                                          {-0.04, 1},
                                          {12.5, 0},
                                          {13.5, 0},
                                          {1e21, 2},
                                          {1e-7, 3},
                                          {123.456, 6},
                                          {5e-324, 2},
                                          {1.7976931348623157e308, 1},
                                          {kInf, 1},
                                          {-kInf, 0},
                                          {kNan, 2},
                                          {-kNan, 1},
                                          {3.75, -1},
                                          {1.0 / 3, 40}};
  for (const auto& [value, decimals] : cases) {
    SCOPED_TRACE(printed(value, 17) + " / " + std::to_string(decimals));
    EXPECT_EQ(fixed_decimals(value, decimals), printed(value, decimals));
  }
  const testing::CommaDecimalNumbers comma(root());
  if (!testing::CommaDecimalNumbers::active())
    GTEST_SKIP() << "no locale with a decimal comma here";
  EXPECT_EQ(printed(2.5, 1), "2,5");  // the fault these helpers avoid
  EXPECT_EQ(fixed_decimals(2.5, 1), "2.5");
  EXPECT_EQ(fixed_decimals(-1234.5678, 2), "-1234.57");
}

TEST_F(CNumbersTest, CStrtodReadsTheCFormsWhateverTheProcessLocale) {
  const testing::CommaDecimalNumbers comma(root());
  if (!testing::CommaDecimalNumbers::active())
    GTEST_SKIP() << "no locale with a decimal comma here";
  // `used` is how far `end` moves: "  +1.5e2x" counts blanks and sign and stops at x after 8,
  // "12,5" stops at the comma after 2, "abc" leaves `end` at the start. "0x1.8p1" is 1.5 * 2 = 3.
  const struct {
    const char* text;
    double value;
    std::size_t used;
  } cases[] = {{"90.5", 90.5, 4}, {"  +1.5e2x", 150, 8}, {"-0.25", -0.25, 5},
               {"0x1.8p1", 3, 7}, {"inf", kInf, 3},      {"12,5", 12, 2},
               {".5", 0.5, 2},    {"abc", 0, 0},         {"1e-400", 0, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    char* end = nullptr;
    EXPECT_EQ(c_strtod(c.text, &end), c.value);
    EXPECT_EQ(static_cast<std::size_t>(end - c.text), c.used);
  }
  char* end = nullptr;
  // NaN compares unequal even to itself, so it cannot sit in the table.
  EXPECT_TRUE(std::isnan(c_strtod("nan", &end)));
  // strtod does not reset errno, so a stale value has to go first.
  errno = 0;
  EXPECT_EQ(c_strtod("1e999", &end), HUGE_VAL);
  EXPECT_EQ(errno, ERANGE);
}

}  // namespace
}  // namespace varmello::base
