#pragma once
// The PDF sanitiser: neutralises names that start active content (scripts, automatic and
// additional actions, launch, embedded and remote go-to actions, rich media, XFA) by
// overwriting each with a harmless name of the same length, so the file keeps its size and
// every offset (cross-references, stream lengths, earlier signatures' byte ranges). Bytes that
// an existing signature covers are never overwritten: a name there is neutralised in a new
// version of its object, written in an incremental update after the file. It also reports the
// risks it cannot remove. Works on raw bytes; nothing is decompressed.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "sign/models.h"
#include "sign/neutralising_update.h"

namespace varmello::sign {

struct SanitizedPdf {
  // The input's length; longer only by the update that neutralises signed active content.
  std::string bytes;
  PdfSanitizeReport report;
};

// Fails when the input does not start with "%PDF-" (or is shorter than 8 bytes), and when
// active content inside signed bytes cannot be neutralised soundly (the file's structure does
// not read whole).
base::Result<SanitizedPdf> inspect_and_sanitize_pdf(std::string_view pdf);

// What one forward pass over the file finds: the report without its two hashes, and each
// neutralised name with the harmless name of its length that replaces it. A name written with
// "#" escapes ("/J#53" is "/JS" to a reader) is longer than its row's replacement and gets
// letters of its own length.
struct PdfScan {
  PdfSanitizeReport report;
  std::vector<NameOverwrite> hits;  // overwritten in place
  // Names inside bytes an existing signature covers: never overwritten in place.
  std::vector<NameOverwrite> signed_hits;
};
base::Result<PdfScan> scan_pdf(std::string_view pdf);

// The copy with the in-place overwrites (`hits` only), with room for `spare_capacity` more
// bytes (the signer's update).
std::string apply_neutralisations(std::string_view pdf, const PdfScan& scan,
                                  std::size_t spare_capacity = 0);

// The whole neutralised copy: the in-place overwrites, then, for `signed_hits`, the incremental
// update with new versions of their objects (append_neutralising_update).
struct NeutralisedCopy {
  std::string bytes;
  std::size_t objects_updated = 0;  // objects given a new version in the update
};
base::Result<NeutralisedCopy> neutralised_copy(std::string_view pdf, const PdfScan& scan,
                                               std::size_t spare_capacity = 0);

// The report's risk entry for `names` active names inside signed bytes, saying whether the
// update neutralised `objects_updated` objects or they were only in versions no longer in force.
void note_signed_active_content(PdfSanitizeReport& report, std::size_t names,
                                std::size_t objects_updated);

// The SHA-256 (lower-case hex) of the in-place rewritten copy, without making it.
std::string rewritten_sha256(std::string_view pdf, const PdfScan& scan);

// The index of the first occurrence of `needle`; nothing for an empty or absent needle.
std::optional<std::size_t> find_subslice(std::string_view haystack, std::string_view needle);

// Non-overlapping occurrences of `needle`, scanning forward.
std::size_t count_occurrences(std::string_view haystack, std::string_view needle);

}  // namespace varmello::sign
