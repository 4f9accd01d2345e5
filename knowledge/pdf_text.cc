#include "knowledge/pdf_text_internal.h"

#include <algorithm>
#include <atomic>
#include <string>

#include "base/loadable_module.h"
#include "base/log.h"
#include "knowledge/pdf_text_module.h"

namespace varmello::knowledge {
namespace {

std::atomic<bool> module_loaded{false};

// The module's entry point, or nothing when it does not load (then no PDF text comes from
// poppler and the caller's scan of the string literals is all there is).
VarmelloPdfTextFunction* load_module() {
  auto entry = base::load_module_entry(kPdfTextModuleFileName, VARMELLO_PDF_TEXT_MODULE_BUILT,
                                       kPdfTextEntryPoint);
  if (!entry) {
    base::log_warn("PDF text module not loaded, PDF text read by the fallback scan only",
                   {{"error", entry.error()}});
    return nullptr;
  }
  module_loaded.store(true);
  return reinterpret_cast<VarmelloPdfTextFunction*>(*entry);
}

void append_text(void* out, const char* text, std::size_t size) {
  static_cast<std::string*>(out)->append(text, size);
}

VarmelloPdfTextFunction* pdf_text_entry() {
  static VarmelloPdfTextFunction* const entry = load_module();
  return entry;
}

}  // namespace

bool pdf_text_module_available() { return pdf_text_entry() != nullptr; }

bool pdf_text_module_loaded() { return module_loaded.load(); }

std::string pdf_text_through_poppler(std::string_view bytes, std::chrono::milliseconds budget) {
  std::string text;
  if (VarmelloPdfTextFunction* entry = pdf_text_entry()) {
    entry(bytes.data(), bytes.size(),
          static_cast<std::uint64_t>(std::max<std::int64_t>(budget.count(), 0)), append_text,
          &text);
  }
  return text;
}

}  // namespace varmello::knowledge
