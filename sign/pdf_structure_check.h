#pragma once
// The check a document passes before it is signed: its structure must read whole as written
// (header, the newest cross-reference section and its /Prev chain, every object listed, the
// end of file), so that the incremental update never builds on a repaired guess of the file
// and never names objects that are not there.

#include <string_view>

#include "base/result.h"

namespace varmello::sign {

// Ok, or an invalid-input error "A PDF szerkezete sérült, nem írható alá: " and the first fault.
base::Result<void> check_pdf_structure_whole(std::string_view pdf);

}  // namespace varmello::sign
