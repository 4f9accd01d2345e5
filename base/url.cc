/*
 * Turns URL text into a Url whose parts are already normalised, and writes such a Url back as
 * text. parse_url trims and screens the raw text, lets Boost.URL split it, then fills the fields
 * itself: the table of special schemes decides host case, dropped ports and the empty path, while
 * local helpers resolve dot segments and rewrite escapes. text() joins the stored fields without
 * further checks, so its output relies on what parse_url let in.
 */
#include "base/url.h"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include <array>
#include <charconv>
#include <string>
#include <vector>

#include "base/encoding.h"
#include "base/text.h"

namespace varmello::base {

namespace {

struct SpecialScheme {
  std::string_view name;
  std::optional<std::uint16_t> default_port;
};

// "file" has no default port, so a port written on it is kept, and it is the one entry that
// parse_url lets have an empty host.
constexpr std::array<SpecialScheme, 6> kSpecialSchemes{{
    {"http", 80},
    {"https", 443},
    {"ws", 80},
    {"wss", 443},
    {"ftp", 21},
    {"file", std::nullopt},
}};

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// "." and "%2e" in any case; ".." and its escaped spellings.
bool is_single_dot(std::string_view segment) {
  const std::string lower = ascii_lowercase(segment);
  return lower == "." || lower == "%2e";
}
// Tested on the segment as received, before its escapes are rewritten, so the mixed spellings have
// to be listed too.
bool is_double_dot(std::string_view segment) {
  const std::string lower = ascii_lowercase(segment);
  return lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

// Escapes of unreserved characters written as the characters, the others' hexadecimal digits in
// upper case. Escapes of reserved characters stay escapes: "%2F" is a character of its segment,
// not a separator.
std::string normalized_escapes(std::string_view segment) {
  std::string out;
  out.reserve(segment.size());
  for (std::size_t at = 0; at < segment.size(); ++at) {
    // A "%" without two hexadecimal digits after it gives none here and is copied as it stands.
    if (const std::optional<unsigned char> byte = percent_escape_at(segment, at)) {
      if (is_unreserved(*byte)) {
        out += static_cast<char>(*byte);
      } else {
        constexpr std::string_view kHex = "0123456789ABCDEF";
        out += '%';
        out += kHex[*byte >> 4];
        out += kHex[*byte & 0xF];
      }
      // Skips the two digits; the loop's own step passes the "%". Output is not read again, so
      // "%2541" stays "%2541" and never turns into "A".
      at += 2;
      continue;
    }
    out += segment[at];
  }
  return out;
}

// The path as written with its "." and ".." segments resolved. Segments are split at the "/"
// characters only, so no escape in a segment can take it out of its place.
std::string resolved_path(std::string_view path) {
  const bool absolute = path.starts_with('/');
  const std::vector<std::string_view> segments = split(absolute ? path.substr(1) : path, '/');
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const bool last = i + 1 == segments.size();
    if (is_single_dot(segments[i]) || is_double_dot(segments[i])) {
      // With nothing left to remove, ".." is dropped, so a path cannot climb above its root:
      // "/../a" becomes "/a".
      if (is_double_dot(segments[i]) && !kept.empty()) kept.pop_back();
      if (last) kept.emplace_back();  // "/a/b/.." is "/a/": the folder, not its last file
      continue;
    }
    // Rewriting "%2e" to "." here cannot create a new dot segment, because each escaped spelling
    // was caught above.
    kept.push_back(normalized_escapes(segments[i]));
  }
  std::string out = absolute ? "/" : "";
  // The separator depends on the index, not on `out` being empty, so empty segments survive:
  // "/a//b" keeps both slashes.
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += '/';
    out += kept[i];
  }
  return out;
}

// Compares exactly, so `scheme` must already be in lower case. The result points into the constant
// table and stays valid.
const SpecialScheme* special_scheme(std::string_view scheme) {
  for (const auto& special : kSpecialSchemes) {
    if (special.name == scheme) return &special;
  }
  return nullptr;
}

// Browsers drop leading and trailing C0 controls and spaces before parsing.
std::string_view strip_c0_and_space(std::string_view text) {
  // Without the cast, a platform with signed char would see bytes from 0x80 up as negative and
  // strip UTF-8 text as well.
  auto is_strippable = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!text.empty() && is_strippable(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_strippable(text.back())) text.remove_suffix(1);
  return text;
}

// Whether the authority after "scheme://" holds an IPv6 literal with a zone identifier: a "%"
// (written "%25" by RFC 6874, or bare) inside its brackets.
bool has_zone_id_in_host(std::string_view text) {
  const std::size_t scheme_end = text.find("://");
  if (scheme_end == std::string_view::npos) return false;
  std::string_view authority = text.substr(scheme_end + 3);
  authority = authority.substr(0, authority.find_first_of("/?#\\"));
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  if (!authority.starts_with('[')) return false;
  const std::string_view literal = authority.substr(0, authority.find(']'));
  return literal.find('%') != std::string_view::npos;
}

bool is_form_unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' ||
         c == '-' || c == '.' || c == '_';
}

}  // namespace

