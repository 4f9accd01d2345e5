#include "base/loadable_module.h"

#include <dlfcn.h>

#include <array>
#include <system_error>

namespace varmello::base {

namespace fs = std::filesystem;

namespace {

// The folder of the running program.
fs::path program_folder() {
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path() : program.parent_path();
}

}  // namespace

Result<void*> load_module_entry(std::string_view file_name, const fs::path& built,
                                const char* entry_point) {
  const fs::path beside = program_folder();
  const std::array<fs::path, 2> candidates = {beside.empty() ? fs::path() : beside / file_name,
                                              built};
  std::string failures;
  for (const fs::path& candidate : candidates) {
    if (candidate.empty()) continue;
    std::error_code error;
    if (!fs::exists(candidate, error)) continue;
    // A loaded module stays for the life of the process: its code may still be running.
    void* module = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      const char* why = ::dlerror();
      failures += candidate.string() + ": " + (why != nullptr ? why : "cannot be loaded") + "; ";
      continue;
    }
    if (void* entry = ::dlsym(module, entry_point)) return entry;
    failures += candidate.string() + ": no " + entry_point + "; ";
  }
  if (failures.empty()) failures = "not found beside the program nor at " + built.string();
  return Error::not_found("The module " + std::string(file_name) +
                          " cannot be loaded: " + failures);
}

}  // namespace varmello::base
