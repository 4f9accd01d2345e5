/*
 * Drives the extractors through a running server: small routes read a record, a raw query or
 * multipart parts and echo what they got, so one comparison of the answer's text covers both the
 * parsed values and the exact refusal messages. The last tests call the form parser, the
 * byte-range answer and a request's body directly, without a socket. The tables fix message
 * wording and JSON columns, so a change in either the parsers or the record definitions shows up
 * here.
 */
#include "daemon/http/extract.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "daemon/http/http_test_support.h"
#include "daemon/http/router.h"

namespace varmello::daemon::http {
namespace {

namespace asio = boost::asio;
using testing::Reply;
using testing::TestServer;

struct CreateTaskReq {
  std::string title;
  std::uint16_t priority = 0;
  std::optional<std::string> note;
};
// The order here is also the position of each field in the array form, where ["a",3,"n"] fills
// title, priority and note. A missing priority keeps its default 0. A missing note reads as null
// although it is listed with JREQ, because its type is optional; a missing title is refused.
VARMELLO_RECORD(CreateTaskReq, JREQ(title), JDEF(priority), JREQ(note));

struct SearchQuery {
  std::string q;
  std::optional<std::uint32_t> limit;
  bool hidden = false;
  std::optional<std::string> cursor;
};
// Used for both the query string and the form body. An absent cursor reads as null, but "cursor="
// is present and reads as an empty string.
VARMELLO_RECORD(SearchQuery, JREQ(q), JREQ(limit), JDEF(hidden), JREQ(cursor));

// The handlers return a refusal as the extractor built it and otherwise serialise the record back,
// which makes defaults and nulls visible to the tests.
Router extraction_routes(AppState& state) {
  Router router;
  router
      .post("/tasks",
            [](AppState&, Request& request) -> asio::awaitable<Response> {
              auto body = co_await json_body<CreateTaskReq>(request);
              if (!body) co_return std::move(body).error();
              co_return json_response(*body);
            })
      .get("/search",
           [](AppState&, Request& request) -> asio::awaitable<Response> {
             auto parsed = query<SearchQuery>(request);
             if (!parsed) co_return std::move(parsed).error();
             co_return json_response(*parsed);
           })
      .get("/raw",
           [](AppState&, Request& request) -> asio::awaitable<Response> {
             // The bar separates query from header, and "-" stands for an absent header. The tests
             // send the name in lower case, so this lookup also checks that case does not matter.
             co_return text_response(200, std::string(raw_query(request)) + "|" +
                                              std::string(request.header("X-Probe").value_or("-")));
           })
      .post("/form",
            [](AppState&, Request& request) -> asio::awaitable<Response> {
              auto form = co_await form_body<SearchQuery>(request);
              if (!form) co_return std::move(form).error();
              co_return json_response(*form);
            })
      .post("/upload",
            [](AppState&, Request& request) -> asio::awaitable<Response> {
              auto parts = co_await multipart_body(request);
              if (!parts) co_return std::move(parts).error();
              std::string summary;
              // One line for each part: name, file name, content type and data, with "-" for an
              // absent file name or type.
              for (const MultipartPart& part : *parts) {
                summary += part.name + ";" + part.file_name.value_or("-") + ";" +
                           part.content_type.value_or("-") + ";" + part.data + "\n";
              }
              co_return text_response(200, summary);
            })
      .with_state(state);
  return router;
}

class Extraction : public ::testing::Test {
 protected:
  // The routes hold on to state_, so it is declared before server_ and destroyed after it.
  Extraction() : server_(extraction_routes(state_)) {}
  AppState state_;
  TestServer server_;
};

TEST_F(Extraction, JsonBodies) {
  const std::string json = "application/json";
  struct Case {
    std::string name;
    std::optional<std::string> content_type;
    std::string body;
    unsigned status;
    std::string answer;
  };
  // Text that is not JSON gives 400, while JSON that does not fit the record gives 422. Columns
  // count from 1 and point to where reading stopped: in {"title":"a"} x the object takes 13
  // characters and a space, so the x is column 15. The value 70000 is over the u16 maximum of
  // 65535 and ends at column 29. A repeated key is reported at the end of its second name, column
  // 20.
  const std::vector<Case> cases = {
      {"object", json, R"({"title":"a","priority":3})", 200,
       R"({"title":"a","priority":3,"note":null})"},
      {"array form", json, R"(["a",3,"n"])", 200, R"({"title":"a","priority":3,"note":"n"})"},
      {"charset", "application/json; charset=utf-8", R"({"title":"b"})", 200,
       R"({"title":"b","priority":0,"note":null})"},
      {"+json suffix", "application/vnd.quendrial+json", R"({"title":"c"})", 200,
       R"({"title":"c","priority":0,"note":null})"},
      {"no content type", std::nullopt, R"({"title":"a"})", 415,
       "Expected request with `Content-Type: application/json`"},
      {"text/plain", "text/plain", R"({"title":"a"})", 415,
       "Expected request with `Content-Type: application/json`"},
      {"empty body", json, "", 400,
       "Failed to parse the request body as JSON: EOF while parsing a value at line 1 column 0"},
      {"trailing", json, R"({"title":"a"} x)", 400,
       "Failed to parse the request body as JSON: trailing characters at line 1 column 15"},
      {"null", json, "null", 422,
       "Failed to deserialize the JSON body into the target type: invalid type: null, expected "
       "struct CreateTaskReq at line 1 column 4"},
      {"out of range", json, R"({"title":"a","priority":70000})", 422,
       "Failed to deserialize the JSON body into the target type: priority: invalid value: "
       "integer `70000`, expected u16 at line 1 column 29"},
      {"duplicate", json, R"({"title":"a","title":"b"})", 422,
       "Failed to deserialize the JSON body into the target type: duplicate field `title` at "
       "line 1 column 20"},
      {"missing", json, "{}", 422,
       "Failed to deserialize the JSON body into the target type: missing field `title` at line "
       "1 column 2"},
  };
  for (const auto& [name, content_type, body, status, answer] : cases) {
    SCOPED_TRACE(name);
    Headers headers;
    if (content_type) headers.emplace_back("content-type", *content_type);
    Reply reply = testing::request(server_.port(), "POST", "/tasks", headers, body);
    EXPECT_EQ(reply.status, status);
    EXPECT_EQ(reply.body, answer);
    // Refusals are plain text even on a route that otherwise answers with JSON.
    EXPECT_EQ(reply.header("content-type"),
              status == 200 ? "application/json" : "text/plain; charset=utf-8");
  }
}

TEST_F(Extraction, JsonBodyLimitIsTwoMebibytes) {
  // Builds valid JSON of exactly the given size: the head is 24 bytes and the tail 2, so 2097152
  // needs 2097126 bytes of padding. A size below 26 would wrap around in the unsigned subtraction.
  // The record has no "padding" field, so a 200 also shows that unknown fields are skipped.
  auto body_of_size = [](std::size_t size) {
    std::string head = R"({"title":"a","padding":")";
    std::string tail = "\"}";
    return head + std::string(size - head.size() - tail.size(), 'x') + tail;
  };
  const Headers json = {{"content-type", "application/json"}};
  // 2 * 1024 * 1024 bytes is still accepted; the loop below starts one byte above it.
  Reply exact = testing::request(server_.port(), "POST", "/tasks", json, body_of_size(2'097'152));
  EXPECT_EQ(exact.status, 200);
  for (std::size_t size : {std::size_t{2'097'153}, std::size_t{3 * 1'048'576}}) {
    SCOPED_TRACE(size);
    Reply over = testing::request(server_.port(), "POST", "/tasks", json, body_of_size(size));
    EXPECT_EQ(over.status, 413);
    EXPECT_EQ(over.body, "Failed to buffer the request body: length limit exceeded");
  }
}

TEST_F(Extraction, QueryRecords) {
  const std::string refusal = "Failed to deserialize query string: ";
  // Values arrive as text and are converted to the field's type, so 007 becomes 7, while -1 and
  // 99999999999 fall outside u32 and are refused. For the boolean, "true" works but "1" does not.
  // Repeating an unknown key is harmless; repeating a known one is an error. A malformed escape
  // such as %zz stays as it is, and the empty pairs left by "&&" are skipped.
  const std::vector<std::tuple<std::string, unsigned, std::string>> cases = {
      {"?q=hello+world&limit=5", 200,
       R"({"q":"hello world","limit":5,"hidden":false,"cursor":null})"},
      {"?q=a&hidden=true&cursor=", 200, R"({"q":"a","limit":null,"hidden":true,"cursor":""})"},
      {"?limit=007&q=a", 200, R"({"q":"a","limit":7,"hidden":false,"cursor":null})"},
      {"?q=a&other=1&other=2", 200, R"({"q":"a","limit":null,"hidden":false,"cursor":null})"},
      {"?q=caf%C3%A9%20%2B%zz&&", 200,
       R"({"q":"café +%zz","limit":null,"hidden":false,"cursor":null})"},
      {"?q=%22%5C", 200, R"({"q":"\"\\","limit":null,"hidden":false,"cursor":null})"},
      {"?q=a&q=b", 400, refusal + "duplicate field `q`"},
      {"", 400, refusal + "missing field `q`"},
      {"?q=a&limit=x", 400, refusal + "limit: invalid type: string \"x\", expected u32"},
      {"?q=a&limit=-1", 400, refusal + "limit: invalid value: integer `-1`, expected u32"},
      {"?q=a&limit=1.5", 400, refusal + "limit: invalid type: floating point `1.5`, expected u32"},
      {"?q=a&limit=99999999999", 400,
       refusal + "limit: invalid value: integer `99999999999`, expected u32"},
      {"?q=a&hidden=1", 400, refusal + "hidden: invalid type: string \"1\", expected a boolean"},
  };
  for (const auto& [query_text, status, answer] : cases) {
    SCOPED_TRACE(query_text);
    Reply reply = testing::request(server_.port(), "GET", "/search" + query_text);
    EXPECT_EQ(reply.status, status);
    EXPECT_EQ(reply.body, answer);
  }
}

