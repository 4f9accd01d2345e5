#include "knowledge/pdf_text_internal.h"

#include <dlfcn.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>

#include "base/log.h"
#include "knowledge/pdf_text_module.h"

namespace varmello::knowledge {
namespace {

namespace fs = std::filesystem;

std::atomic<bool> module_loaded{false};

// The folder of the running program: a module installed beside it comes first.
fs::path program_folder() {
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path() : program.parent_path();
}

// The module's entry point, or nothing when no module loads (then no PDF text comes from poppler
// and the caller's scan of the string literals is all there is).
VarmelloPdfTextFunction* load_module() {
  std::array<fs::path, 2> candidates = {program_folder() / kPdfTextModuleFileName,
                                        fs::path(VARMELLO_PDF_TEXT_MODULE_BUILT)};
  std::string failures;
  for (const fs::path& candidate : candidates) {
    if (candidate.empty() || candidate.filename().empty()) continue;
    std::error_code error;
    if (!fs::exists(candidate, error)) continue;
    // Once loaded the module stays for the life of the process.
    void* module = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      const char* why = ::dlerror();
      failures += candidate.string() + ": " + (why ? why : "cannot be loaded") + "; ";
      continue;
    }
    if (void* entry = ::dlsym(module, kPdfTextEntryPoint)) {
      module_loaded.store(true);
      return reinterpret_cast<VarmelloPdfTextFunction*>(entry);
    }
    failures += candidate.string() + ": no entry point; ";
  }
  base::log_warn("PDF text module not loaded, PDF text read by the fallback scan only",
                 {{"module", kPdfTextModuleFileName}, {"error", failures}});
  return nullptr;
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

std::string pdf_text_through_poppler(std::string_view bytes) {
  std::string text;
  if (VarmelloPdfTextFunction* entry = pdf_text_entry()) {
    entry(bytes.data(), bytes.size(), append_text, &text);
  }
  return text;
}

}  // namespace varmello::knowledge