// The view points into this Url's own host string, so it must not outlive the Url or a change to
// it.
std::string_view Url::host_name() const {
  std::string_view host = host_;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  return host;
}

std::optional<std::uint16_t> Url::port_or_default() const {
  if (port_) return port_;
  if (const auto* special = special_scheme(scheme_)) return special->default_port;
  return std::nullopt;
}

void Url::append_query_pair(std::string_view key, std::string_view value) {
  std::string pair = form_urlencode(key) + "=" + form_urlencode(value);
  // A URL ending in a bare "?" has a query that is present but empty; the pair then replaces it,
  // which avoids a leading "&".
  if (query_ && !query_->empty()) {
    *query_ += "&" + pair;
  } else {
    query_ = std::move(pair);
  }
}

std::vector<std::pair<std::string, std::string>> Url::query_pairs() const {
  std::vector<std::pair<std::string, std::string>> pairs;
  if (!query_) return pairs;
  // Splitting comes before decoding, so an escaped "%26" or "%3D" stays inside its key or value.
  for (std::string_view piece : split(*query_, '&')) {
    if (piece.empty()) continue;
    auto equals = piece.find('=');
    // Only the first "=" separates: "a=b=c" gives "a" and "b=c". Without any "=", the whole piece
    // is the key and the value is empty.
    std::string_view key = piece.substr(0, equals);
    std::string_view value = equals == std::string_view::npos ? "" : piece.substr(equals + 1);
    pairs.emplace_back(lossy_utf8(percent_decode(key, PlusSign::blank)),
                       lossy_utf8(percent_decode(value, PlusSign::blank)));
  }
  return pairs;
}

std::string Url::text() const {
  std::string out = scheme_ + ":";
  if (has_authority_) {
    out += "//";
    if (!userinfo_.empty()) out += userinfo_ + "@";
    out += host_;
    if (port_) out += ":" + std::to_string(*port_);
  }
  out += path_;
  if (query_) out += "?" + *query_;
  if (fragment_) out += "#" + *fragment_;
  return out;
}

