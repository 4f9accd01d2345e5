/*
 * Checks the extractive summary, the section layout and the local model request, first through
 * plain string functions and then over loopback HTTP. doc_with builds the sample documents, and
 * summary_from runs the asynchronous call to its end so that a test can compare a plain optional.
 * The server's address reaches the call through process-wide environment variables, so these cases
 * must not run on parallel threads of one process.
 */
#include "knowledge/summary.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdlib>

#include "daemon/http/response.h"
#include "knowledge/local_model.h"
#include "testing/loopback_server.h"

namespace varmello::knowledge {
namespace {

// These fixed values come back in the expected summary line as `manual`, (md), `internal` and "2
// db", so changing one here breaks OfflineSummary.
vault::BrainDocDto doc_with(std::string markdown) {
  return vault::BrainDocDto{.source_kind = "manual",
                            .mime_or_ext = "md",
                            .markdown_anonymized = std::move(markdown),
                            .pii_tokens_count = 2,
                            .sensitivity = "internal"};
}

TEST(OfflineSummary, LinesHeadingsAndKeyLines) {
  EXPECT_EQ(build_deterministic_offline_summary(doc_with("")),
            "- **Forrás:** `manual` (md) · **Titkosság:** `internal` · **Terjedelem:** 0 sor / 0 "
            "szó · **Védett PII kulcspár:** 2 db");
  // Six headings, three table rows, the long line and "last" make the 11 lines expected below; the
  // final newline does not count as a twelfth.
  const std::string text =
      "# One\n## Two\n### Three\n# Four\n# Five\n# Six\n| a | b |\n|---|---|\n| ---|\n" +
      std::string(300, 'x') + "\nlast\n";
  const std::string summary = build_deterministic_offline_summary(doc_with(text));
  EXPECT_NE(summary.find("11 sor / "), std::string::npos) << summary;
  // "Six" is the sixth heading and is dropped; the newline after "Five" proves that the list ends
  // there.
  EXPECT_NE(summary.find("\n- **Fő fejezetek:** One · Two · Three · Four · Five\n"),
            std::string::npos);
  // The rule row "|---|---|" is skipped, but "| ---|", with its space, counts as a key line. The
  // 300 characters are cut to 160, and "last" takes the fourth place.
  EXPECT_NE(summary.find("\n- | a | b |\n- | ---|\n- " + std::string(160, 'x') + "\n- last"),
            std::string::npos)
      << summary;
}

TEST(SummarySection, ReplacesAnEarlierSection) {
  const std::string once = with_summary_section("Body", kOfflineEngine, "S1");
  EXPECT_EQ(once,
            "Body\n\n---\n## AI Összefoglaló (Zero-Cloud)\n_Motor: offline_extractive_\n\nS1");
  EXPECT_EQ(text_before_summary(once), "Body");
  const std::string twice = with_summary_section(text_before_summary(once), kOllamaEngine, "S2");
  // The first and the last marker found are the same one, so the new section did not pile up on
  // the old.
  EXPECT_EQ(twice.find(kSummaryMarker), twice.rfind(kSummaryMarker));
  auto request = summarised_document(doc_with(once), twice);
  EXPECT_TRUE(request.force_reindex);
  EXPECT_EQ(request.tags, std::vector<std::string>{"ai_summary"});
  // A tag that is already there is not added a second time.
  auto again = summarised_document({.tags = {"ai_summary"}}, "x");
  EXPECT_EQ(again.tags, std::vector<std::string>{"ai_summary"});
}

TEST(OllamaRequest, ModelAndExcerpt) {
  // A blank model name falls back to the default model, while " m1 " below is trimmed and used.
  const auto body =
      nlohmann::json::parse(ollama_request_body(doc_with(std::string(5000, 'a')), "  "));
  EXPECT_EQ(body["model"], "qwen2.5:3b");
  EXPECT_EQ(body["stream"], false);
  const std::string prompt = body["prompt"];
  // The ":\n\n" right before the letters fixes the cut at exactly 4500 of the 5000: one more would
  // put an 'a' in its place.
  EXPECT_TRUE(prompt.ends_with(":\n\n" + std::string(4500, 'a')));
  EXPECT_EQ(nlohmann::json::parse(ollama_request_body(doc_with(""), " m1 "))["model"], "m1");
}

std::optional<std::string> summary_from(const std::string& server_url) {
  ::unsetenv("QUENDRIAL_DISABLE_LOCAL_OLLAMA");
  ::setenv("QUENDRIAL_LOCAL_OLLAMA_URL", server_url.c_str(), 1);
  boost::asio::io_context context;
  auto summary =
      boost::asio::co_spawn(context, try_local_ollama_summary(doc_with("# Plan\nKovács Anna"), "m"),
                            boost::asio::use_future);
  // The coroutine runs on this thread inside run(), so the address must stay set until run()
  // returns. Calling get() before it would wait forever, as nothing else drives the context.
  context.run();
  ::unsetenv("QUENDRIAL_LOCAL_OLLAMA_URL");
  return summary.get();
}

// The document's text goes to the loopback server named and nowhere else: a redirect (which
// would send it again to another host) is not followed, and gives the extractive summary; an
// answer without end is not read into memory.
TEST(OllamaRequest, TheTextStaysWithTheNamedServer) {
  // Atomic because the handler counts on another thread: this one is busy in summary_from while
  // the servers answer. Declared before the server whose handler refers to it, so it outlives that
  // server.
  std::atomic<int> elsewhere{0};
  ::varmello::testing::LoopbackServer other(
      [&](daemon::http::Request&) -> daemon::http::HandlerResult {
        ++elsewhere;
        co_return daemon::http::json_text_response(R"({"response":"- leaked"})");
      });
  // 307 and 308 ask a client to repeat the same method and body, which would carry the text along;
  // 301 and 302 are often followed with a GET.
  for (unsigned status : {301u, 302u, 307u, 308u}) {
    SCOPED_TRACE(status);
    ::varmello::testing::LoopbackServer redirecting(
        [&](daemon::http::Request&) -> daemon::http::HandlerResult {
          daemon::http::Response moved = daemon::http::empty_response(status);
          moved.set_header("Location", other.url("/api/generate"));
          co_return moved;
        });
    EXPECT_EQ(summary_from(redirecting.url("")), std::nullopt);
  }
  // The empty results above do not show that nothing was sent; the count also catches a request
  // whose answer was dropped.
  EXPECT_EQ(elsewhere.load(), 0);

  ::varmello::testing::LoopbackServer endless(
      [](daemon::http::Request&) -> daemon::http::HandlerResult {
        // Leading spaces are valid JSON, so it is the size that refuses this answer: the padding
        // alone uses up the whole allowance.
        std::string padding(kLocalModelAnswerMaxBytes, ' ');
        co_return daemon::http::json_text_response(padding + R"({"response":"- too long"})");
      });
  EXPECT_EQ(summary_from(endless.url("")), std::nullopt);

  // Nesting past the JSON reader's depth (megabytes of it would build a tree hundreds of times
  // its size) reads as no answer.
  ::varmello::testing::LoopbackServer deep(
      [](daemon::http::Request&) -> daemon::http::HandlerResult {
        co_return daemon::http::json_text_response(
            R"({"response":"- deep","x":)" + std::string(200, '[') + std::string(200, ']') + "}");
      });
  EXPECT_EQ(summary_from(deep.url("")), std::nullopt);

  ::varmello::testing::LoopbackServer model(
      [](daemon::http::Request&) -> daemon::http::HandlerResult {
        // The good case shows that the helper can bring back an answer, so the empty results above
        // come from refusals. The text is trimmed as well.
        co_return daemon::http::json_text_response(R"({"response":" - point "})");
      });
  EXPECT_EQ(summary_from(model.url("")), "- point");
}

}  // namespace
}  // namespace varmello::knowledge
