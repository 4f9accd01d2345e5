#pragma once
// An envelope's document held against the SHA-256 the envelope recorded for it. The document
// folder is shared with agents, peers and other programs, so the file found there may no longer
// be the one the envelope was made with or last signed into: whatever signs, attaches or offers
// that file checks it here first.

#include <string>
#include <string_view>

#include "base/result.h"
#include "sign/models.h"

namespace varmello::sign {

// The signed copy's digest (`signed_copy`) or else the filed source's is compared with the
// SHA-256 of `document`. An envelope recorded without that digest (made before digests were
// kept) has nothing to hold the bytes against and passes. A mismatch is a conflict naming `path`.
base::Result<void> matches_recorded_digest(const EnvelopeDto& envelope, bool signed_copy,
                                           std::string_view document, std::string_view path);

// The file at `path`, one of the envelope's two documents (the signed copy when it is the
// envelope's `local_signed_pdf_path`), read once and checked as above. Nothing is read when no
// digest is recorded; a file that cannot be read is a conflict naming `path`.
base::Result<void> check_recorded_document(const EnvelopeDto& envelope, const std::string& path);

}  // namespace varmello::sign
