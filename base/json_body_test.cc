/*
 * Runs small request bodies through read_json_body and compares whole refusals, status and text,
 * so that wording, key path and position are all pinned. The records nest, Profile holding General
 * holding Theme, to produce paths such as sections.general.port. Separate tests cover the media
 * type check alone and the exact size limit.
 */
#include "base/json_body.h"

#include <gtest/gtest.h>

#include <string>

namespace varmello::json_body_test {

enum class Contrast { normal, high };
VARMELLO_ENUM(Contrast, (normal, "normal"), (high, "high"));

struct Theme {
  std::string theme = "dark";
  // Sixteen bits hold at most 65535, which makes the 70000 in the cases below a value that does
  // not fit.
  std::uint16_t port = 0;
  Contrast contrast = Contrast::normal;
};
VARMELLO_RECORD(Theme, JDEF(theme), JDEF(port), JDEF(contrast));

struct General {
  Theme general;
};
VARMELLO_RECORD(General, JDEF(general));

struct Profile {
  std::string app_id;
  General sections;
};
// app_id is the only required key at any level, so a body holding it alone reads successfully, as
// the size test needs.
VARMELLO_RECORD(Profile, JREQ(app_id), JDEF(sections));

TEST(JsonBody, ContentTypes) {
  // text/json fails on its type and application/jsonp on its subtype, since json must be the whole
  // subtype or follow a plus.
  const std::pair<std::string_view, bool> cases[] = {
      {"application/json", true},
      {"application/json; charset=utf-8", true},
      {"Application/JSON", true},
      {"application/vnd.api+json", true},
      {"application/problem+json; q=1", true},
      {"text/plain", false},
      {"text/json", false},
      {"application/jsonp", false},
      {"application/", false},
      {"json", false},
      {"", false},
  };
  for (const auto& [content_type, accepted] : cases) {
    SCOPED_TRACE(content_type);
    EXPECT_EQ(base::json::is_json_content_type(content_type), accepted);
  }
}

TEST(JsonBody, RefusalsCarryStatusAndPlainText) {
  using base::json::BodyRefusal;
  struct Case {
    // nullopt stands for a request without the header, which gets the same 415 as a wrong type.
    std::optional<std::string_view> content_type;
    std::string body;
    BodyRefusal expected;
  };
  // Columns count characters up to and including the one that ended the read, so empty text gives
  // 0. With app_id repeated, the first pair ends at 13, the comma is 14 and the second key spans
  // 15 to 22, hence column 22. A number for contrast expects 400 although the text is valid JSON,
  // because the status follows the reader's failure kind.
  const Case cases[] = {
      {std::nullopt, R"({"app_id":"a"})", {415, "Expected request with `Content-Type: application/json`"}},
      {"text/plain", R"({"app_id":"a"})", {415, "Expected request with `Content-Type: application/json`"}},
      {"application/json", "null",
       {422, "Failed to deserialize the JSON body into the target type: invalid type: null, "
             "expected struct Profile at line 1 column 4"}},
      {"application/json", "",
       {400, "Failed to parse the request body as JSON: EOF while parsing a value at line 1 column 0"}},
      {"application/json", R"({"app_id":"a"} x)",
       {400, "Failed to parse the request body as JSON: trailing characters at line 1 column 16"}},
      {"application/json", R"({"app_id":"a","app_id":"b"})",
       {422, "Failed to deserialize the JSON body into the target type: duplicate field `app_id` "
             "at line 1 column 22"}},
      {"application/json", R"({"app_id":"a","sections":{"general":{"theme":"x","theme":"y"}}})",
       {422, "Failed to deserialize the JSON body into the target type: sections.general: "
             "duplicate field `theme` at line 1 column 56"}},
      {"application/json", R"({"app_id":"a","sections":{"general":{"port":70000}}})",
       {422, "Failed to deserialize the JSON body into the target type: sections.general.port: "
             "invalid value: integer `70000`, expected u16 at line 1 column 49"}},
      {"application/json", R"({"app_id":"a","sections":{"general":{} "x":1}})",
       {400, "Failed to parse the request body as JSON: sections.?: expected `,` or `}` at line 1 "
             "column 40"}},
      {"application/json", R"({"app_id":"a","sections":{"general":{"contrast":1}}})",
       {400, "Failed to parse the request body as JSON: sections.general.contrast: expected value "
             "at line 1 column 49"}},
      {"application/json", R"({"app_id":"a","sections":{"general":{"contrast":"low"}}})",
       {422, "Failed to deserialize the JSON body into the target type: sections.general.contrast: "
             "unknown variant `low`, expected `normal` or `high` at line 1 column 53"}},
      {"application/json", R"({"app_id":"a","sections":{"general":{"contrast":{1:null}}}})",
       {422, "Failed to deserialize the JSON body into the target type: sections.general.contrast: "
             "invalid type: integer `1`, expected variant identifier at line 1 column 50"}},
      {"application/json", R"({"app_id":"a","x":{"y":[1,2}})",
       {400, "Failed to parse the request body as JSON: x: expected `,` or `]` at line 1 column 28"}},
  };
  for (const auto& [content_type, body, expected] : cases) {
    SCOPED_TRACE(body);
    auto result = base::json::read_json_body<Profile>(content_type, body);
    // Ends the test before error() could be called on a result that holds a record, which is
    // undefined behaviour.
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), expected);
  }
}

TEST(JsonBody, SizeLimitIsExact) {
  std::string body = R"({"app_id":")";
  std::string tail = R"("})";
  // The opening is 11 characters and the tail 2, so 2097152 - 13 = 2097139 letters fill the body
  // to the limit.
  body.append(base::json::kJsonBodyLimit - body.size() - tail.size(), 'a');
  body += tail;
  ASSERT_EQ(body.size(), base::json::kJsonBodyLimit);
  EXPECT_TRUE(base::json::read_json_body<Profile>("application/json", body));
  // Index 11 is just inside the string value, so the text stays valid JSON and only its length,
  // now one over, causes the refusal.
  body.insert(body.begin() + 11, 'a');
  auto refused = base::json::read_json_body<Profile>("application/json", body);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().status, 413u);
  EXPECT_EQ(refused.error().body, "Failed to buffer the request body: length limit exceeded");
}

}  // namespace varmello::json_body_test
