#pragma once
// The JSON record codec in one include: declare records with json_describe.h's macros, then
// read and write them with these functions.

#include <expected>
#include <string>
#include <string_view>

#include "base/json_codec.h"
#include "base/json_describe.h"
#include "base/json_failure.h"
#include "base/json_reader.h"
#include "base/json_value.h"
#include "base/json_writer.h"
#include "base/result.h"

namespace varmello::base::json {

// Compact text: every key in declaration order.
template <class T>
std::string to_json(const T& value) {
  std::string out;
  Writer writer(out, Style::compact);
  write_value(writer, value);
  return out;
}

// Pretty text with two-space indentation, as state files are written.
template <class T>
std::string to_json_pretty(const T& value) {
  std::string out;
  Writer writer(out, Style::pretty);
  write_value(writer, value);
  return out;
}

// Reads a whole JSON text as T; the failure keeps its kind, position and key path.
template <class T>
std::expected<T, ReadFailure> read_json(std::string_view text) {
  T value{};
  if (auto failure = read_json_into(text, value)) return std::unexpected(std::move(*failure));
  return value;
}

// Reads one of the service's own files: a failure is "text at line L column C", no key path.
template <class T>
Result<T> from_json(std::string_view text) {
  auto result = read_json<T>(text);
  if (!result) return Error::invalid(result.error().message_without_path());
  return std::move(*result);
}

}  // namespace varmello::base::json
