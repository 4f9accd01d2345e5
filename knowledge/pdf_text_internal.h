#pragma once
// PDF text through poppler, which runs in a program of its own (the reader,
// knowledge/pdf_text_reader_main.cc) that this runs for each PDF under a memory limit and a
// time-out: poppler's libraries are never loaded into the service, and a hostile file that would
// make poppler take gigabytes or hours costs only the reader.

#include <chrono>
#include <string>
#include <string_view>

namespace varmello::knowledge {

// How long the pages of one PDF are read: a page is begun only within it (the first always).
inline constexpr std::chrono::milliseconds kPdfTextTimeBudget{10'000};
// How much longer than its page budget the reader may run before it is killed (the first page,
// or the page begun last, may be one that never ends).
inline constexpr std::chrono::milliseconds kPdfTextOverrun{10'000};

// The text of the pages of the PDF held in `bytes`, pages separated by a line feed, at most
// about 600,000 bytes, from the pages begun within `budget`; empty when poppler cannot read the
// document or it is locked, when the reader ran out of its memory or time (`budget` plus
// `overrun`), or when the reader program cannot be found (logged once).
std::string pdf_text_through_poppler(std::string_view bytes,
                                     std::chrono::milliseconds budget = kPdfTextTimeBudget,
                                     std::chrono::milliseconds overrun = kPdfTextOverrun);

// Whether the reader program is there to run.
bool pdf_text_reader_available();

}  // namespace varmello::knowledge
