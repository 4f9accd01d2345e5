#pragma once
// The check a document passes before it is signed: its structure must read whole as written
// (header, the newest cross-reference section and its /Prev chain, every object listed, the
// end of file), so that the incremental update never builds on a repaired guess of the file
// and never names objects that are not there.

#include <string_view>

#include "base/result.h"

namespace varmello::sign {

// The refusal of an encrypted document: its objects cannot be read, nor new ones written,
// without its key.
inline constexpr std::string_view kEncryptedPdfRefusal =
    "Titkosított PDF nem írható alá: előbb el kell távolítani a titkosítást.";

// Ok, or an invalid-input error "A PDF szerkezete sérült, nem írható alá: " and the first fault;
// an encrypted document (an /Encrypt in its trailer) is refused as such, kEncryptedPdfRefusal,
// not as damaged: its streams only read as damaged because they are encrypted.
base::Result<void> check_pdf_structure_whole(std::string_view pdf);

}  // namespace varmello::sign
