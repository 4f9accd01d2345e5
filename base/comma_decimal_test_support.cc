/*
 * Tries installed comma locales first, then one built with localedef; if neither works the locale
 * stays as it was and active() tells the caller.
 */
#include "base/comma_decimal_test_support.h"

#include <clocale>
#include <cstdlib>

#include "base/process.h"

namespace varmello::base::testing {

// The name is copied into a string because later setlocale calls may overwrite the buffer it came
// from.
CommaDecimalNumbers::CommaDecimalNumbers(const std::filesystem::path& scratch)
    : saved_(std::setlocale(LC_NUMERIC, nullptr)) {
  for (const char* name : {"hu_HU.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8"}) {
    if (std::setlocale(LC_NUMERIC, name) != nullptr) return;
  }
  if (!find_program("localedef")) return;
  ProcessRequest build{.program = "localedef",
                       .args = {"-i", "hu_HU", "-f", "UTF-8", (scratch / "hu_HU.UTF-8").string()}};
  if (auto built = run_process(build); !built || !built->success()) return;
  ::setenv("LOCPATH", scratch.c_str(), 1);
  own_path_ = true;
  (void)std::setlocale(LC_NUMERIC, "hu_HU.UTF-8");
}

CommaDecimalNumbers::~CommaDecimalNumbers() {
  (void)std::setlocale(LC_NUMERIC, saved_.c_str());
  // LOCPATH is removed only when the constructor set it.
  if (own_path_) ::unsetenv("LOCPATH");
}

bool CommaDecimalNumbers::active() { return std::localeconv()->decimal_point[0] == ','; }

}  // namespace varmello::base::testing
