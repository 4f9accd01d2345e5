#pragma once
// VfsUri: every file location of the program as a scheme and a path ("local:///home/u",
// "archive:///home/u/a.zip!/docs/readme.txt"). Pure values: parsing, formatting and the
// conversion back to a file-system path do no input or output.

#include <expected>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace varmello::core {

// The nine schemes, in their fixed order. There is no custom scheme.
enum class VfsScheme { local, catalog, peer, sftp, ftp, gdrive, onedrive, s3, archive };

// The failure of every location operation.
class UriError {
 public:
  enum class Kind { Empty, UnsupportedScheme, InvalidArchive, NulByte, RelativeLocal };

  static UriError empty() { return UriError(Kind::Empty, {}); }
  // `word`: the scheme word as matched, trimmed and lower-cased.
  static UriError unsupported_scheme(std::string word) {
    return UriError(Kind::UnsupportedScheme, std::move(word));
  }
  // `canonical`: the canonical text of the location that was given.
  static UriError invalid_archive(std::string canonical) {
    return UriError(Kind::InvalidArchive, std::move(canonical));
  }
  // No file name can hold a NUL byte, and a system call would end the name there.
  static UriError nul_byte() { return UriError(Kind::NulByte, {}); }
  // A local location whose path is not absolute would be read and written against whatever
  // folder the service runs in. `canonical`: the canonical text of the location given.
  static UriError relative_local(std::string canonical) {
    return UriError(Kind::RelativeLocal, std::move(canonical));
  }

  Kind kind() const { return kind_; }
  // The scheme word or the location text; empty for Kind::Empty and Kind::NulByte.
  const std::string& text() const { return text_; }

  // "Empty VFS URI", "Unsupported VFS scheme: ftps", "Invalid archive URI (...): local:///a",
  // "A helyi hely csak abszolút útvonal lehet (Invalid local URI, ...): local://../x".
  std::string message() const;
  // The kind, with its text as single field: `UnsupportedScheme("ftps")`, `Empty`.
  std::string debug_string() const;
  // As an Error of kind invalid_input carrying message().
  base::Error to_error() const;

  friend bool operator==(const UriError&, const UriError&) = default;

 private:
  UriError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

std::ostream& operator<<(std::ostream& out, const UriError& error);

// The scheme's lower-case name ("local", "s3", ...).
std::string_view vfs_scheme_name(VfsScheme scheme);

// A scheme word, trimmed of Unicode white space and ASCII-lower-cased, matched exactly against
// the nine names.
[[nodiscard]] std::expected<VfsScheme, UriError> parse_vfs_scheme(std::string_view word);

// The file-system path of a location's path text. "/C:/x" and "C:" keep resolving to the
// drive forms "C:/x" and "C:/" when a location was written on another operating system; every
// other text is the path unchanged.
std::filesystem::path local_string_to_path(std::string_view text);

// An archive location split into the archive file and the member path inside it.
struct ArchiveParts {
  std::filesystem::path archive_path;
  std::string inner_path;  // no leading or trailing "/"; empty for the archive's root
};

class VfsUri {
 public:
  // Location text: trimmed; text without "://" is a local path; the path is everything after
  // the first "://" with backslashes turned into "/". A text holding a NUL byte is refused, and
  // so is a local location whose file-system path (as_local_path) is not absolute: "x",
  // "local://../../x", "..\\x", "local://C:/x" (a drive form names no absolute path here).
  [[nodiscard]] static std::expected<VfsUri, UriError> parse(std::string_view text);
  // The local location of a file-system path (lossy UTF-8, backslashes turned into "/").
  static VfsUri local(const std::filesystem::path& path);
  // The location of member `inner_path` of the archive file `archive_path`, or of the
  // archive's root when the inner path is empty or only slashes.
  static VfsUri archive(const std::filesystem::path& archive_path, std::string_view inner_path);

  VfsScheme scheme() const { return scheme_; }
  const std::string& path() const { return path_; }
  // Scheme name, "://" and path: the text records carry.
  const std::string& canonical() const { return canonical_; }

  // The file-system path of a local location; nothing for every other scheme.
  std::optional<std::filesystem::path> as_local_path() const;
  // The archive file and the inner path of an archive location.
  [[nodiscard]] std::expected<ArchiveParts, UriError> parse_archive_parts() const;

  friend bool operator==(const VfsUri&, const VfsUri&) = default;

 private:
  VfsUri(VfsScheme scheme, std::string path);

  VfsScheme scheme_;
  std::string path_;
  std::string canonical_;
};

std::ostream& operator<<(std::ostream& out, const VfsUri& uri);

}  // namespace varmello::core
