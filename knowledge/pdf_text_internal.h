#pragma once
// PDF text through poppler, which lives in a module of its own (knowledge/pdf_text_module.cc)
// loaded at the first PDF, so that poppler's libraries are not loaded by every start.

#include <string>
#include <string_view>

namespace varmello::knowledge {

// The text of every page of the PDF held in `bytes`, pages separated by a line feed, at most
// about 600,000 bytes; empty when poppler cannot read the document or it is locked, or when the
// module cannot be loaded (logged once).
std::string pdf_text_through_poppler(std::string_view bytes);

// Whether the PDF text module is loaded (it is loaded by the first call of either function).
bool pdf_text_module_available();
// Whether the module is loaded already, without loading it.
bool pdf_text_module_loaded();

}  // namespace varmello::knowledge
