#include "updates/program_replacement.h"

#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <utility>

namespace varmello::updates {

namespace {

std::mutex& handler_mutex() {
  static std::mutex mutex;
  return mutex;
}
ProgramReplacementHandler& installed_handler() {
  static ProgramReplacementHandler handler;
  return handler;
}

// Resolved, so that two spellings of one file count as one.
std::string file_key(const std::filesystem::path& program) {
  std::error_code error;
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(program, error);
  return (error ? program : resolved).string();
}

std::mutex& replaced_mutex() {
  static std::mutex mutex;
  return mutex;
}
std::set<std::string>& replaced_files() {
  static std::set<std::string> files;
  return files;
}

}  // namespace

void note_program_file_replaced(const std::filesystem::path& program) {
  std::string key = file_key(program);
  std::lock_guard lock(replaced_mutex());
  replaced_files().insert(std::move(key));
}

bool program_file_replaced(const std::filesystem::path& program) {
  const std::string key = file_key(program);
  std::lock_guard lock(replaced_mutex());
  return replaced_files().contains(key);
}

void set_program_replacement_handler(ProgramReplacementHandler handler) {
  std::lock_guard lock(handler_mutex());
  installed_handler() = std::move(handler);
}

bool hand_over_to_replacement(const std::filesystem::path& program) {
  ProgramReplacementHandler handler;
  {
    std::lock_guard lock(handler_mutex());
    handler = installed_handler();
  }
  if (!handler) return false;
  handler(program);
  return true;
}

}  // namespace varmello::updates
