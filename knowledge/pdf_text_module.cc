#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

// PDF text through poppler, in the reader program (pdf_text_reader_main.cc) that
// knowledge/pdf_text.cc runs for each PDF: poppler and the thirty libraries it brings (fonts,
// colour management, image codecs, NSS) are never loaded into the service, and what poppler
// spends on a hostile file is bounded by the reader's memory limit and time-out.

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "knowledge/pdf_text_module.h"

namespace varmello::knowledge {
namespace {

constexpr std::size_t kPdfTextCap = 600'000;

// poppler reports damaged files on stderr by default; the fallback scan handles them.
void quiet(const std::string&, void*) {}

std::string pdf_text(std::string_view bytes, std::chrono::milliseconds budget) {
  const auto start = std::chrono::steady_clock::now();
  static std::once_flag silenced;
  std::call_once(silenced, [] { poppler::set_debug_error_function(quiet, nullptr); });
  // load_from_raw_data reads the caller's buffer without copying it.
  std::unique_ptr<poppler::document> document(
      poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
  if (!document || document->is_locked()) return "";
  std::string text;
  for (int index = 0; index < document->pages() && text.size() < kPdfTextCap; ++index) {
    if (index > 0 && std::chrono::steady_clock::now() - start >= budget) break;
    std::unique_ptr<poppler::page> page(document->create_page(index));
    if (!page) continue;
    const poppler::byte_array utf8 = page->text().to_utf8();
    if (!text.empty()) text.push_back('\n');
    text.append(utf8.data(), utf8.size());
  }
  if (text.size() > kPdfTextCap) {
    std::size_t cut = kPdfTextCap;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
  }
  return text;
}

}  // namespace
}  // namespace varmello::knowledge

extern "C" void varmello_pdf_text_within(const char* data, std::size_t size,
                                         std::uint64_t budget_ms,
                                         void (*append)(void* out, const char* text, std::size_t),
                                         void* out) {
  try {
    const std::string text = varmello::knowledge::pdf_text(
        std::string_view(data, size),
        std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(budget_ms)));
    append(out, text.data(), text.size());
  } catch (...) {
    // Nothing read: the caller falls back to its own scan.
  }
}
