/*
 * Exercises the text and image calls to a local model server against in-process HTTP servers,
 * checking both what comes back and what was sent. A test sets the server's answer, makes the
 * call, then compares the result and reads the recorded requests. That record grows over a
 * server's life, so the counts depend on the order of calls within a test. The answer parser is
 * also tested directly, with no server. Throughout, an absent result means failure, while an empty
 * list is a valid answer.
 */
#include "anonymise/local_model_calls.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>

#include "base/sandbox_test_support.h"
#include "daemon/http/response.h"
#include "knowledge/local_model.h"
#include "testing/fake_ollama_server.h"
#include "testing/proxy_environment.h"

namespace varmello::anonymise {
namespace {

namespace fs = std::filesystem;
using testing::FakeOllama;
using vault::ExtractedEntityInput;

// The body of the one request the server got, which must have gone to "/api/generate".
nlohmann::ordered_json only_generate_body(const FakeOllama& server) {
  // Call this after exactly one request: a second on the same server fails the count. The function
  // returns a value, so GoogleTest's ASSERT macros cannot be used in it, and the early return
  // keeps an empty record from being indexed.
  const auto requests = server.requests();
  EXPECT_EQ(requests.size(), 1u);
  if (requests.empty()) return {};
  EXPECT_EQ(requests[0].first, "/api/generate");
  return nlohmann::ordered_json::parse(requests[0].second);
}

// The order is the one on the wire, because ordered_json keeps insertion order. With plain json
// the keys would come back sorted, and the order checks would prove nothing.
std::vector<std::string> keys_of(const nlohmann::ordered_json& body) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : body.items()) keys.push_back(key);
  return keys;
}

// An absent list gives "nothing" and an empty one gives "", so a failed read cannot pass for a
// model that found no entities. Seven fields are joined by six bars: a name alone reads {Nagy
// Béla||||||}.
std::string describe(const std::optional<std::vector<ExtractedEntityInput>>& entities) {
  if (!entities) return "nothing";
  std::string out;
  for (const auto& e : *entities) {
    out += "{" + e.name + "|" + e.title + "|" + e.company + "|" + e.email + "|" + e.phone + "|" +
           e.address + "|" + e.website + "}";
  }
  return out;
}

// Nesting past the JSON reader's depth: megabytes of it, within the answer limit, would build a
// tree hundreds of times their size.
std::string nested_too_deep() { return std::string(200, '[') + std::string(200, ']'); }

TEST(LocalModelEntities, AnswerTextsAreReadAsTheRecordListOrNothing) {
  // The record before the nesting is valid, so only the depth of a member nobody asked for can
  // make this answer fail. The string is a named local because the table below holds views into
  // it.
  const std::string deep = R"({"entities":[{"name":"X"}],"x":)" + nested_too_deep() + "}";
  // A bare list and an object with "entities" are both accepted, and a row of strings fills the
  // fields by position. An unknown key is ignored, but a null, a number, a repeated key or a row
  // of eight refuses the whole answer. Prose before the list is not skipped.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {deep, "nothing"},
      {"[]", ""},
      {"  [{\"name\":\"Kovács Anna\",\"email\":\"a@b.hu\",\"extra\":1}]\n",
       "{Kovács Anna|||a@b.hu|||}"},
      {R"({"entities":[{"name":"Nagy Béla"}]})", "{Nagy Béla||||||}"},
      {R"([["Kiss Éva","CEO","Acme"]])", "{Kiss Éva|CEO|Acme||||}"},
      {R"([["1","2","3","4","5","6","7","8"]])", "nothing"},
      {"Here you go: [{\"name\":\"X\"}]", "nothing"},
      {R"([{"name":null}])", "nothing"},
      {R"([{"phone":36301234567}])", "nothing"},
      {R"([{"name":"A","name":"B"}])", "nothing"},
      {R"({"entities":"none"})", "nothing"},
      {R"({"people":[]})", "nothing"},
      {R"("just text")", "nothing"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(describe(parse_model_entities(text)), expected) << text;
  }
}

