#include "connect/multipart_form.h"

#include "auth/http_header_check.h"
#include "base/encoding.h"
#include "crypto/random.h"

namespace varmello::connect {
namespace {

constexpr std::string_view kBoundaryPrefix = "----QuendrialFormBoundary";
constexpr int kBoundaryTries = 8;

// A quoted-string parameter value: the quote and the backslash percent-encoded, as browsers
// encode form field and file names, so that no receiver reads the name as ending early.
std::string quoted_parameter(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') {
      out += "%22";
    } else if (c == '\\') {
      out += "%5C";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

bool occurs_in(std::span<const FormPart> parts, std::string_view boundary) {
  for (const FormPart& part : parts) {
    if (part.name.find(boundary) != std::string::npos ||
        part.value.find(boundary) != std::string::npos ||
        (part.file_name && part.file_name->find(boundary) != std::string::npos) ||
        part.content_type.find(boundary) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// The characters RFC 2046 allows in a boundary, without the blank (so it needs no quotes).
bool is_usable_boundary(std::string_view boundary) {
  if (boundary.empty() || boundary.size() > 70) return false;
  for (char c : boundary) {
    bool allowed = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                   std::string_view("'()+_,-./:=?").find(c) != std::string_view::npos;
    if (!allowed) return false;
  }
  return true;
}

}  // namespace

std::string MultipartForm::content_type() const {
  return "multipart/form-data; boundary=" + boundary;
}

std::string random_form_boundary() {
  return std::string(kBoundaryPrefix) + base::hex_encode(crypto::random_array<16>());
}

base::Result<MultipartForm> build_multipart_form(
    std::span<const FormPart> parts, const std::function<std::string()>& make_boundary) {
  std::size_t size = 0;
  for (const FormPart& part : parts) {
    if (part.name.empty() || auth::holds_line_break_or_nul(part.name)) {
      return base::Error::invalid("Érvénytelen űrlapmező név: " + part.name);
    }
    if (part.file_name && auth::holds_line_break_or_nul(*part.file_name)) {
      return base::Error::invalid("A fájlnév nem tartalmazhat sortörést: " + *part.file_name);
    }
    if (auth::holds_line_break_or_nul(part.content_type)) {
      return base::Error::invalid("Érvénytelen tartalomtípus: " + part.content_type);
    }
    size += part.value.size() + part.name.size() + 160;
  }
  MultipartForm form;
  for (int attempt = 0;; ++attempt) {
    if (attempt == kBoundaryTries) {
      return base::Error::internal("no multipart boundary found that the parts do not hold");
    }
    form.boundary = make_boundary();
    if (is_usable_boundary(form.boundary) && !occurs_in(parts, form.boundary)) break;
  }
  form.body.reserve(size + form.boundary.size() * (parts.size() + 1));
  for (const FormPart& part : parts) {
    form.body.append("--").append(form.boundary).append("\r\n");
    form.body.append("Content-Disposition: form-data; name=").append(quoted_parameter(part.name));
    if (part.file_name) form.body.append("; filename=").append(quoted_parameter(*part.file_name));
    form.body.append("\r\n");
    if (!part.content_type.empty()) {
      form.body.append("Content-Type: ").append(part.content_type).append("\r\n");
    }
    form.body.append("\r\n").append(part.value).append("\r\n");
  }
  form.body.append("--").append(form.boundary).append("--\r\n");
  return form;
}

}  // namespace varmello::connect
