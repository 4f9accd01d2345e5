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

#include "base/result.h"
#include "sign/models.h"

namespace varmello::sign {

struct SanitizedPdf {
  std::string bytes;  // same length as the input
  PdfSanitizeReport report;
};

// Fails only when the input does not start with "%PDF-" (or is shorter than 8 bytes).
base::Result<SanitizedPdf> inspect_and_sanitize_pdf(std::string_view pdf);

// The index of the first occurrence of `needle`; nothing for an empty or absent needle.
std::optional<std::size_t> find_subslice(std::string_view haystack, std::string_view needle);

// Non-overlapping occurrences of `needle`, scanning forward.
std::size_t count_occurrences(std::string_view haystack, std::string_view needle);

}  // namespace varmello::sign