TEST(LocalModelEntities, TheRequestIsOnePostWithTheFixedBodyAndTheExcerpt) {
  FakeOllama server;
  server.respond(R"({"entities":[{"name":"Kovács Anna"}]})");
  std::string text;
  // Each "é" takes two bytes in UTF-8, so the expected 4500 of them are 9000 bytes. A limit
  // counted in bytes would leave 2250 characters and fail below.
  for (int i = 0; i < 5000; ++i) text += "é";
  // The extra slashes and the spaces around the model name must go: the path is compared with
  // "/api/generate" exactly, and the name with its trimmed form.
  auto found = try_local_ollama_ner(server.url() + "//", "  qwen2.5:3b ", text);
  EXPECT_EQ(describe(found), "{Kovács Anna||||||}");
  const auto body = only_generate_body(server);
  const std::vector<std::string> keys = keys_of(body);
  EXPECT_EQ(keys, (std::vector<std::string>{"format", "model", "prompt", "stream"}));
  EXPECT_EQ(body["format"], "json");
  EXPECT_EQ(body["model"], "qwen2.5:3b");
  EXPECT_EQ(body["stream"], false);
  const std::string prompt = body["prompt"];
  std::string excerpt;
  for (int i = 0; i < 4500; ++i) excerpt += "é";
  // Matching the instruction together with the excerpt fixes the cut exactly; the excerpt alone
  // would also match the end of a longer text.
  ASSERT_TRUE(prompt.ends_with("Reply ONLY with valid JSON array:\n\n" + excerpt));
  EXPECT_TRUE(prompt.starts_with("Extract personal & corporate identifying entities"));
}

TEST(LocalModelEntities, BlankInputsMakeNoCallAndFailuresGiveNothing) {
  FakeOllama server;
  EXPECT_FALSE(try_local_ollama_ner(server.url(), "   ", "Név: Kovács Anna"));
  EXPECT_FALSE(try_local_ollama_ner(server.url(), "m", " \n\t "));
  EXPECT_TRUE(server.requests().empty());

  server.answer(404, R"({"error":"model 'm' not found"})");
  EXPECT_FALSE(try_local_ollama_ner(server.url(), "m", "text"));
  server.answer(200, R"({"response":{"entities":[]}})");
  EXPECT_FALSE(try_local_ollama_ner(server.url(), "m", "text"));
  server.answer(200, "not json");
  EXPECT_FALSE(try_local_ollama_ner(server.url(), "m", "text"));
  // The inner answer "[]" is readable by itself; the nesting sits in the server's envelope, which
  // therefore needs its own depth limit.
  server.answer(200, R"({"response":"[]","x":)" + nested_too_deep() + "}");
  EXPECT_FALSE(try_local_ollama_ner(server.url(), "m", "text"));
  server.respond("[]");
  EXPECT_EQ(describe(try_local_ollama_ner(server.url(), "m", "text")), "");
  const std::string closed =
      "http://127.0.0.1:" + std::to_string(varmello::testing::closed_loopback_port());
  EXPECT_FALSE(try_local_ollama_ner(closed, "m", "text"));
}

class LocalModelVision : public base::testing::SandboxedTest {
 protected:
  fs::path write_file(std::string name, std::size_t size, char fill = 'x') {
    const fs::path path = root() / name;
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before its path is used.
    std::ofstream(path, std::ios::binary) << std::string(size, fill);
    return path;
  }
};

TEST_F(LocalModelVision, TheImageGoesAsBase64AndTheAnswerIsRead) {
  FakeOllama server;
  // Tags are cleaned one by one: "  desk " is trimmed, while the number and the empty string are
  // dropped without losing the rest.
  server.respond(
      R"({"description":"Egy iroda / An office","tags":["  desk ",3,"","window"],"ocr_text":"EXIT","x":1})");
  const fs::path image = write_file("photo.png", 5, 'a');
  auto answer = try_local_ollama_vision(image, " llava:7b ", server.url() + "/");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->description, "Egy iroda / An office");
  EXPECT_EQ(answer->ocr_text, "EXIT");
  EXPECT_EQ(answer->tags, (std::vector<std::string>{"desk", "window"}));
  const auto body = only_generate_body(server);
  const std::vector<std::string> keys = keys_of(body);
  EXPECT_EQ(keys, (std::vector<std::string>{"model", "prompt", "images", "stream", "format"}));
  EXPECT_EQ(body["model"], "llava:7b");
  // Five "a" bytes encode as "YWFh" for the first three and "YWE=" for the last two. The filler is
  // no real PNG, so the content is sent without a format check.
  EXPECT_EQ(body["images"], nlohmann::ordered_json::array({"YWFhYWE="}));
  EXPECT_EQ(body["prompt"].get<std::string>().size(), 214u);

  // Only the description is given here: missing text and tags come back empty and do not fail the
  // answer.
  server.respond(R"({"description":"only this"})");
  answer = try_local_ollama_vision(image, "llava", server.url());
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->description, "only this");
  EXPECT_TRUE(answer->ocr_text.empty());
  EXPECT_TRUE(answer->tags.empty());
}