TEST_F(Extraction, RawQueryAndHeaders) {
  Reply reply = testing::request(server_.port(), "GET", "/raw?a=%20b&c", {{"x-probe", "v"}});
  // The query comes back undecoded: %20 is still three characters here.
  EXPECT_EQ(reply.body, "a=%20b&c|v");
  EXPECT_EQ(testing::request(server_.port(), "GET", "/raw").body, "|-");
}

TEST_F(Extraction, FormBodies) {
  const Headers form = {{"content-type", "application/x-www-form-urlencoded"}};
  Reply ok = testing::request(server_.port(), "POST", "/form", form, "q=a+b&limit=2");
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, R"({"q":"a b","limit":2,"hidden":false,"cursor":null})");
  // The same mistake in a query string gives 400, in a form body 422.
  Reply duplicate = testing::request(server_.port(), "POST", "/form", form, "q=a&q=b");
  EXPECT_EQ(duplicate.status, 422);
  EXPECT_EQ(duplicate.body, "Failed to deserialize form body: duplicate field `q`");
  // The body would parse as a form; the content type alone decides the refusal.
  Reply json = testing::request(server_.port(), "POST", "/form",
                                {{"content-type", "application/json"}}, "q=a");
  EXPECT_EQ(json.status, 415);
  EXPECT_EQ(json.body, "Form requests must have `Content-Type: application/x-www-form-urlencoded`");
}

