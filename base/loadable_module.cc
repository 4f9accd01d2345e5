/*
 * Finds a module file, loads it and returns the address of one symbol in it. Candidates are tried
 * in order until one has the symbol, and the reasons for the others are gathered for the error.
 */
#include "base/loadable_module.h"

#include <dlfcn.h>

#include <system_error>
#include <vector>

#include "base/program_files.h"

namespace varmello::base {

namespace fs = std::filesystem;

Result<void*> load_module_entry(std::string_view file_name, const fs::path& built,
                                const char* entry_point) {
  std::vector<fs::path> candidates = helper_file_candidates(running_program_folder(), file_name);
  // The build's own path goes last, so an installed module wins over it.
  candidates.push_back(built);
  std::string failures;
  for (const fs::path& candidate : candidates) {
    if (candidate.empty()) continue;
    std::error_code error;
    // A missing file is passed over without a note, so `failures` lists just the files that exist
    // but did not work.
    if (!fs::exists(candidate, error)) continue;
    // A loaded module stays for the life of the process: its code may still be running.
    void* module = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    // RTLD_NOW resolves the module's functions while loading, so a missing dependency shows up
    // here and not at a later call.
    if (module == nullptr) {
      // dlerror clears its message when read, so it is read once and kept.
      const char* why = ::dlerror();
      failures += candidate.string() + ": " + (why != nullptr ? why : "cannot be loaded") + "; ";
      continue;
    }
    if (void* entry = ::dlsym(module, entry_point)) return entry;
    failures += candidate.string() + ": no " + entry_point + "; ";
  }
  if (failures.empty()) {
    failures =
        "not found beside the program, in its installed helper folder nor at " + built.string();
  }
  return Error::not_found("The module " + std::string(file_name) +
                          " cannot be loaded: " + failures);
}

}  // namespace varmello::base
