#pragma once
// The one entry point of the PDF text module (knowledge/pdf_text_module.cc), looked up by name
// after the module is loaded.

#include <cstddef>

extern "C" {
// Reads the text of every page of the PDF in `data` (pages separated by a line feed, at most
// about 600,000 bytes) and hands it to `append(out, text, size)` once; hands nothing when
// poppler cannot read the document or it is locked.
using VarmelloPdfTextFunction = void(const char* data, std::size_t size,
                                     void (*append)(void* out, const char* text, std::size_t size),
                                     void* out);
}

inline constexpr const char* kPdfTextEntryPoint = "varmello_pdf_text";
// The module's file name, beside the program or where the build put it.
inline constexpr const char* kPdfTextModuleFileName = "varmello-pdf-text.so";
