#pragma once
// How an AppImage replaced in place takes over from the running copy. A program that can stop
// its service and start the new file in its own place (quendrial-service: after a graceful
// stop, with the configuration folder's lock released, it executes the new file in the same
// process) installs a handler; without one the new file is started beside the running copy,
// which goes on running the version it started with.

#include <filesystem>
#include <functional>

namespace varmello::updates {

using ProgramReplacementHandler = std::function<void(const std::filesystem::path&)>;

void set_program_replacement_handler(ProgramReplacementHandler handler);
// True when an installed handler took the file (it will run once the service has stopped).
bool hand_over_to_replacement(const std::filesystem::path& program);

// The program files this process replaced in place. Until the process ends (or executes the new
// file) such a file holds another version than the one running, so it is no copy of it.
void note_program_file_replaced(const std::filesystem::path& program);
bool program_file_replaced(const std::filesystem::path& program);

}  // namespace varmello::updates