Result<Url> parse_url(std::string_view text) {
  text = strip_c0_and_space(text);
  // Comes before the general parse so that the caller gets this specific reason instead of a
  // syntax error.
  if (has_zone_id_in_host(text)) return Error::invalid(std::string(kZoneIdInUrlHost));
  auto parsed = boost::urls::parse_uri_reference(text);
  if (!parsed) return Error::invalid("invalid URL syntax");
  if (!parsed->has_scheme()) return Error::invalid("relative URL without a base");

  // After an authority the path starts with "/" (or is empty). The URL parser lets a path
  // follow straight after the port ("http://host:.evil.example/x" reads as host "host", port
  // none, path ".evil.example/x"), which would write back as another host: those characters
  // are part of the port, and a port is digits only.
  const std::string_view raw_path = parsed->encoded_path();
  if (parsed->has_authority() && !raw_path.empty() && raw_path.front() != '/') {
    return Error::invalid(parsed->has_port() ? "invalid port number" : "invalid URL syntax");
  }

  // Not the library's normalize_path: it decodes "%2F" and then resolves ".." across it, so a
  // value encoded into one segment ("a%2F..%2F..%2Fb") would climb out of it.
  const boost::urls::url normalized(*parsed);

  Url url;
  url.scheme_ = ascii_lowercase(normalized.scheme());
  const SpecialScheme* special = special_scheme(url.scheme_);
  url.has_authority_ = normalized.has_authority();
  if (url.has_authority_) {
    if (normalized.has_userinfo()) url.userinfo_ = std::string(normalized.encoded_userinfo());
    // Cuts the port and its colon off the end. For "localhost:" the port is empty but its colon
    // still counts, so one character goes and "localhost" remains.
    std::string host(normalized.encoded_host_and_port().substr(
        0, normalized.encoded_host_and_port().size() -
               (normalized.has_port() ? normalized.port().size() + 1 : 0)));
    if (special) host = ascii_lowercase(host);
    url.host_ = std::move(host);
    if (normalized.has_port() && !normalized.port().empty()) {
      std::string_view port_text = normalized.port();
      // Wider than 16 bits so that 65536 is seen as too large instead of wrapping to 0; longer
      // numbers make from_chars report an error.
      unsigned long port = 0;
      auto [end, error] =
          std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
      if (error != std::errc() || end != port_text.data() + port_text.size() || port > 65535) {
        return Error::invalid("invalid port number");
      }
      if (!special || special->default_port != static_cast<std::uint16_t>(port)) {
        url.port_ = static_cast<std::uint16_t>(port);
      }
    }
  }
  if (special && url.scheme_ != "file" && url.host_.empty()) return Error::invalid("empty host");
  url.path_ = resolved_path(normalized.encoded_path());
  if (special && url.path_.empty()) url.path_ = "/";
  if (normalized.has_query()) url.query_ = std::string(normalized.encoded_query());
  if (normalized.has_fragment()) url.fragment_ = std::string(normalized.encoded_fragment());
  return url;
}

std::optional<unsigned char> percent_escape_at(std::string_view text, std::size_t at) {
  // Both digits must lie inside the text: in "a%2" at index 1, 1 + 2 reaches the size 3 and there
  // is no escape.
  if (at + 2 >= text.size() || text[at] != '%') return std::nullopt;
  const int high = hex_digit(text[at + 1]);
  const int low = hex_digit(text[at + 2]);
  if (high < 0 || low < 0) return std::nullopt;
  return static_cast<unsigned char>(high * 16 + low);
}

// Compares exactly and does not fold case, so "LOCALHOST" fails here; a host taken from a parsed
// http or https URL is already in lower case.
bool is_loopback_host(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  return host == "localhost" || host == "127.0.0.1" || host == "::1";
}

std::string percent_encode(std::string_view text, std::string_view also_kept) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 2);
  // Unsigned bytes keep the table index in range: 0xC3 gives 12 and 3, hence "%C3", where a signed
  // char could give a negative index.
  for (unsigned char c : text) {
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~';
    // A zero byte is escaped even if `also_kept` contains one.
    if (unreserved || (c != 0 && also_kept.find(static_cast<char>(c)) != std::string_view::npos)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::string form_urlencode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    // Differs from percent_encode in two characters: "*" stays here and "~" becomes "%7E".
    if (is_form_unreserved(c)) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  for (const auto& [key, value] : pairs) {
    // A pair adds at least its "=", so `out` is empty only before the first pair, even when keys
    // and values are empty.
    if (!out.empty()) out += '&';
    out += form_urlencode(key) + "=" + form_urlencode(value);
  }
  return out;
}

}  // namespace varmello::base
