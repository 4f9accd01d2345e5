/*
 * Checks the JSON forms of TransferOptions, the bounds applied when its numbers are used, and the
 * name-skip rule. Values must survive reading and writing unchanged even when they lie outside the
 * range a job uses; the bounds are tested separately through the functions that apply them. The
 * skip rule is tested through a table that feeds each name to both the name and the path function.
 */
#include "core/transfer_options.h"

#include <gtest/gtest.h>

namespace varmello::core {
namespace {

using base::json::read_json;
using base::json::to_json;

// to_json is compared with this text character by character, so key order and the lack of spaces
// matter, as does the null written for an unset concurrency.
constexpr const char* kDefaultText =
    R"({"concurrency":null,"max_retries":1,"stop_on_error":false,"preserve_timestamps":true,)"
    R"("skip_hidden_system":false,"exclude_patterns":[],"bandwidth_limit_mbps":0,)"
    R"("sync_state_to_cloud":false})";

TEST(TransferOptionsTest, DefaultWritesEightKeysInOrder) {
  EXPECT_EQ(to_json(TransferOptions{}), kDefaultText);
  // Every key may be absent, so an empty object and an empty array both read as the defaults.
  EXPECT_EQ(read_json<TransferOptions>("{}").value(), TransferOptions{});
  EXPECT_EQ(read_json<TransferOptions>("[]").value(), TransferOptions{});
  EXPECT_EQ(read_json<TransferOptions>(kDefaultText).value(), TransferOptions{});
}

TEST(TransferOptionsTest, ReadsObjectAndShortArrayForms) {
  // Each field differs from its default, so one that is lost in writing or reading shows up as a
  // difference. Concurrency 20 and 9 retries exceed what a job uses, yet must come back as given.
  TransferOptions options{.concurrency = 20,
                          .max_retries = 9,
                          .stop_on_error = true,
                          .preserve_timestamps = false,
                          .skip_hidden_system = true,
                          .exclude_patterns = {"*.tmp"},
                          .bandwidth_limit_mbps = 4294967295u,
                          .sync_state_to_cloud = true};
  EXPECT_EQ(read_json<TransferOptions>(to_json(options)).value(), options);
  EXPECT_EQ(to_json(read_json<TransferOptions>(to_json(options)).value()), to_json(options));

  // A short array fills the fields from the front, and the rest keep their defaults;
  // preserve_timestamps is therefore still true.
  auto short_array = read_json<TransferOptions>("[null,0,true]");
  ASSERT_TRUE(short_array.has_value()) << short_array.error().message();
  EXPECT_EQ(short_array->max_retries, 0);
  EXPECT_TRUE(short_array->stop_on_error);
  EXPECT_TRUE(short_array->preserve_timestamps);
  // Nine values are one more than there are fields, which is refused.
  EXPECT_FALSE(read_json<TransferOptions>("[null,1,false,true,false,[],0,false,1]").has_value());

  // An unknown key is passed over together with its nested value.
  auto only_retries = read_json<TransferOptions>(R"({"max_retries":0,"later_key":{"x":[1]}})");
  ASSERT_TRUE(only_retries.has_value());
  EXPECT_EQ(attempts_per_file(*only_retries), 1u);
  EXPECT_TRUE(only_retries->preserve_timestamps);
}

TEST(TransferOptionsTest, RefusesOutOfRangeAndNullValues) {
  // 256 and 4294967296 are each one above what their field's type can hold; they must be refused,
  // not wrapped to 0.
  const char* refused[] = {
      R"({"max_retries":256})",
      R"({"max_retries":-1})",
      R"({"max_retries":2.5})",
      R"({"bandwidth_limit_mbps":4294967296})",
      R"({"stop_on_error":null})",
      R"({"exclude_patterns":[1]})",
      R"({"stop_on_error":true,"stop_on_error":false})",
      "null",
      R"({"exclude_patterns":null})",
  };
  for (const char* input : refused) {
    SCOPED_TRACE(input);
    EXPECT_FALSE(read_json<TransferOptions>(input).has_value());
  }
  EXPECT_EQ(read_json<TransferOptions>("null").error().text,
            "invalid type: null, expected struct TransferOptions");
  EXPECT_EQ(
      read_json<TransferOptions>(R"({"stop_on_error":true,"stop_on_error":false})").error().text,
      "duplicate field `stop_on_error`");
  // Null is fine here because concurrency is an optional, unlike the plain fields refused above.
  EXPECT_FALSE(read_json<TransferOptions>(R"({"concurrency":null})")->concurrency.has_value());
}

TEST(TransferOptionsTest, RunnerBoundsApplyWhereValuesAreUsed) {
  const std::pair<std::optional<std::uint64_t>, std::uint64_t> concurrency[] = {
      {std::nullopt, 4}, {0, 1}, {1, 1}, {8, 8}, {20, 8}};
  for (const auto& [given, used] : concurrency) {
    // 999 only labels the unset case in a failure message.
    SCOPED_TRACE(given.value_or(999));
    EXPECT_EQ(effective_concurrency(TransferOptions{.concurrency = given}), used);
  }
  // Anything above five retries gives the same six attempts.
  EXPECT_EQ(attempts_per_file(TransferOptions{.max_retries = 9}), 6u);
  EXPECT_EQ(attempts_per_file(TransferOptions{.max_retries = 255}), 6u);
  EXPECT_EQ(attempts_per_file(TransferOptions{.max_retries = 2}), 3u);
  EXPECT_EQ(retry_delay_ms(2), 600u);

  constexpr std::uint64_t kBlock = 64 * 1024;
  constexpr std::uint64_t kMiB = 1024 * 1024;
  // One 64 KiB block needs 62.5 ms at 1 MiB/s. Fractions are cut off, so limit 1 gives 62, limit
  // 62 gives 1 (1.008) and limit 63 gives 0 (0.99).
  EXPECT_EQ(bandwidth_pause_ms(kBlock, kMiB, 1), 62u);
  EXPECT_EQ(bandwidth_pause_ms(kBlock, kMiB, 62), 1u);
  EXPECT_EQ(bandwidth_pause_ms(kBlock, kMiB, 63), 0u);
  EXPECT_EQ(bandwidth_pause_ms(kBlock, kMiB, 0), 0u);
  // The 250 ms cap holds only above 4 MiB, so a file of exactly that size still waits the full
  // second.
  EXPECT_EQ(bandwidth_pause_ms(kMiB, 4 * kMiB, 1), 1000u);  // small files: no cap
  EXPECT_EQ(bandwidth_pause_ms(kMiB, 100 * kMiB, 1), 250u);
}

TEST(TransferOptionsTest, SkipRuleMatchesNames) {
  struct Case {
    TransferOptions options;
    std::string name;
    bool skipped;
  };
  auto patterns = [](std::vector<std::string> list) {
    return TransferOptions{.exclude_patterns = std::move(list)};
  };
  TransferOptions hidden{.skip_hidden_system = true};
  // Among the less obvious cases: blank patterns match nothing, "*" and "**" match everything, and
  // a star in the middle stands for itself. Of the clutter names only desktop.ini ignores case, so
  // "thumbs.db" stays in, and other dot names such as ".git" are not clutter.
  const Case cases[] = {
      {patterns({"*.tmp"}), "a.tmp", true},
      {patterns({"*.tmp"}), ".tmp", true},
      {patterns({"*.tmp"}), "a.TMP", false},
      {patterns({"*.tmp"}), "a.tmp.bak", false},
      {patterns({"~$*"}), "~$report.docx", true},
      {patterns({"*cache*"}), "cache", true},
      {patterns({"*cache*"}), "thumbcache.db", true},
      {patterns({"   "}), "anything", false},
      {patterns({""}), "anything", false},
      {patterns({"*"}), "x", true},
      {patterns({"**"}), "x", true},
      {patterns({"a*b"}), "axxb", false},
      {patterns({"a*b"}), "a*b", true},
      {patterns({"  report.txt  "}), "report.txt", true},
      {patterns({"report.txt"}), "Report.txt", false},
      {patterns({"nope", "*.log"}), "x.log", true},
      {hidden, ".DS_Store", true},
      {hidden, "._photo.jpg", true},
      {hidden, "._", true},
      {hidden, "DESKTOP.INI", true},
      {hidden, ".ds_store", false},
      {hidden, ".git", false},
      {hidden, "thumbs.db", false},
      {hidden, "Thumbs.db", true},
      {hidden, ".Spotlight-V100", true},
      {TransferOptions{}, ".DS_Store", false},
      {TransferOptions{}, "DESKTOP.INI", false},
  };
  for (const auto& [options, name, skipped] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(should_skip_name(name, options), skipped);
    // With the name as the last part of a path, the path function must give the same answer.
    EXPECT_EQ(should_skip_path(std::filesystem::path("/src/dir") / name, options), skipped);
  }
}

TEST(TransferOptionsTest, SkipRuleLooksAtTheFinalNameOnly) {
  // This pattern matches any name, so a path that is kept has no usable final name.
  TransferOptions options{.exclude_patterns = {"*"}};
  EXPECT_FALSE(should_skip_path("/", options));
  EXPECT_FALSE(should_skip_path("", options));
  EXPECT_FALSE(should_skip_path("/a/..", options));
  EXPECT_FALSE(should_skip_path("/a/\xff\xfe", options));  // not UTF-8: stays in
  TransferOptions cache{.exclude_patterns = {"cache"}};
  // A trailing slash or "/." does not hide the folder's name.
  EXPECT_TRUE(should_skip_path("/home/u/cache/", cache));
  EXPECT_TRUE(should_skip_path("/home/u/cache/.", cache));
  // A matching parent is not looked at here; the walk leaves out such contents by not entering the
  // skipped folder.
  EXPECT_FALSE(should_skip_path("/home/cache/u", cache));
}

}  // namespace
}  // namespace varmello::core
