#pragma once
// Structured logging: a message followed by key=value fields, one line per event:
//   log_info("transfer finished", {{"job", job_id}, {"bytes", 1024}});
// writes "transfer finished job=tr_1f... bytes=1024". A value with spaces, quotes, "=" or
// control characters is quoted with backslash escapes, and control characters in the message
// are escaped too, so one event stays one line.
//
// Never pass secrets (passwords, keys, tokens, recovery phrases, decrypted content) as a message
// or field: keeping them out of the log is the caller's duty.
//
// spdlog stays inside log.cc.

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace varmello::base {

enum class LogLevel { debug, info, warn, error };

// One key=value pair. Texts, numbers, booleans and paths convert implicitly.
struct LogField {
  LogField(std::string_view key, std::string_view value) : key(key), value(value) {}
  LogField(std::string_view key, const char* value) : key(key), value(value) {}
  LogField(std::string_view key, const std::string& value) : key(key), value(value) {}
  LogField(std::string_view key, const std::filesystem::path& value);
  LogField(std::string_view key, bool value) : key(key), value(value ? "true" : "false") {}
  template <std::integral Integer>
  requires(!std::same_as<Integer, bool> && !std::same_as<Integer, char>)
      LogField(std::string_view key, Integer value)
      : key(key), value(std::to_string(value)) {}
  LogField(std::string_view key, double value);
  // An Error logs as its full text with causes.
  LogField(std::string_view key, const Error& value) : key(key), value(value.to_string()) {}

  std::string_view key;
  std::string value;
};

using LogFields = std::initializer_list<LogField>;

struct LogOptions {
  LogLevel level = LogLevel::info;
  bool to_stderr = true;
  // Also append to this file (created with its parent folder when missing).
  std::optional<std::filesystem::path> file;
};

// Replaces the sinks and the level. Without a call, events at info and above go to stderr.
// Fails when the log file cannot be opened (the stderr sink is then still set up).
Result<void> setup_logging(const LogOptions& options);

void set_log_level(LogLevel level);
bool log_enabled(LogLevel level);

// Writes buffered lines to the sinks (the file sink buffers).
void flush_log();

void log(LogLevel level, std::string_view message, LogFields fields = {});
inline void log_debug(std::string_view message, LogFields fields = {}) {
  log(LogLevel::debug, message, fields);
}
inline void log_info(std::string_view message, LogFields fields = {}) {
  log(LogLevel::info, message, fields);
}
inline void log_warn(std::string_view message, LogFields fields = {}) {
  log(LogLevel::warn, message, fields);
}
inline void log_error(std::string_view message, LogFields fields = {}) {
  log(LogLevel::error, message, fields);
}

// The text of one event as the sinks receive it (after the time stamp and level).
std::string format_log_line(std::string_view message, LogFields fields);

}  // namespace varmello::base
