#pragma once
// The error value every library function returns through Result<T>.

#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

namespace varmello::base {

enum class ErrorKind {
  not_found,
  invalid_input,
  conflict,
  permission,
  io,
  internal,
};

std::string_view error_kind_name(ErrorKind kind);

class Error {
 public:
  Error(ErrorKind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  static Error not_found(std::string message) { return {ErrorKind::not_found, std::move(message)}; }
  static Error invalid(std::string message) { return {ErrorKind::invalid_input, std::move(message)}; }
  static Error conflict(std::string message) { return {ErrorKind::conflict, std::move(message)}; }
  static Error permission(std::string message) { return {ErrorKind::permission, std::move(message)}; }
  static Error io(std::string message) { return {ErrorKind::io, std::move(message)}; }
  static Error internal(std::string message) { return {ErrorKind::internal, std::move(message)}; }

  ErrorKind kind() const { return kind_; }
  // The human-readable message, without the cause.
  const std::string& message() const { return message_; }
  // The error that caused this one (a system call's failure, a library's exception), if any.
  const Error* cause() const { return cause_.get(); }

  // Attaches `cause`; returns *this so that it reads as `Error::io(...).with_cause(e)`.
  Error&& with_cause(Error cause) &&;
  Error& with_cause(Error cause) &;

  // The message followed by every cause: "message: cause: cause of cause".
  std::string to_string() const;

  friend bool operator==(const Error& a, const Error& b) {
    return a.kind_ == b.kind_ && a.message_ == b.message_;
  }

 private:
  ErrorKind kind_;
  std::string message_;
  std::shared_ptr<const Error> cause_;
};

// Lets GoogleTest and logging print an Error.
std::ostream& operator<<(std::ostream& out, const Error& error);

}  // namespace varmello::base
