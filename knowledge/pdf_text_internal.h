#pragma once
// PDF text through poppler, which lives in a module of its own (knowledge/pdf_text_module.cc)
// loaded at the first PDF, so that poppler's libraries are not loaded by every start.

#include <chrono>
#include <string>
#include <string_view>

namespace varmello::knowledge {

// How long the pages of one PDF are read: a page is begun only within it (the first always).
inline constexpr std::chrono::milliseconds kPdfTextTimeBudget{10'000};

// The text of the pages of the PDF held in `bytes`, pages separated by a line feed, at most
// about 600,000 bytes, from the pages begun within `budget`; empty when poppler cannot read the
// document or it is locked, or when the module cannot be loaded (logged once).
std::string pdf_text_through_poppler(std::string_view bytes,
                                     std::chrono::milliseconds budget = kPdfTextTimeBudget);

// Whether the PDF text module is loaded (it is loaded by the first call of either function).
bool pdf_text_module_available();
// Whether the module is loaded already, without loading it.
bool pdf_text_module_loaded();

}  // namespace varmello::knowledge
