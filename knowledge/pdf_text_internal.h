#pragma once
// PDF text through poppler, kept apart so that poppler's headers stay in one file.

#include <string>
#include <string_view>

namespace varmello::knowledge {

// The text of every page of the PDF held in `bytes`, pages separated by a line feed, at most
// about 600,000 bytes; empty when poppler cannot read the document or it is locked.
std::string pdf_text_through_poppler(std::string_view bytes);

}  // namespace varmello::knowledge
