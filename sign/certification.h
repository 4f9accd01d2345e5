#pragma once
// Certifications (DocMDP) already in a document, as the signer must know them before it adds a
// signature. A certification that permits no change (permission 1) makes any later signature a
// forbidden change: the verifier then calls the document invalid, and so would any reader that
// honours the permission. The permission is read from the catalog's /Perms /DocMDP signature
// and, as the verifier reads it, from the text around each signature's /ByteRange.

#include <cstdint>
#include <optional>
#include <string_view>

#include "sign/pdf_structure.h"
#include "sign/pdf_syntax.h"

namespace varmello::sign {

// The refusal of a document whose certification permits no change.
inline constexpr std::string_view kCertifiedNoChangesRefusal =
    "A PDF tanúsított (DocMDP P=1), és a tanúsítás semmilyen további változást nem enged, új "
    "aláírást sem: az aláírás érvénytelenné tenné, ezért a dokumentum nem írható alá.";

// Whether `text` (the bytes around one signature's /ByteRange) names "/P N" as a permission
// number: not the start of a reference such as a widget's "/P 12 0 R" or of a longer number.
bool names_permission(std::string_view text, char digit);
// Whether `text` holds a certification's transform: "/TransformMethod /DocMDP".
bool names_doc_mdp_transform(std::string_view text);
// The permission written near a signature: 1, else 2, else 3.
std::optional<std::uint8_t> permission_near(std::string_view text);

// The bytes around the /ByteRange written at `at` in which the verifier looks for the
// signature's permission: 512 before it to 256 after it.
std::string_view permission_window(std::string_view pdf, std::size_t at);

// Whether a certification of `pdf` permits no change: the catalog's /Perms /DocMDP signature
// with /P 1 in its DocMDP transform parameters, or a signature whose window names the DocMDP
// transform and permission 1.
bool is_certified_without_changes(std::string_view pdf, const pdf::PdfStructure& structure,
                                  const pdf::Dictionary& catalog);

}  // namespace varmello::sign
