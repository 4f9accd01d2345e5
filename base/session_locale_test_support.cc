/*
 * Switches one category of the process's locale for a test and restores it on destruction,
 * building the locale in a scratch folder if setting it fails. Setup gives up silently, so
 * active() probes the behaviour itself.
 */
#include "base/session_locale_test_support.h"

#include <cctype>
#include <clocale>
#include <cstdlib>

#include "base/process.h"

namespace varmello::base::testing {

SessionLocale::SessionLocale(const std::filesystem::path& scratch, int category,
                             const std::string& name)
    : category_(category), saved_(std::setlocale(category, nullptr)) {
  if (std::setlocale(category, name.c_str()) != nullptr) return;
  if (!find_program("localedef")) return;
  // The source name has no charset: "hu_HU.UTF-8" gives "hu_HU".
  const std::string source = name.substr(0, name.find('.'));
  ProcessRequest build{.program = "localedef",
                       .args = {"-i", source, "-f", "UTF-8", (scratch / name).string()}};
  if (auto built = run_process(build); !built || !built->success()) return;
  ::setenv("LOCPATH", scratch.c_str(), 1);
  // Stays false when the locale was already available, so the destructor then leaves LOCPATH
  // alone.
  own_path_ = true;
  (void)std::setlocale(category, name.c_str());
}

SessionLocale::~SessionLocale() {
  (void)std::setlocale(category_, saved_.c_str());
  if (own_path_) ::unsetenv("LOCPATH");
}

CommaDecimalNumbers::CommaDecimalNumbers(const std::filesystem::path& scratch)
    : SessionLocale(scratch, LC_NUMERIC, "hu_HU.UTF-8") {}

bool CommaDecimalNumbers::active() { return std::localeconv()->decimal_point[0] == ','; }

TurkishLetterCase::TurkishLetterCase(const std::filesystem::path& scratch)
    : SessionLocale(scratch, LC_CTYPE, "tr_TR.UTF-8") {}

// Turkish lowers 'I' to a dotless letter, not to 'i'.
bool TurkishLetterCase::active() { return std::tolower('I') != 'i'; }

}  // namespace varmello::base::testing
