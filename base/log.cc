/*
 * Formats events as single lines of text and hands them to a spdlog logger that can be replaced
 * while other threads log. log() first compares the level with an atomic mirror, then takes its
 * own reference to the current logger, builds the line with format_log_line and passes it on.
 * setup_logging and set_log_level change both the logger and the mirror, and the two must stay in
 * step.
 */
#include "base/log.h"

#include <spdlog/logger.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <charconv>
#include <memory>
#include <mutex>
#include <vector>

namespace varmello::base {
namespace {

// Local time with milliseconds and UTC offset, then the level's name and the line.
constexpr const char* kPattern = "%Y-%m-%dT%H:%M:%S.%e%z %l %v";

spdlog::level::level_enum spdlog_level(LogLevel level) {
  switch (level) {
    case LogLevel::debug:
      return spdlog::level::debug;
    case LogLevel::info:
      return spdlog::level::info;
    case LogLevel::warn:
      return spdlog::level::warn;
    case LogLevel::error:
      return spdlog::level::err;
  }
  return spdlog::level::info;
}

std::shared_ptr<spdlog::logger> make_logger(std::vector<spdlog::sink_ptr> sinks, LogLevel level) {
  auto logger = std::make_shared<spdlog::logger>("quendrial", sinks.begin(), sinks.end());
  logger->set_pattern(kPattern);
  logger->set_level(spdlog_level(level));
  // Warnings and errors reach the file at once; lower levels may wait in its buffer until
  // flush_log or a later flush.
  logger->flush_on(spdlog::level::warn);
  return logger;
}

// The current logger's level, mirrored so that the check made on every request of every thread
// is a plain atomic read: loading the logger itself takes the shared pointer's lock and bumps
// its count, one cache line that all the service's threads would fight over.
std::atomic<int>& enabled_level() {
  static std::atomic<int> level{static_cast<int>(spdlog::level::info)};
  return level;
}

// Atomic so that setup_logging can swap the logger at any time: a thread that has loaded the old
// one keeps it alive until its line is written.
std::atomic<std::shared_ptr<spdlog::logger>>& current_logger() {
  static std::atomic<std::shared_ptr<spdlog::logger>> logger{
      make_logger({std::make_shared<spdlog::sinks::stderr_sink_mt>()}, LogLevel::info)};
  return logger;
}

bool needs_quotes(std::string_view value) {
  // An empty value is written as key="" and not as a bare key= with nothing after it.
  if (value.empty()) return true;
  // The bytes are taken as unsigned: where char is signed, UTF-8 bytes would be negative, fall
  // under the space and force quotes on all non-ASCII text.
  for (unsigned char c : value) {
    if (c <= ' ' || c == '"' || c == '=' || c == '\\' || c == 0x7f) return true;
  }
  return false;
}

constexpr char kHex[] = "0123456789abcdef";

// Writes two hex digits, high half first: byte 0x1b gives 1 and b, so \x1b.
void append_hex_escape(std::string& line, unsigned char c) {
  line += "\\x";
  line += kHex[c >> 4];
  line += kHex[c & 0x0f];
}

// A message is written as it stands but for its control characters (tab aside), which become
// escapes: a line break in outside text built into a message would otherwise start a forged
// event of its own.
void append_message(std::string& line, std::string_view message) {
  for (unsigned char c : message) {
    if (c == '\n') {
      line += "\\n";
    } else if (c == '\r') {
      line += "\\r";
    } else if ((c < 0x20 && c != '\t') || c == 0x7f) {
      append_hex_escape(line, c);
    } else {
      line += static_cast<char>(c);
    }
  }
}

void append_quoted(std::string& line, std::string_view value) {
  line += '"';
  for (unsigned char c : value) {
    switch (c) {
      case '"':
        line += "\\\"";
        break;
      case '\\':
        line += "\\\\";
        break;
      case '\n':
        line += "\\n";
        break;
      case '\r':
        line += "\\r";
        break;
      case '\t':
        line += "\\t";
        break;
      default:
        // The control characters without a short escape of their own end up here; bytes from 0x80
        // up pass unchanged, which keeps UTF-8 readable.
        if (c < 0x20 || c == 0x7f) {
          append_hex_escape(line, c);
        } else {
          line += static_cast<char>(c);
        }
    }
  }
  line += '"';
}

}  // namespace

LogField::LogField(std::string_view key, const std::filesystem::path& value)
    : key(key), value(value.native()) {}

LogField::LogField(std::string_view key, double value) : key(key) {
  char buffer[64];
  auto [end, status] = std::to_chars(buffer, buffer + sizeof buffer, value);
  // to_chars gives the shortest text that reads back as the same number, so 0.25 stays 0.25. On
  // failure the value is empty.
  this->value.assign(buffer, status == std::errc() ? end : buffer);
}

// The message "saved" with path "a b" and n 3 becomes: saved path="a b" n=3. Keys are written as
// they are, so they must hold no spaces, "=" or control characters.
std::string format_log_line(std::string_view message, LogFields fields) {
  std::string line;
  append_message(line, message);
  for (const LogField& field : fields) {
    line += ' ';
    line += field.key;
    line += '=';
    if (needs_quotes(field.value)) {
      append_quoted(line, field.value);
    } else {
      line += field.value;
    }
  }
  return line;
}

Result<void> setup_logging(const LogOptions& options) {
  std::vector<spdlog::sink_ptr> sinks;
  if (options.to_stderr) sinks.push_back(std::make_shared<spdlog::sinks::stderr_sink_mt>());
  // Kept until the end and not returned at once, so that a log file that cannot be opened does not
  // cost the other sink and the new level.
  std::optional<Error> file_error;
  if (options.file) {
    // spdlog reports a file it cannot open by throwing; this turns the exception into the Error
    // the caller expects.
    try {
      sinks.push_back(std::make_shared<spdlog::sinks::basic_file_sink_mt>(options.file->native()));
    } catch (const std::exception& exception) {
      file_error = Error::io("open log file " + options.file->native())
                       .with_cause(Error::io(exception.what()));
    }
  }
  current_logger().store(make_logger(std::move(sinks), options.level));
  enabled_level().store(static_cast<int>(spdlog_level(options.level)));
  if (file_error) return std::move(*file_error);
  return ok();
}

void set_log_level(LogLevel level) {
  current_logger().load()->set_level(spdlog_level(level));
  // Without this the mirror would keep the old level, and log() would go on dropping debug events
  // after a change to debug.
  enabled_level().store(static_cast<int>(spdlog_level(level)));
}

bool log_enabled(LogLevel level) {
  // spdlog numbers its levels by rising severity, so a plain comparison works. Relaxed order is
  // enough because no other data is read on the strength of this number.
  return static_cast<int>(spdlog_level(level)) >= enabled_level().load(std::memory_order_relaxed);
}

void flush_log() { current_logger().load()->flush(); }

void log(LogLevel level, std::string_view message, LogFields fields) {
  if (!log_enabled(level)) return;
  auto logger = current_logger().load();
  auto spdlog_value = spdlog_level(level);
  // The logger and the mirror are set one after the other, so for a moment they can differ; the
  // logger's own level has the last word.
  if (!logger->should_log(spdlog_value)) return;
  std::string line = format_log_line(message, fields);
  // Passed as finished text and not as a format string, so braces in a message are written as they
  // are.
  logger->log(spdlog_value, spdlog::string_view_t(line.data(), line.size()));
}

}  // namespace varmello::base
