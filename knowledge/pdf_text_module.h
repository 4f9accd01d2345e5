#pragma once
// The one entry point of the PDF text reader (knowledge/pdf_text_module.cc, the only file with
// poppler's headers), called by the reader program (knowledge/pdf_text_reader_main.cc), which
// knowledge/pdf_text.cc runs as a child for each PDF.

#include <cstddef>
#include <cstdint>

extern "C" {
// Reads the text of the pages of the PDF in `data` (pages separated by a line feed, at most
// about 600,000 bytes) and hands it to `append(out, text, size)` once; hands nothing when
// poppler cannot read the document or it is locked. No page after the first is begun once
// `budget_ms` milliseconds have passed: pages may share one content stream that inflates a
// thousandfold, so a file of a few kilobytes per page could keep the reader busy for hours.
void varmello_pdf_text_within(const char* data, std::size_t size, std::uint64_t budget_ms,
                              void (*append)(void* out, const char* text, std::size_t size),
                              void* out);
}

// The reader program's file name: beside the program, in the installed helper folder
// (base/program_files.h) or where the build put it.
inline constexpr const char* kPdfTextReaderFileName = "varmello-pdf-text";
