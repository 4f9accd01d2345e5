#include "knowledge/pdf_text_internal.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include "base/log.h"
#include "base/process.h"
#include "base/program_files.h"
#include "knowledge/pdf_text_module.h"

namespace varmello::knowledge {
namespace {

namespace fs = std::filesystem;

// The reader writes at most about 600,000 bytes; a little more is kept so that nothing it wrote
// is cut.
constexpr std::size_t kReaderOutputLimit = 1'000'000;

const std::optional<fs::path>& reader() {
  static const std::optional<fs::path> found = [] {
    // Beside the running program, in the installed tree's helper folder, where the build put it.
    auto path = base::find_helper_file(base::running_program_folder(), kPdfTextReaderFileName,
                                       VARMELLO_PDF_TEXT_READER_BUILT);
    if (!path) {
      base::log_warn("PDF text reader not found, PDF text read by the fallback scan only",
                     {{"built", std::string(VARMELLO_PDF_TEXT_READER_BUILT)}});
    }
    return path;
  }();
  return found;
}

}  // namespace

bool pdf_text_reader_available() { return reader().has_value(); }

std::string pdf_text_through_poppler(std::string_view bytes, std::chrono::milliseconds budget,
                                     std::chrono::milliseconds overrun) {
  const auto& program = reader();
  if (!program) return "";
  budget = std::max(budget, std::chrono::milliseconds(0));
  auto ran = base::run_process({
      .program = program->string(),
      .args = {std::to_string(budget.count())},
      .stdin_data = std::string(bytes),
      .timeout = budget + std::max(overrun, std::chrono::milliseconds(1)),
      .max_output_bytes = kReaderOutputLimit,
  });
  // A reader that ran out of memory or time, or failed otherwise, read nothing usable.
  if (!ran || !ran->success() || ran->output_truncated) return "";
  return std::move(ran->stdout_text);
}

}  // namespace varmello::knowledge
