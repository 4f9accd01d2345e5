#pragma once
// Summaries appended to a knowledge document: the extractive summary (no model), the section
// layout shared by the enrich route and the crawler, and the request that stores the
// summarised document again under its own source URI.

#include <string>
#include <string_view>

#include "vault/knowledge/brain_records.h"

namespace varmello::knowledge {

// The start of a summary section: a rule and the "AI Összefoglaló (Zero-Cloud)" heading.
inline constexpr std::string_view kSummaryMarker = "\n\n---\n## AI Összefoglaló (Zero-Cloud)";
inline constexpr std::string_view kSummaryHeading = "## AI Összefoglaló (Zero-Cloud)";
inline constexpr std::string_view kSummaryTag = "ai_summary";
inline constexpr std::string_view kOfflineEngine = "offline_extractive";
inline constexpr std::string_view kOllamaEngine = "local_ollama";

// Source, sensitivity, size and PII line; the first five headings; the first four key lines.
std::string build_deterministic_offline_summary(const vault::BrainDocDto& doc);

// `base` with one summary section: marker, "_Motor: {engine}_", the summary.
std::string with_summary_section(std::string_view base, std::string_view engine,
                                 std::string_view summary);

// The document's text before its first summary section (all of it when it has none).
std::string_view text_before_summary(std::string_view markdown);

// The document as read, with `markdown` as its text, "ai_summary" among its tags and forcing
// on: ingesting it rewrites the same document.
vault::IngestBrainDocReq summarised_document(const vault::BrainDocDto& doc, std::string markdown);

}  // namespace varmello::knowledge
