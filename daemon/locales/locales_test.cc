// Custom locale catalogues on a real locales directory, through the service's routes and the
// functions the profile document uses.

#include <gtest/gtest.h>

#include "base/file_io.h"
#include "base/sandbox_test_support.h"
#include "daemon/core/route_test_support.h"
#include "daemon/locales/custom_locale.h"

namespace varmello::daemon {
namespace {

using testing::json_of;

// Each valid pair holds an input and its normalised form; the last two entries sit on the length
// limits of 2 and 16.
TEST(LocaleCode, TheCodeRule) {
  const std::pair<std::string_view, std::string_view> valid[] = {
      {"  De-AT ", "de-at"},
      {"pt_br", "pt_br"},
      {"ab", "ab"},
      {"abcdefghij123456", "abcdefghij123456"}};
  for (const auto& [code, normalised] : valid) {
    SCOPED_TRACE(code);
    auto result = validate_locale_code(code);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, normalised);
  }
  // One character and 17 characters miss the limits, blank input trims to nothing, and a dot, an
  // inner space or a non-ASCII letter is refused.
  for (std::string_view code : {"a", "abcdefghij1234567", "", "   ", "de.at", "de at", "dé"}) {
    SCOPED_TRACE(code);
    EXPECT_FALSE(validate_locale_code(code));
  }
  // The message quotes the input untrimmed, so the leading space stays visible.
  EXPECT_EQ(validate_locale_code(" x").error().message(),
            "Invalid locale code ' x' (expected 2-16 alphanumeric/-/_ chars)");
}

// Pins what the decoder tolerates. Inside the strings map a repeated key takes the last value and
// an unknown field is ignored, whereas a repeated record field is an error.
TEST(LocaleRecord, ReadingRules) {
  auto dup = base::json::from_json<CustomLocale>(
      R"({"code":"de","name":"D","strings":{"b":"1","b":"2"},"extra":1})");
  ASSERT_TRUE(dup) << dup.error();
  EXPECT_EQ(dup->strings.at("b"), "2");
  // A record may also come as an array with its fields in declared order.
  auto positional = base::json::from_json<CustomLocale>(R"(["de","D",{}])");
  ASSERT_TRUE(positional) << positional.error();
  // In turn: strings missing, code given twice, a number as a text, an array one field short, and
  // a bare string.
  for (std::string_view bad :
       {R"({"code":"de","name":"D"})", R"({"code":"de","code":"de","name":"D","strings":{}})",
        R"({"code":"de","name":"D","strings":{"a":1}})", R"(["de","D"])", R"("de")"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(base::json::from_json<CustomLocale>(bad));
  }
}

class LocalesRoutesTest : public ::testing::Test {
 protected:
  std::filesystem::path dir() { return harness_.state().locales_dir; }
  // Declared before the harness, which is built from its path and must be destroyed first.
  varmello::base::testing::TempDir config_;
  testing::RouteHarness harness_{config_.path()};
};

// Follows catalogues through saving, replacing, listing and deleting, checking both the answers
// and the files. Later steps build on the files left by earlier ones, so their order matters.
TEST_F(LocalesRoutesTest, CataloguesRoundTripOnDisk) {
  auto empty = harness_.get("/api/i18n/locales");
  EXPECT_EQ(empty.status, 200u);
  EXPECT_EQ(empty.body, "[]");
  // Listing an absent directory does not create it.
  EXPECT_FALSE(std::filesystem::exists(dir()));

  auto saved =
      harness_.put("/api/i18n/locales/DE-at", {{"name", "  Deutsch  "},
                                               {"code", "ignored"},
                                               {"strings", {{"z.key", "Zett"}, {"a.key", "Ä"}}}});
  ASSERT_EQ(saved.status, 200u) << saved.body;
  // The code comes from the path in lower case, the body's own "code" is ignored, the name is
  // trimmed and the keys come back sorted.
  EXPECT_EQ(saved.body,
            R"({"code":"de-at","name":"Deutsch","strings":{"a.key":"Ä","z.key":"Zett"}})");
  auto file = base::read_file(dir() / "de-at.json");
  ASSERT_TRUE(file);
  EXPECT_EQ(*file,
            "{\n  \"code\": \"de-at\",\n  \"name\": \"Deutsch\",\n  \"strings\": {\n"
            "    \"a.key\": \"Ä\",\n    \"z.key\": \"Zett\"\n  }\n}");

  auto blank =
      harness_.put("/api/i18n/locales/tr", {{"name", " "}, {"strings", nlohmann::json::object()}});
  EXPECT_EQ(blank.body, R"({"code":"tr","name":"TR","strings":{}})");
  // A second save replaces the whole catalogue: the list expected below has only "only", with
  // "a.key" and "z.key" gone.
  auto fewer =
      harness_.put("/api/i18n/locales/de-at", {{"name", "D"}, {"strings", {{"only", "1"}}}});
  ASSERT_EQ(fewer.status, 200u);

  // Files the list must skip, and one whose inner code differs from its name.
  ASSERT_TRUE(base::write_file(dir() / "broken.json", "{"));
  // Valid JSON, but without the required name it does not decode as a record.
  ASSERT_TRUE(base::write_file(dir() / "noname.json", R"({"code":"xx","strings":{}})"));
  // This file and the next hold complete records, so only their file names keep them out of the
  // list.
  ASSERT_TRUE(
      base::write_file(dir() / "de-at.json.tmp", R"({"code":"tmp","name":"T","strings":{}})"));
  ASSERT_TRUE(base::write_file(dir() / "other.txt", R"({"code":"txt","name":"T","strings":{}})"));
  // Sorting goes by the inner code: "zz" comes last although "aa.json" is the first file name.
  ASSERT_TRUE(base::write_file(dir() / "aa.json", R"({"code":"zz","name":"Z","strings":{}})"));

  std::string expected = R"([{"code":"de-at","name":"D","strings":{"only":"1"}},)"
                         R"({"code":"tr","name":"TR","strings":{}},)"
                         R"({"code":"zz","name":"Z","strings":{}}])";
  auto listed = harness_.get("/api/i18n/locales");
  EXPECT_EQ(listed.body, expected);
  // The two damaged catalogues are left out and left in place, and the list says so.
  auto told = listed.header("x-damaged-files-skipped");
  ASSERT_TRUE(told);
  EXPECT_TRUE(told->find("broken.json") != std::string_view::npos) << *told;
  EXPECT_TRUE(told->find("noname.json") != std::string_view::npos) << *told;
  EXPECT_EQ(base::read_file(dir() / "broken.json").value(), "{");
  // The loader the profile document uses yields the same records in the same order, though it has
  // no way to report the skipped files.
  EXPECT_EQ(base::json::to_json(load_saved_locales(dir())), expected);

  // The upper-case code is normalised before the path is built, so this removes tr.json.
  EXPECT_EQ(harness_.del("/api/i18n/locales/TR").body, R"({"ok":true})");
  EXPECT_FALSE(std::filesystem::exists(dir() / "tr.json"));
  // A code that was never saved is deleted with the same success answer.
  EXPECT_EQ(harness_.del("/api/i18n/locales/never").body, R"({"ok":true})");
}

TEST_F(LocalesRoutesTest, InvalidCodesAndBodiesAreRefused) {
  // The PUT bodies here are valid, so the code alone causes the 400.
  for (auto response :
       {harness_.put("/api/i18n/locales/x", {{"name", "X"}, {"strings", nlohmann::json::object()}}),
        harness_.del("/api/i18n/locales/x"),
        harness_.put("/api/i18n/locales/a.b",
                     {{"name", "X"}, {"strings", nlohmann::json::object()}})}) {
    EXPECT_EQ(response.status, 400u);
    EXPECT_EQ(response.body, R"({"ok":false,"error":"Invalid locale code"})");
  }
  // Strings missing, name missing, and a number where a text is expected; each fails while the
  // body is decoded.
  for (const auto& body :
       {nlohmann::json{{"name", "X"}}, nlohmann::json{{"strings", nlohmann::json::object()}},
        nlohmann::json{{"name", "X"}, {"strings", {{"a", 1}}}}}) {
    SCOPED_TRACE(body.dump());
    EXPECT_EQ(harness_.put("/api/i18n/locales/de", body).status, 422u);
  }
  // The body is read before the code is looked at.
  EXPECT_EQ(harness_.put("/api/i18n/locales/x", {{"name", "X"}}).status, 422u);
  // None of the refused bodies above left a file behind.
  EXPECT_FALSE(std::filesystem::exists(dir() / "de.json"));
}

TEST_F(LocalesRoutesTest, ALocalesPathThatIsNoFolderFailsTheListButNotTheLoader) {
  // Only the parent is created, so the write below puts a regular file at the locales path itself.
  std::filesystem::create_directories(dir().parent_path());
  ASSERT_TRUE(base::write_file(dir(), "not a folder"));
  auto listed = harness_.get("/api/i18n/locales");
  EXPECT_EQ(listed.status, 500u);
  // The same unreadable path that gives the route a 500 is just an empty list to the loader.
  EXPECT_TRUE(load_saved_locales(dir()).empty());
}

}  // namespace
}  // namespace varmello::daemon
