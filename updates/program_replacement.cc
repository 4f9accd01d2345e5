#include "updates/program_replacement.h"

#include <mutex>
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

}  // namespace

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
