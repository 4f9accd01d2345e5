/*
 * Writes a short text report when the process dies from a fatal signal, from std::terminate or
 * through fail_fatal, or when report_fatal is called. install_crash_hook has to run first: it
 * works out the file paths, and until they are known write_report_signal_safe returns without
 * writing. Each route sets already_reported before it writes, so the SIGABRT from a following
 * std::abort does not replace the first report. The text goes to a temporary file that is renamed
 * over the target once complete.
 */
#include "shell/crash_report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <vector>

namespace varmello::shell {

namespace {

constexpr std::array<int, 5> kFatalSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Worked out at install time, read by the signal handler. Up to this many folders are made.
constexpr std::size_t kMaxFolders = 64;
struct Paths {
  bool known = false;
  std::vector<std::string> folders;  // every folder from the outermost missing one inwards
  std::string temporary;             // "last_crash.log.tmp"
  std::string target;
};
Paths& paths() {
  static Paths instance;
  return instance;
}

volatile std::sig_atomic_t already_reported = 0;
std::terminate_handler previous_terminate = nullptr;

// Appends to a fixed buffer without allocating (usable in a signal handler).
struct Writer {
  // size stays below capacity: a 64-byte buffer holds at most 63 characters, and the rest is
  // dropped silently. No NUL is added, so readers must use size.
  char* data;
  std::size_t capacity;
  std::size_t size = 0;
  void text(std::string_view part) {
    for (char c : part) {
      if (size + 1 < capacity) data[size++] = c;
    }
  }
  void number(long long value) {
    char digits[24];
    std::size_t count = 0;
    // Negating in unsigned arithmetic also works for the smallest long long, whose positive
    // counterpart does not fit. The digits come out last first: -27 stores '7', '2' and is then
    // written as "-27".
    unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                             : static_cast<unsigned long long>(value);
    do {
      digits[count++] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0 && count < sizeof digits);
    if (value < 0) text("-");
    while (count > 0) text(std::string_view(&digits[--count], 1));
  }
};

void write_report_signal_safe(std::string_view location, std::string_view payload) {
  const Paths& known = paths();
  if (!known.known) return;
  // Outermost first, as mkdir makes one level at a time. The call simply fails for a folder that
  // exists, and one that could not be made shows up when open fails.
  for (const std::string& folder : known.folders) ::mkdir(folder.c_str(), 0777);
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  char buffer[4096];
  Writer writer{buffer, sizeof buffer};
  writer.text("timestamp_s=");
  writer.number(now.tv_sec < 0 ? 0 : static_cast<long long>(now.tv_sec));
  writer.text("\nos=linux/x86_64\nlocation=");
  writer.text(location);
  writer.text("\npayload=");
  writer.text(payload);
  writer.text("\n");
  // The temporary name is made anew: whatever sits there (a stale report, a link planted to
  // make this write land in another file) is removed, never written through.
  ::unlink(known.temporary.c_str());
  int fd =
      ::open(known.temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::size_t done = 0;
  while (done < writer.size) {
    ssize_t wrote = ::write(fd, buffer + done, writer.size - done);
    if (wrote <= 0) break;
    done += static_cast<std::size_t>(wrote);
  }
  ::fsync(fd);
  ::close(fd);
  // A failed or partial write leaves the previous report in place; only a complete one replaces
  // it.
  if (done == writer.size) ::rename(known.temporary.c_str(), known.target.c_str());
}

const char* signal_name(int signal) {
  switch (signal) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGFPE:
      return "SIGFPE";
    case SIGILL:
      return "SIGILL";
    case SIGABRT:
      return "SIGABRT";
    default:
      return "signal";
  }
}

// The signal stays blocked while its handler runs, so the one raised at the end arrives after the
// return and then ends the process.
void on_fatal_signal(int signal, siginfo_t* info, void*) {
  if (!already_reported) {
    already_reported = 1;
    // A signal has no source position: the location names the signal and its code.
    char location[64];
    Writer writer{location, sizeof location};
    // SIGSEGV with code 1 becomes "signal:11:1".
    writer.text("signal:");
    writer.number(signal);
    writer.text(":");
    writer.number(info ? info->si_code : 0);
    char payload[96];
    Writer message{payload, sizeof payload};
    message.text("fatal signal ");
    message.text(signal_name(signal));
    write_report_signal_safe(std::string_view(location, writer.size),
                             std::string_view(payload, message.size));
  }
  // The handler was installed with SA_RESETHAND: raising again takes the default action.
  ::raise(signal);
}

void on_terminate() {
  if (!already_reported) {
    already_reported = 1;
    std::string payload = "non-string panic payload";
    if (std::exception_ptr current = std::current_exception()) {
      // Rethrowing is how the exception's type is found. An unknown type, or a null char pointer,
      // keeps the default payload.
      try {
        std::rethrow_exception(current);
      } catch (const std::exception& error) {
        payload = error.what();
      } catch (const std::string& text) {
        payload = text;
      } catch (const char* text) {
        payload = text ? text : payload;
      } catch (...) {
      }
    } else {
      payload = "std::terminate called without an active exception";
    }
    write_report_signal_safe("std::terminate:0:0", payload);
  }
  if (previous_terminate) previous_terminate();
  std::abort();
}

void prepare_paths() {
  Paths& known = paths();
  auto base = crash_base_dir();
  if (!base) return;
  std::filesystem::path folder = *base / kCrashFolderName;
  std::vector<std::string> folders;
  // For /a/b/c this lists "/", "/a", "/a/b" and "/a/b/c", whether or not they exist. The root is
  // its own parent, so without the break it would be added until the limit; a relative path ends
  // with the empty one.
  for (std::filesystem::path walk = folder; !walk.empty() && folders.size() < kMaxFolders;
       walk = walk.parent_path()) {
    folders.insert(folders.begin(), walk.string());
    if (walk == walk.parent_path()) break;
  }
  known.folders = std::move(folders);
  known.target = (folder / kCrashFileName).string();
  known.temporary = known.target + ".tmp";
  known.known = true;
}

}  // namespace

std::optional<std::filesystem::path> crash_base_dir() {
  for (const char* name : base::kCrashBaseVariables) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return std::filesystem::path(value);
  }
  return std::nullopt;
}

