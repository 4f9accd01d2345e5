#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <memory>
#include <mutex>

#include "knowledge/pdf_text_internal.h"

namespace varmello::knowledge {
namespace {

constexpr std::size_t kPdfTextCap = 600'000;

// poppler reports damaged files on stderr by default; the fallback scan handles them.
void quiet(const std::string&, void*) {}

}  // namespace

std::string pdf_text_through_poppler(std::string_view bytes) {
  static std::once_flag silenced;
  std::call_once(silenced, [] { poppler::set_debug_error_function(quiet, nullptr); });
  // load_from_raw_data reads the caller's buffer without copying it.
  std::unique_ptr<poppler::document> document(
      poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
  if (!document || document->is_locked()) return "";
  std::string text;
  for (int index = 0; index < document->pages() && text.size() < kPdfTextCap; ++index) {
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

}  // namespace varmello::knowledge
