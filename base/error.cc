/*
 * Chains errors to their causes and renders them as text. Attaching a cause moves it, with its own
 * causes, to a shared immutable object, and printing walks that chain from the outermost error
 * inwards.
 */
#include "base/error.h"

#include <ostream>

namespace varmello::base {

std::string_view error_kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::not_found: return "not_found";
    case ErrorKind::invalid_input: return "invalid_input";
    case ErrorKind::conflict: return "conflict";
    case ErrorKind::permission: return "permission";
    case ErrorKind::io: return "io";
    case ErrorKind::internal: return "internal";
  }
  // Reached only when kind holds a value that is none of the enumerators.
  return "internal";
}

Error&& Error::with_cause(Error cause) && {
  cause_ = std::make_shared<const Error>(std::move(cause));
  // This refers to the same object, so a caller must move it into a value before the temporary
  // ends.
  return std::move(*this);
}

Error& Error::with_cause(Error cause) & {
  cause_ = std::make_shared<const Error>(std::move(cause));
  return *this;
}

std::string Error::to_string() const {
  std::string text = message_;
  for (const Error* cause = cause_.get(); cause != nullptr; cause = cause->cause_.get()) {
    text += ": ";
    text += cause->message_;
  }
  return text;
}

std::ostream& operator<<(std::ostream& out, const Error& error) {
  // Only the outermost kind is printed, as in "Error(io: write a: disk full)".
  return out << "Error(" << error_kind_name(error.kind()) << ": " << error.to_string() << ")";
}

}  // namespace varmello::base