TEST_F(LocalModelVision, UnusableInputsAndAnswersGiveNothing) {
  FakeOllama server;
  EXPECT_FALSE(try_local_ollama_vision(root() / "missing.png", "  ", server.url()));
  EXPECT_FALSE(try_local_ollama_vision(root() / "missing.png", "llava", server.url()));
  const fs::path too_big = write_file("big.png", kVisionImageCap + 1);
  EXPECT_FALSE(try_local_ollama_vision(too_big, "llava", server.url()));
  EXPECT_TRUE(server.requests().empty());
  fs::resize_file(too_big, kVisionImageCap);  // exactly the cap is sent
  server.respond(R"({"description":"big"})");
  EXPECT_TRUE(try_local_ollama_vision(too_big, "llava", server.url()));
  // A count of one also shows that the refused calls above sent nothing.
  EXPECT_EQ(server.requests().size(), 1u);

  const fs::path image = write_file("photo.png", 10);
  server.answer(404, "{}", true);
  EXPECT_FALSE(try_local_ollama_vision(image, "llava", server.url()));
  server.answer(200, R"({"response":{"description":"an object, not a text"}})", true);
  EXPECT_FALSE(try_local_ollama_vision(image, "llava", server.url()));
  server.respond("A photo of an office.");
  EXPECT_FALSE(try_local_ollama_vision(image, "llava", server.url()));
  server.respond(R"({"description":"d","x":)" + nested_too_deep() + "}");
  EXPECT_FALSE(try_local_ollama_vision(image, "llava", server.url()));
}

TEST_F(LocalModelVision, TheTextAndTheImageGoToTheModelServerNeverThroughAProxy) {
  FakeOllama server;
  FakeOllama proxy;  // a live proxy: a client that honoured the variables would send to it
  server.respond(R"([{"name":"Kovács Anna"}])");
  const fs::path image = write_file("photo.png", 10);
  varmello::testing::ProxyEnvironment environment(proxy.url());
  EXPECT_EQ(describe(try_local_ollama_ner(server.url(), "m", "Név: Kovács Anna")),
            "{Kovács Anna||||||}");
  server.respond(R"({"description":"an office"})");
  EXPECT_TRUE(try_local_ollama_vision(image, "llava", server.url()));
  EXPECT_EQ(server.requests().size(), 2u);
  EXPECT_TRUE(proxy.requests().empty());
}

// The text and the image are not redacted yet: they go to the server named and nowhere else.
// A redirect, which would send them again to the host it names, is not followed, and an
// answer without end is not read into memory; both give nothing.
TEST_F(LocalModelVision, TheTextAndTheImageStayWithTheNamedServer) {
  FakeOllama elsewhere;
  // A usable answer waits here, so a text call that followed the redirect would return a record
  // instead of passing as a failure.
  elsewhere.respond(R"([{"name":"Kovács Anna"}])");
  const fs::path image = write_file("photo.png", 10);
  // By the HTTP rules 307 and 308 repeat the POST with its body, while clients commonly turn the
  // others into a GET. Either would show up in the other server's record.
  for (unsigned status : {301u, 302u, 303u, 307u, 308u}) {
    SCOPED_TRACE(status);
    varmello::testing::LoopbackServer redirecting(
        [&](daemon::http::Request&) -> daemon::http::HandlerResult {
          daemon::http::Response moved = daemon::http::empty_response(status);
          moved.set_header("Location", elsewhere.url() + "/api/generate");
          co_return moved;
        });
    EXPECT_FALSE(try_local_ollama_ner(redirecting.url(""), "m", "Név: Kovács Anna"));
    EXPECT_FALSE(try_local_ollama_vision(image, "llava", redirecting.url("")));
  }
  EXPECT_TRUE(elsewhere.requests().empty());

  FakeOllama endless;
  // Leading spaces are legal JSON, so this body would parse if read whole. They fill the limit by
  // themselves and the real answer starts beyond it, which leaves the size as the only reason for
  // failure.
  endless.answer(200, std::string(knowledge::kLocalModelAnswerMaxBytes, ' ') +
                          FakeOllama::generate_answer(R"([{"name":"Kovács Anna"}])"));
  EXPECT_FALSE(try_local_ollama_ner(endless.url(), "m", "Név: Kovács Anna"));
  // The one request shows that the call did reach the server and was not retried after the
  // oversized answer.
  EXPECT_EQ(endless.requests().size(), 1u);
}

}  // namespace
}  // namespace varmello::anonymise
