#pragma once
// One-page Helvetica PDFs written byte for byte without a PDF library: a text document and an
// envelope's audit certificate.

#include <string>
#include <string_view>
#include <vector>

#include "sign/models.h"

namespace varmello::sign {

// At most this many body lines are printed; further lines are dropped.
inline constexpr std::size_t kMinimalPdfMaxLines = 36;

std::string build_minimal_pdf(std::string_view title, const std::vector<std::string>& lines);

// The envelope, its signers and (at most 18 of) its audit entries.
std::string generate_audit_certificate_pdf(const EnvelopeDto& envelope,
                                           const std::vector<TessorinAuditEntry>& chain);

}  // namespace varmello::sign
