#pragma once
// The crash report: "last_crash.log" in the folder "quendrial-crash" of the crash base
// directory, four lines ("timestamp_s=", "os=", "location=", "payload="), replaced by every
// crash. It is written from the terminate handler, from a signal handler for the fatal signals
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) and by `report_fatal` before a deliberate abort.
// The signal path only makes system calls that are safe in a signal handler: the folder and
// file names are worked out when the hook is installed.

#include <filesystem>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "base/crash_files.h"

namespace varmello::shell {

using base::kCrashFileName;
using base::kCrashFolderName;

// The first of VARMELLO_CONFIG_DIR, XDG_CONFIG_HOME, LOCALAPPDATA, HOME, USERPROFILE that holds
// a value. A variable set to the empty text is passed over: it would put the report into
// whatever the working directory happens to be.
std::optional<std::filesystem::path> crash_base_dir();

// The report's text: "timestamp_s={}\nos=linux/x86_64\nlocation={}\npayload={}\n".
std::string render_crash_report(long long timestamp_s, std::string_view location,
                                std::string_view payload);

// Installs the terminate handler and the fatal-signal handlers, once, first thing in main.
// Each writes the report and then lets the standard behaviour follow (the previous terminate
// handler; the signal's default action).
void install_crash_hook();

// Writes the report for a failure the program cannot carry on from; the caller then aborts.
void report_fatal(std::string_view message,
                  std::source_location where = std::source_location::current());

// Ends the process the way a failed start does: the report, the message on standard error,
// then abort().
[[noreturn]] void fail_fatal(std::string_view message,
                             std::source_location where = std::source_location::current());

}  // namespace varmello::shell
