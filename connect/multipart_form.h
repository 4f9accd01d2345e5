#pragma once
// multipart/form-data bodies for outgoing requests. Each body gets its own random boundary,
// drawn again while it occurs anywhere in the parts, so that no value (a message text, an
// attached file) can close a part and open a field of its own. Field and file names are
// written as quoted strings with the escaping of the HTML form encoding ("%22" for a quote,
// "%5C" for a backslash); a name holding CR, LF or NUL is refused.

#include <functional>
#include <optional>
#include <span>
#include <string>

#include "base/result.h"

namespace varmello::connect {

struct FormPart {
  std::string name;
  std::string value;
  // A file field: its file name and content type.
  std::optional<std::string> file_name;
  std::string content_type;
};

struct MultipartForm {
  std::string boundary;
  std::string body;

  // "multipart/form-data; boundary=..."
  std::string content_type() const;
};

// A fresh boundary: a fixed prefix and 32 random hexadecimal digits.
std::string random_form_boundary();

// The body of `parts` in order. `make_boundary` is asked again while its answer occurs in a
// name or value (tests pass their own; at most 8 tries, then an internal error).
base::Result<MultipartForm> build_multipart_form(
    std::span<const FormPart> parts,
    const std::function<std::string()>& make_boundary = random_form_boundary);

}  // namespace varmello::connect
