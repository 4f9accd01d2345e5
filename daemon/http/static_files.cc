#include "daemon/http/static_files.h"

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "base/blocking.h"
#include "base/text.h"
#include "daemon/http/file_response.h"
#include "daemon/http/form.h"

namespace varmello::daemon::http {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 28> kContentTypes = {{
    {".html", "text/html; charset=utf-8"},
    {".htm", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".json", "application/json"},
    {".map", "application/json"},
    {".webmanifest", "application/manifest+json"},
    {".txt", "text/plain; charset=utf-8"},
    {".xml", "application/xml"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".webp", "image/webp"},
    {".ico", "image/x-icon"},
    {".avif", "image/avif"},
    {".woff", "font/woff"},
    {".woff2", "font/woff2"},
    {".ttf", "font/ttf"},
    {".otf", "font/otf"},
    {".wasm", "application/wasm"},
    {".pdf", "application/pdf"},
    {".mp3", "audio/mpeg"},
    {".wav", "audio/wav"},
    {".mp4", "video/mp4"},
    {".webm", "video/webm"},
}};

// The folder-relative path of a request path, or none when a segment would leave the folder
// or name something no file name can hold. "." and empty segments are skipped.
std::optional<fs::path> relative_path(std::string_view path) {
  fs::path relative;
  if (path.empty() || path.front() != '/') return std::nullopt;
  std::string_view rest = path.substr(1);
  while (!rest.empty()) {
    std::size_t slash = rest.find('/');
    std::string segment = percent_decode(rest.substr(0, slash));
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (segment.empty() || segment == ".") continue;
    if (segment == ".." || segment.find('/') != std::string::npos ||
        segment.find('\0') != std::string::npos) {
      return std::nullopt;
    }
    relative /= segment;
  }
  return relative;
}

bool is_inside(const fs::path& root, const fs::path& candidate) {
  auto [root_end, candidate_at] =
      std::mismatch(root.begin(), root.end(), candidate.begin(), candidate.end());
  return root_end == root.end();
}

// The served folder as one request judges it: its canonical root and the service's own folders
// at that moment.
struct Served {
  const fs::path& root;
  const base::WalledFolders& wall;

  // Whether a canonical path may answer: inside the root, and not one of the service's files.
  bool may_serve(const fs::path& resolved) const {
    return is_inside(root, resolved) && !wall.holds(resolved);
  }
};

struct Lookup {
  enum class Kind { file, redirect, not_found } kind = Kind::not_found;
  fs::path file;
};

// The existing regular file a path names inside the folder, symbolic links resolved.
std::optional<fs::path> regular_file_inside(const Served& served, const fs::path& candidate) {
  std::error_code error;
  fs::path resolved = fs::canonical(candidate, error);
  if (error || !served.may_serve(resolved)) return std::nullopt;
  if (!fs::is_regular_file(resolved, error)) return std::nullopt;
  return resolved;
}

Lookup look_up(const Served& served, const fs::path& relative, bool final_slash) {
  const fs::path candidate = served.root / relative;
  std::error_code error;
  fs::file_status status = fs::symlink_status(candidate, error);
  if (!error && fs::exists(status)) {
    fs::path resolved = fs::canonical(candidate, error);
    // A link out of the folder, or one of the service's own files or folders.
    if (error || !served.may_serve(resolved)) return {};
    if (fs::is_regular_file(resolved, error)) return {Lookup::Kind::file, resolved};
    if (fs::is_directory(resolved, error)) {
      if (!final_slash && !relative.empty()) return {Lookup::Kind::redirect, {}};
      if (auto index = regular_file_inside(served, resolved / "index.html")) {
        return {Lookup::Kind::file, *index};
      }
    }
  }
  // Any other path loads the interface, whose own routing takes it from there.
  if (auto index = regular_file_inside(served, served.root / "index.html")) {
    return {Lookup::Kind::file, *index};
  }
  return {};
}

struct Found {
  Lookup::Kind kind = Lookup::Kind::not_found;
  std::optional<Response> answer;
};

// Whether an Accept-Encoding header takes `coding` ("br", "gzip"): named, or by "*", with a
// weight above zero. Names are compared ignoring case; "q=0" (any spelling of zero) refuses.
bool accepts_coding(std::string_view header, std::string_view coding) {
  bool by_star = false;
  bool named = false;
  bool named_refused = false;
  while (!header.empty()) {
    std::size_t comma = header.find(',');
    std::string_view item = header.substr(0, comma);
    header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
    std::size_t semicolon = item.find(';');
    std::string_view name = item.substr(0, semicolon);
    std::string_view params = semicolon == std::string_view::npos ? "" : item.substr(semicolon + 1);
    name = base::trim_white_space(name);
    bool refused = false;
    std::size_t q = params.find("q=");
    if (q == std::string_view::npos) q = params.find("Q=");
    if (q != std::string_view::npos) {
      std::string_view weight = base::trim_white_space(params.substr(q + 2));
      refused = !weight.empty() && weight.find_first_not_of("0.") == std::string_view::npos;
    }
    const bool same = base::ascii_lowercase(name) == coding;
    if (same) {
      named = true;
      named_refused = refused;
    } else if (name == "*") {
      by_star = !refused;
    }
  }
  return named ? !named_refused : by_star;
}

// The build's hashed assets never change under their name: the browser keeps them for a year
// without asking again. Everything else (the page itself) is checked on every load.
std::string_view cache_control_for(const fs::path& relative) {
  return !relative.empty() && *relative.begin() == "assets" ? "public, max-age=31536000, immutable"
                                                            : "no-cache";
}

// The web build writes "<file>.br" and "<file>.gz" beside its larger assets. A whole-file
// request whose Accept-Encoding takes one gets it, with the original's content type; a byte
// range is always of the original. `compressed_exists` says whether any sibling exists, so
// that caches are told the answer depends on the header.
std::optional<Response> precompressed_response(const Served& served, const fs::path& file,
                                               std::string_view accept_encoding,
                                               bool& compressed_exists) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 2> kCodings = {
      {{"br", ".br"}, {"gzip", ".gz"}}};
  for (const auto& [coding, suffix] : kCodings) {
    fs::path sibling = file;
    sibling += suffix;
    auto inside = regular_file_inside(served, sibling);
    if (!inside) continue;
    // One left from an older build would answer old content for the new file.
    std::error_code error;
    const auto original_time = fs::last_write_time(file, error);
    if (error) continue;
    const auto sibling_time = fs::last_write_time(*inside, error);
    if (error || sibling_time < original_time) continue;
    compressed_exists = true;
    if (!accepts_coding(accept_encoding, coding)) continue;
    auto answer = file_response(*inside, std::nullopt, content_type_for(file));
    if (!answer) continue;
    answer->add_header("content-encoding", std::string(coding));
    return std::move(*answer);
  }
  return std::nullopt;
}