TEST_F(Extraction, MultipartUploads) {
  // The text before the first delimiter is skipped, and the escaped quote in the file name is
  // unescaped. The line --not-the-boundary stays in the data because it is not the delimiter. The
  // line break right before a delimiter belongs to the delimiter, so the first part ends at
  // "report".
  const std::string body =
      "preamble\r\n"
      "--XyZ\r\n"
      "Content-Disposition: form-data; name=\"title\"\r\n\r\n"
      "Quarterly report\r\n"
      "--XyZ\r\n"
      "Content-Disposition: form-data; name=\"file\"; filename=\"r\\\"1.pdf\"\r\n"
      "Content-Type: application/pdf\r\n\r\n"
      "%PDF-1.7\r\n--not-the-boundary\r\n"
      "--XyZ--\r\n";
  Reply reply = testing::request(server_.port(), "POST", "/upload",
                                 {{"content-type", "multipart/form-data; boundary=XyZ"}}, body);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body,
            "title;-;-;Quarterly report\n"
            "file;r\"1.pdf;application/pdf;%PDF-1.7\r\n--not-the-boundary\n");

  // Another content type gets the same answer as multipart without a boundary, since both fail at
  // finding one. The last two rows have a boundary, but the body never closes a part or never
  // opens one.
  const std::vector<std::tuple<std::string, std::string, std::string>> refusals = {
      {"multipart/form-data", body, "Invalid `boundary` for `multipart/form-data` request"},
      {"application/json", body, "Invalid `boundary` for `multipart/form-data` request"},
      {"multipart/form-data; boundary=XyZ", "--XyZ\r\nContent-Disposition: form-data\r\n\r\nx",
       "Error parsing `multipart/form-data` request: no closing boundary"},
      {"multipart/form-data; boundary=XyZ", "nothing",
       "Error parsing `multipart/form-data` request: no opening boundary"},
  };
  for (const auto& [content_type, refused_body, answer] : refusals) {
    SCOPED_TRACE(answer);
    Reply refused = testing::request(server_.port(), "POST", "/upload",
                                     {{"content-type", content_type}}, refused_body);
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.body, answer);
  }
}

