#include "knowledge/summary.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "knowledge/local_model.h"

namespace varmello::knowledge {
namespace {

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
  const std::string text =
      "# One\n## Two\n### Three\n# Four\n# Five\n# Six\n| a | b |\n|---|---|\n| ---|\n" +
      std::string(300, 'x') + "\nlast\n";
  const std::string summary = build_deterministic_offline_summary(doc_with(text));
  EXPECT_NE(summary.find("11 sor / "), std::string::npos) << summary;
  EXPECT_NE(summary.find("\n- **Fő fejezetek:** One · Two · Three · Four · Five\n"),
            std::string::npos);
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
  EXPECT_EQ(twice.find(kSummaryMarker), twice.rfind(kSummaryMarker));
  auto request = summarised_document(doc_with(once), twice);
  EXPECT_TRUE(request.force_reindex);
  EXPECT_EQ(request.tags, std::vector<std::string>{"ai_summary"});
  auto again = summarised_document({.tags = {"ai_summary"}}, "x");
  EXPECT_EQ(again.tags, std::vector<std::string>{"ai_summary"});
}

TEST(OllamaRequest, ModelAndExcerpt) {
  const auto body =
      nlohmann::json::parse(ollama_request_body(doc_with(std::string(5000, 'a')), "  "));
  EXPECT_EQ(body["model"], "qwen2.5:3b");
  EXPECT_EQ(body["stream"], false);
  const std::string prompt = body["prompt"];
  EXPECT_TRUE(prompt.ends_with(":\n\n" + std::string(4500, 'a')));
  EXPECT_EQ(nlohmann::json::parse(ollama_request_body(doc_with(""), " m1 "))["model"], "m1");
}

}  // namespace
}  // namespace varmello::knowledge