// The blocking-pool work of one request: the lookup and the opening of the file, which is
// then sent in blocks. Made in a plain function, not inside the coroutine: g++ 12 can lose or
// double-free the captures of a lambda made there.
std::function<Found()> look_up_and_open(fs::path root, StaticWall wall, fs::path relative,
                                        bool final_slash, std::optional<std::string> range,
                                        std::string accept_encoding) {
  return [root = std::move(root), wall = std::move(wall), relative = std::move(relative),
          final_slash, range = std::move(range), accept_encoding = std::move(accept_encoding)] {
    const base::WalledFolders walled = wall ? wall() : base::WalledFolders();
    const Served served{root, walled};
    Lookup lookup = look_up(served, relative, final_slash);
    Found result{lookup.kind, std::nullopt};
    if (lookup.kind == Lookup::Kind::file) {
      bool compressed_exists = false;
      std::optional<Response> answer;
      if (!range) {
        answer = precompressed_response(served, lookup.file, accept_encoding, compressed_exists);
      }
      if (!answer) {
        auto plain = file_response(lookup.file, range, content_type_for(lookup.file));
        if (plain) answer = std::move(*plain);
      }
      if (answer) {
        // The file served, not the path asked: a client route loads the index, never cached.
        const fs::path served_file = lookup.file.lexically_relative(root);
        answer->add_header("cache-control", std::string(cache_control_for(served_file)));
        if (compressed_exists) answer->add_header("vary", "accept-encoding");
        result.answer = std::move(*answer);
      } else {
        result.kind = Lookup::Kind::not_found;
      }
    }
    return result;
  };
}

// The path with a final "/", for the redirect of a folder path. Leading slashes (and
// backslashes, which browsers read as slashes) collapse into one: "//sub/" would send the
// browser to the host "sub".
std::string folder_location(std::string_view path) {
  std::size_t start = path.find_first_not_of("/\\");
  std::string location = "/";
  if (start != std::string_view::npos) location += path.substr(start);
  if (location.back() != '/') location += '/';
  return location;
}

}  // namespace

std::string_view content_type_for(const fs::path& file) {
  std::string extension = file.extension().string();
  for (char& c : extension) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  for (const auto& [known, type] : kContentTypes) {
    if (known == extension) return type;
  }
  return "application/octet-stream";
}

std::optional<StaticFolder> StaticFolder::open(const fs::path& folder, StaticWall wall) {
  std::error_code error;
  fs::path root = fs::canonical(fs::absolute(folder, error), error);
  if (error || !fs::is_directory(root, error)) return std::nullopt;
  return StaticFolder(std::move(root), std::move(wall));
}

boost::asio::awaitable<Response> StaticFolder::serve(const Request& request) const {
  if (request.method() != Method::get && request.method() != Method::head) {
    Response response = empty_response(405);
    response.add_header("allow", "GET,HEAD");
    co_return response;
  }
  std::optional<fs::path> relative = relative_path(request.path());
  if (!relative) co_return empty_response(404);
  const bool final_slash = request.path().back() == '/';

  std::optional<std::string> range;
  if (auto header = request.header("range")) range = std::string(*header);
  std::string accept_encoding(request.header("accept-encoding").value_or(""));
  auto work = look_up_and_open(root_, wall_, *relative, final_slash, std::move(range),
                               std::move(accept_encoding));
  Found found = co_await base::blocking(std::move(work));

  switch (found.kind) {
    case Lookup::Kind::redirect: {
      Response response = empty_response(307);
      std::string location = folder_location(request.path());
      if (auto query = request.query()) location += "?" + std::string(*query);
      response.add_header("location", std::move(location));
      co_return response;
    }
    case Lookup::Kind::file:
      co_return std::move(*found.answer);
    case Lookup::Kind::not_found:
      break;
  }
  co_return empty_response(404);
}

}  // namespace varmello::daemon::http