TEST(FormText, PairsAsTheUrlStandardReadsThem) {
  // Each pair is split at its first "=", so k=1=2 keeps "1=2" as the value. A pair without "=" has
  // an empty value, and one starting with "=" has an empty name. Decoded bytes that are not UTF-8,
  // such as FF, become the replacement character EF BF BD.
  const std::vector<std::pair<std::string, std::vector<FormPair>>> cases = {
      {"", {}},
      {"a=1&b=2", {{"a", "1"}, {"b", "2"}}},
      {"a&=v&&c=", {{"a", ""}, {"", "v"}, {"c", ""}}},
      {"k=1=2", {{"k", "1=2"}}},
      {"sp=a+b%20c%2B", {{"sp", "a b c+"}}},
      {"bad=%zz%4", {{"bad", "%zz%4"}}},
      {"utf=%C3%A9&lossy=%FF", {{"utf", "é"}, {"lossy", "\xef\xbf\xbd"}}},
  };
  for (const auto& [text, pairs] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_form_urlencoded(text), pairs);
  }
}

TEST(ByteRanges, SingleRangesOfABody) {
  struct Case {
    std::optional<std::string> range;
    unsigned status;
    std::string body;
    std::optional<std::string> content_range;
  };
  // Both ends are inclusive, so 0-3 is four bytes. An end past the body is cut to 9, and a suffix
  // longer than the body gives all of it, still as 206. A start at 10, the length, or a suffix of
  // 0 selects nothing and gives 416. Several ranges, another unit or a reversed range make the
  // header count as absent, giving 200.
  const std::vector<Case> cases = {
      {std::nullopt, 200, "0123456789", std::nullopt},
      {"bytes=0-3", 206, "0123", "bytes 0-3/10"},
      {"bytes=7-", 206, "789", "bytes 7-9/10"},
      {"bytes=-2", 206, "89", "bytes 8-9/10"},
      {"bytes=5-100", 206, "56789", "bytes 5-9/10"},
      {"bytes=-20", 206, "0123456789", "bytes 0-9/10"},
      {"bytes=10-", 416, "", "bytes */10"},
      {"bytes=-0", 416, "", "bytes */10"},
      {"bytes=0-1,4-5", 200, "0123456789", std::nullopt},
      {"items=0-1", 200, "0123456789", std::nullopt},
      {"bytes=5-2", 200, "0123456789", std::nullopt},
  };
  for (const auto& [range, status, body, content_range] : cases) {
    SCOPED_TRACE(range.value_or("(none)"));
    Response response = ranged_bytes_response(
        range ? std::optional<std::string_view>(*range) : std::nullopt, "text/plain", "0123456789");
    EXPECT_EQ(response.status, status);
    EXPECT_EQ(response.body, body);
    EXPECT_EQ(response.header("content-range"),
              content_range ? std::optional<std::string_view>(*content_range) : std::nullopt);
    // Present on the 200 and 416 answers as well as on the partial ones.
    EXPECT_EQ(response.header("accept-ranges"), "bytes");
  }
}

TEST(RequestValue, HandlersCanBeCalledWithoutASocket) {
  // The header is stored as "Content-Type" and json_body asks for "content-type", so lookup
  // ignores case here too.
  Request request(Method::post, "/tasks?x=1", {{"Content-Type", "application/json"}},
                  R"({"title":"t"})");
  auto handler = [](Request& req) -> asio::awaitable<std::string> {
    auto body = co_await json_body<CreateTaskReq>(req);
    co_return body ? body->title : body.error().body;
  };
  asio::io_context context;
  std::string title;
  // Nothing runs until context.run(), and the handler holds the request by reference, so the
  // request must live until then. The exception is dropped; a throwing handler would leave title
  // empty and fail the comparison.
  asio::co_spawn(context, handler(request),
                 [&](std::exception_ptr, std::string value) { title = std::move(value); });
  context.run();
  EXPECT_EQ(title, "t");
  EXPECT_EQ(request.query(), "x=1");

  Request too_large(Method::post, "/t", {}, std::string(11, 'x'));
  // Set before the body is read: 11 bytes against a limit of 10 must give 413 even though the body
  // is already in memory.
  too_large.set_body_limit(10);
  std::optional<unsigned> status;
  asio::co_spawn(
      context, too_large.body(),
      [&](std::exception_ptr, std::expected<std::string_view, base::json::BodyRefusal> b) {
        status = b ? 200 : b.error().status;
      });
  // The first run() ended for lack of work and left the context stopped. Without the restart the
  // next run() would return at once and status would stay empty.
  context.restart();
  context.run();
  EXPECT_EQ(status, 413u);
}

}  // namespace
}  // namespace varmello::daemon::http
