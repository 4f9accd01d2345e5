#pragma once
// The PDF sanitiser: neutralises names that start active content (scripts, automatic and
// additional actions, launch, embedded and remote go-to actions, rich media, XFA) by
// overwriting each with a harmless name of the same length, so the file keeps its size and
// every offset (cross-references, stream lengths, earlier signatures' byte ranges). It also
// reports the risks it cannot remove. Works on raw bytes; nothing is decompressed.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "sign/models.h"

namespace varmello::sign {

struct SanitizedPdf {
  std::string bytes;  // same length as the input
  PdfSanitizeReport report;
};

// Fails only when the input does not start with "%PDF-" (or is shorter than 8 bytes).
base::Result<SanitizedPdf> inspect_and_sanitize_pdf(std::string_view pdf);

// What one forward pass over the file finds: the report without its two hashes, and where
// each neutralised name starts (with its row of the neutralisation table).
struct PdfScan {
  PdfSanitizeReport report;
  std::vector<std::pair<std::size_t, std::size_t>> hits;  // (offset, row)
};
base::Result<PdfScan> scan_pdf(std::string_view pdf);

// The rewritten copy, with room for `spare_capacity` more bytes (the signer's update).
std::string apply_neutralisations(std::string_view pdf, const PdfScan& scan,
                                  std::size_t spare_capacity = 0);

// The SHA-256 (lower-case hex) of the rewritten copy, without making it.
std::string rewritten_sha256(std::string_view pdf, const PdfScan& scan);

// The index of the first occurrence of `needle`; nothing for an empty or absent needle.
std::optional<std::size_t> find_subslice(std::string_view haystack, std::string_view needle);

// Non-overlapping occurrences of `needle`, scanning forward.
std::size_t count_occurrences(std::string_view haystack, std::string_view needle);

}  // namespace varmello::sign
