#pragma once
// Switches the C library's number format to one whose decimal mark is a comma, as the desktop
// program's toolkit does at start-up under a Hungarian or German session, and back when it goes.
// A machine without such a locale gets one built into a scratch folder with localedef; a test
// skips when neither works (see active()).

#include <filesystem>
#include <string>

namespace varmello::base::testing {

class CommaDecimalNumbers {
 public:
  explicit CommaDecimalNumbers(const std::filesystem::path& scratch);
  CommaDecimalNumbers(const CommaDecimalNumbers&) = delete;
  CommaDecimalNumbers& operator=(const CommaDecimalNumbers&) = delete;
  ~CommaDecimalNumbers();

  // Whether numbers are now written "2,5".
  static bool active();

 private:
  std::string saved_;
  bool own_path_ = false;
};

}  // namespace varmello::base::testing
