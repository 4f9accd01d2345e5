#include "core/vfs_uri.h"

#include <algorithm>
#include <array>
#include <ostream>

#include "base/text.h"

namespace varmello::core {
namespace {

constexpr std::array<std::pair<VfsScheme, std::string_view>, 9> kSchemes = {{
    {VfsScheme::local, "local"},
    {VfsScheme::catalog, "catalog"},
    {VfsScheme::peer, "peer"},
    {VfsScheme::sftp, "sftp"},
    {VfsScheme::ftp, "ftp"},
    {VfsScheme::gdrive, "gdrive"},
    {VfsScheme::onedrive, "onedrive"},
    {VfsScheme::s3, "s3"},
    {VfsScheme::archive, "archive"},
}};

std::string slashes_forward(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The refusal of a local location that names no absolute path, followed by its canonical text.
constexpr std::string_view kRelativeLocalMessage =
    "A helyi hely csak abszolút útvonal lehet (Invalid local URI, expected "
    "local:///<absolute path>): ";

// A local location must name an absolute path: a relative one would be resolved against the
// service's working folder, whatever that is ("local://../../x" writes beside it).
std::expected<VfsUri, UriError> absolute_local(VfsUri uri) {
  if (uri.scheme() == VfsScheme::local && !uri.as_local_path()->is_absolute()) {
    return std::unexpected(UriError::relative_local(uri.canonical()));
  }
  return uri;
}

}  // namespace

std::string UriError::message() const {
  switch (kind_) {
    case Kind::Empty:
      return "Empty VFS URI";
    case Kind::UnsupportedScheme:
      return "Unsupported VFS scheme: " + text_;
    case Kind::InvalidArchive:
      return "Invalid archive URI (expected archive://<path>!/<inner>): " + text_;
    case Kind::NulByte:
      return "VFS URI contains a NUL byte";
    case Kind::RelativeLocal:
      return std::string(kRelativeLocalMessage) + text_;
  }
  return {};
}

std::string UriError::debug_string() const {
  switch (kind_) {
    case Kind::Empty:
      return "Empty";
    case Kind::UnsupportedScheme:
      return "UnsupportedScheme(\"" + text_ + "\")";
    case Kind::InvalidArchive:
      return "InvalidArchive(\"" + text_ + "\")";
    case Kind::NulByte:
      return "NulByte";
    case Kind::RelativeLocal:
      return "RelativeLocal(\"" + text_ + "\")";
  }
  return {};
}

base::Error UriError::to_error() const { return base::Error::invalid(message()); }

std::ostream& operator<<(std::ostream& out, const UriError& error) {
  return out << error.debug_string();
}

std::string_view vfs_scheme_name(VfsScheme scheme) {
  for (const auto& [candidate, name] : kSchemes) {
    if (candidate == scheme) return name;
  }
  return {};
}

std::expected<VfsScheme, UriError> parse_vfs_scheme(std::string_view word) {
  std::string normalised = base::ascii_lowercase(base::trim_white_space(word));
  for (const auto& [scheme, name] : kSchemes) {
    if (name == normalised) return scheme;
  }
  return std::unexpected(UriError::unsupported_scheme(std::move(normalised)));
}

std::filesystem::path local_string_to_path(std::string_view text) {
  if (text.size() >= 3 && text[0] == '/' && text[2] == ':' && is_ascii_letter(text[1])) {
    text.remove_prefix(1);
  }
  if (text.size() == 2 && is_ascii_letter(text[0]) && text[1] == ':') {
    return std::filesystem::path(std::string(text) + "/");
  }
  return std::filesystem::path(std::string(text));
}

VfsUri::VfsUri(VfsScheme scheme, std::string path) : scheme_(scheme), path_(std::move(path)) {
  canonical_ = std::string(vfs_scheme_name(scheme_)) + "://" + path_;
}

std::expected<VfsUri, UriError> VfsUri::parse(std::string_view text) {
  std::string_view trimmed = base::trim_white_space(text);
  if (trimmed.empty()) return std::unexpected(UriError::empty());
  if (trimmed.find('\0') != std::string_view::npos) return std::unexpected(UriError::nul_byte());
  std::size_t separator = trimmed.find("://");
  if (separator == std::string_view::npos) {
    return absolute_local(local(std::filesystem::path(std::string(trimmed))));
  }
  auto scheme = parse_vfs_scheme(trimmed.substr(0, separator));
  if (!scheme) return std::unexpected(std::move(scheme).error());
  return absolute_local(
      VfsUri(*scheme, slashes_forward(std::string(trimmed.substr(separator + 3)))));
}

VfsUri VfsUri::local(const std::filesystem::path& path) {
  return VfsUri(VfsScheme::local, slashes_forward(base::path_to_text(path)));
}

VfsUri VfsUri::archive(const std::filesystem::path& archive_path, std::string_view inner_path) {
  std::string archive_text = slashes_forward(base::path_to_text(archive_path));
  std::string inner = slashes_forward(std::string(inner_path));
  inner.erase(0, inner.find_first_not_of('/'));
  return VfsUri(VfsScheme::archive, archive_text + "!/" + inner);
}

std::optional<std::filesystem::path> VfsUri::as_local_path() const {
  if (scheme_ != VfsScheme::local) return std::nullopt;
  return local_string_to_path(path_);
}

std::expected<ArchiveParts, UriError> VfsUri::parse_archive_parts() const {
  if (scheme_ != VfsScheme::archive) return std::unexpected(UriError::invalid_archive(canonical_));
  std::string_view path = path_;
  std::string_view archive_part = path;
  std::string_view inner_part;
  if (std::size_t split = path.find("!/"); split != std::string_view::npos) {
    archive_part = path.substr(0, split);
    inner_part = path.substr(split + 2);
  }
  if (base::trim_white_space(archive_part).empty()) {
    return std::unexpected(UriError::invalid_archive(canonical_));
  }
  std::size_t first = inner_part.find_first_not_of('/');
  if (first == std::string_view::npos) {
    inner_part = {};
  } else {
    inner_part = inner_part.substr(first, inner_part.find_last_not_of('/') - first + 1);
  }
  return ArchiveParts{local_string_to_path(archive_part), std::string(inner_part)};
}

std::ostream& operator<<(std::ostream& out, const VfsUri& uri) { return out << uri.canonical(); }

}  // namespace varmello::core