// Has the same layout as write_report_signal_safe, which cannot build its text this way because
// std::string may allocate; a change to one format belongs in both.
std::string render_crash_report(long long timestamp_s, std::string_view location,
                                std::string_view payload) {
  std::string text = "timestamp_s=" + std::to_string(timestamp_s < 0 ? 0 : timestamp_s);
  text += "\nos=linux/x86_64\nlocation=";
  text += location;
  text += "\npayload=";
  text += payload;
  text += "\n";
  return text;
}

void install_crash_hook() {
  // A second run would get on_terminate back as the previous handler, and on_terminate would then
  // call itself without end.
  static bool installed = false;
  if (installed) return;
  installed = true;
  // Comes before the handlers are set, since building the paths allocates and the signal handler
  // must not.
  prepare_paths();
  previous_terminate = std::set_terminate(on_terminate);
  // The handler runs on its own stack so that a stack overflow can still be reported.
  static std::vector<char> alternate_stack(64 * 1024);
  stack_t stack{};
  stack.ss_sp = alternate_stack.data();
  stack.ss_size = alternate_stack.size();
  ::sigaltstack(&stack, nullptr);
  struct sigaction action {};
  action.sa_sigaction = on_fatal_signal;
  action.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int signal : kFatalSignals) ::sigaction(signal, &action, nullptr);
}

// Returns to the caller and leaves the flag set, so a crash later in the same process writes no
// report of its own.
void report_fatal(std::string_view message, std::source_location where) {
  if (already_reported) return;
  already_reported = 1;
  std::string location = std::string(where.file_name()) + ":" + std::to_string(where.line()) + ":" +
                         std::to_string(where.column());
  write_report_signal_safe(location, message);
}

void fail_fatal(std::string_view message, std::source_location where) {
  report_fatal(message, where);
  std::fprintf(stderr, "quendrial: %.*s\n", static_cast<int>(message.size()), message.data());
  std::abort();
}

}  // namespace varmello::shell
