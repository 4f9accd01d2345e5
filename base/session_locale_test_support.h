#pragma once
// Switches one category of the C library's locale the way the desktop program's toolkit does at
// start-up from the user's session (setlocale from the environment), and back when it goes. A
// machine without the locale gets it built into a scratch folder with localedef; a test skips
// when neither works (see the active() of each).

#include <filesystem>
#include <string>

namespace varmello::base::testing {

class SessionLocale {
 public:
  // `name` is a locale such as "hu_HU.UTF-8": its part before the dot names localedef's source.
  SessionLocale(const std::filesystem::path& scratch, int category, const std::string& name);
  SessionLocale(const SessionLocale&) = delete;
  SessionLocale& operator=(const SessionLocale&) = delete;
  ~SessionLocale();

 private:
  int category_;
  std::string saved_;
  bool own_path_ = false;
};

// Numbers whose decimal mark is a comma (a Hungarian session).
class CommaDecimalNumbers : public SessionLocale {
 public:
  explicit CommaDecimalNumbers(const std::filesystem::path& scratch);
  // Whether numbers are now written "2,5".
  static bool active();
};

// Letter case of a Turkish session, where the C library's tolower leaves 'I' as it is (its
// lower case is the dotless ı).
class TurkishLetterCase : public SessionLocale {
 public:
  explicit TurkishLetterCase(const std::filesystem::path& scratch);
  // Whether tolower('I') is now something other than 'i'.
  static bool active();
};

}  // namespace varmello::base::testing
