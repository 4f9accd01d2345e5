/*
 * Turns uploaded files and user-given URIs into attachment records, and later hands the bytes back
 * whole or in pieces. Staging copies small content into a folder named by the attachment id, and
 * for a larger local file writes only its path under ".sources". The readers look on disk anew at
 * each call: the staged copy comes first, and the chunk reader then falls back to the recorded
 * path. Nothing is held in memory between calls, so the id, the folder layout and the leading "."
 * of temporary names are what writers and readers must agree on.
 */
#include "chat/attachment_store.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <system_error>

#include "base/encoding.h"
#include "base/file_io.h"
#include "base/path_within.h"
#include "base/text.h"
#include "core/local_paths.h"
#include "crypto/bytes.h"
#include "crypto/file_digest.h"
#include "crypto/random.h"
#include "crypto/sha256.h"
#include "vfs/path_stats.h"
#include "vfs/safe_file_names.h"

namespace varmello::chat {
namespace {

namespace fs = std::filesystem;
using vault::TalkAttachmentDto;

// Bounds on the piece size a caller may ask for: a max_length of 0 becomes 4096, and one of
// 100,000,000 becomes 4,194,304.
constexpr std::uint64_t kChunkFloor = 4096;
constexpr std::uint64_t kChunkCeiling = 4'194'304;

fs::path staging_dir(const fs::path& vault_dir) { return vault_dir / "talk_attachments"; }
// An attachment id cannot contain ".", so no attachment's folder can collide with ".sources".
fs::path sources_dir(const fs::path& vault_dir) { return staging_dir(vault_dir) / ".sources"; }

base::Error io_error(std::string what, const std::error_code& code) {
  return base::Error::io(std::move(what) + ": " + code.message());
}

// A folder that already exists is no error, so each writer calls this first without testing for
// the folder.
base::Result<void> create_dirs(const fs::path& dir) {
  std::error_code code;
  fs::create_directories(dir, code);
  if (code) return io_error("Cannot create " + base::path_to_text(dir), code);
  return base::ok();
}

// Empty for other types and for content over the limit. Exactly 49,152 bytes still get a preview,
// which is 65,536 characters of base64.
std::string preview_of(std::string_view mime, std::string_view bytes) {
  if (!is_safe_inline_raster_image(mime) || bytes.size() > kInlinePreviewLimit) return {};
  return base::base64_encode(bytes);
}

// Written through a hidden temporary in the attachment's folder and moved over the name when
// complete: the readers skip names starting with ".", so a copy cut short (a full disk) is never
// served, to this machine's user or to a peer, as the attachment.
base::Result<void> write_staged(const fs::path& vault_dir, std::string_view id,
                                std::string_view name, std::string_view bytes,
                                std::uint64_t now_ms) {
  // Neither id nor name is checked here, though both become part of a path: the caller passes an
  // id it has just made and a name that went through vfs::sanitize_filename.
  const fs::path dir = staging_dir(vault_dir) / std::string(id);
  TRY(create_dirs(dir));
  const std::string file(name);
  return base::write_file_atomic_via(dir / file,
                                     dir / ("." + file + ".tmp." + std::to_string(now_ms)), bytes);
}

// Describes content that has been copied into the store. `bytes` is only viewed, so it must stay
// alive until this returns; an upload has no source URI and passes an empty one.
TalkAttachmentDto inline_record(std::string id, std::string name, std::string mime,
                                std::string_view bytes, std::string source_uri,
                                std::string_view origin) {
  TalkAttachmentDto record;
  // Built before id is moved into the record, since a moved-from string no longer holds the id.
  record.download_url = vault::talk_attachment_download_path(id);
  record.id = std::move(id);
  record.name = std::move(name);
  record.size_bytes = bytes.size();
  record.sha256 = sha256_hex(bytes);
  // Needs mime, so it has to come before the move of mime below.
  record.inline_preview_b64 = preview_of(mime, bytes);
  record.mime = std::move(mime);
  record.file_count = 1;
  record.kind = "inline_file";
  record.source_uri = std::move(source_uri);
  record.origin_device_id = std::string(origin);
  record.origin_node_id = std::string(origin);
  return record;
}

// Nothing is read or stored for a link, so its size, hash and download URL keep their defaults.
// The display name is made from the whole URI.
TalkAttachmentDto link_record(std::string id, const std::string& uri, std::string_view origin) {
  TalkAttachmentDto record;
  record.id = std::move(id);
  record.name = vfs::sanitize_filename(uri);
  record.mime = "application/octet-stream";
  record.file_count = 1;
  record.kind = "link";
  record.source_uri = uri;
  record.origin_device_id = std::string(origin);
  record.origin_node_id = std::string(origin);
  return record;
}

// A media type without its parameters, trimmed and in lower case ("text/html; charset=utf-8"
// is "text/html").
std::string media_type_of(std::string_view mime) {
  // Without a ";" find gives npos, and substr then takes the whole text.
  return base::ascii_lowercase(base::trim_white_space(mime.substr(0, mime.find(';'))));
}

// Works on plain names and on URIs alike. "PHOTO.JPG" gives "jpg" and "a.tar.gz" gives "gz";
// ".hidden" gives nothing because its only dot is at position 0, and "v1.2/readme" gives nothing
// because dots before the last "/" are not looked at.
std::string extension_of(std::string_view name) {
  const auto slash = name.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  const auto dot = last.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  const std::string_view extension = last.substr(dot + 1);
  if (!base::is_valid_utf8(extension)) return {};
  return base::ascii_lowercase(extension);
}

// The first regular file of the staged folder; with `skip_hidden`, names starting with "."
// (the cache writer's temporary files) are passed over.
std::optional<fs::path> first_staged_file(const fs::path& vault_dir, std::string_view id,
                                          bool skip_hidden) {
  // A folder that does not exist sets the code, so an unknown id ends as "none" rather than as an
  // exception. Directory order is unspecified, so "first" names one definite file only while the
  // folder holds a single visible one; staging keeps to that by using a new id for each
  // attachment.
  std::error_code code;
  fs::directory_iterator it(staging_dir(vault_dir) / std::string(id), code);
  if (code) return std::nullopt;
  for (const fs::directory_entry& entry : it) {
    if (!entry.is_regular_file(code)) continue;
    if (skip_hidden && entry.path().filename().string().starts_with(".")) continue;
    return entry.path();
  }
  return std::nullopt;
}

// The entry's own name: the path's last component, trailing separators and "." parts aside (a
// folder given as "/home/u/album/" is "album"); none for ".." or a name that is not UTF-8.
std::optional<std::string> entry_name(const fs::path& path) {
  // "/home/u/album/" splits into "", "home", "u", "album" and "", and the last part that is
  // neither empty nor "." wins. fs::path::filename() would be empty for that path. A path of
  // separators alone leaves `last` empty and gives none.
  const std::string text = path.string();
  std::string_view last;
  std::size_t start = 0;
  // "<=" lets the loop also visit the empty part after a trailing separator. Once end is
  // text.size(), start becomes one more than the size and the loop stops.
  while (start <= text.size()) {
    std::size_t end = text.find('/', start);
    if (end == std::string::npos) end = text.size();
    const std::string_view part = std::string_view(text).substr(start, end - start);
    if (!part.empty() && part != ".") last = part;
    start = end + 1;
  }
  if (last.empty() || last == ".." || !base::is_valid_utf8(last)) return std::nullopt;
  return std::string(last);
}

}  // namespace

// Items of one request share the same now_ms, so the random half is what keeps their ids apart.
std::string new_attachment_id(std::uint64_t now_ms) {
  const auto random = crypto::random_array<8>();
  return "att_" + std::to_string(now_ms) + "_" + crypto::to_hex(random);
}

std::string safe_mime_for_name(std::string_view name, std::optional<std::string_view> declared) {
  // The extension outranks the declared type: "notes.txt" declared as "image/png" is still plain
  // text. "html" is not listed, so such a name goes on to the declared type, where text/html is
  // turned into "application/octet-stream".
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 20> kTable = {{
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"svg", "image/svg+xml"},
      {"pdf", "application/pdf"},
      {"txt", "text/plain; charset=utf-8"},
      {"log", "text/plain; charset=utf-8"},
      {"md", "text/plain; charset=utf-8"},
      {"csv", "text/csv; charset=utf-8"},
      {"json", "application/json"},
      {"zip", "application/zip"},
      {"mp4", "video/mp4"},
      {"webm", "video/webm"},
      {"mp3", "audio/mpeg"},
      {"wav", "audio/wav"},
      {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"", ""},
  }};
  const std::string extension = extension_of(name);
  // Keeps a name without extension from matching the empty pair that ends the table, which would
  // return an empty type.
  if (!extension.empty()) {
    for (const auto& [key, mime] : kTable) {
      if (key == extension) return std::string(mime);
    }
  }
  if (declared) {
    const std::string_view trimmed = base::trim_white_space(*declared);
    if (!trimmed.empty()) {
      // The media type decides, whatever parameters follow it.
      if (media_type_of(trimmed) == "text/html") return "application/octet-stream";
      // Only the comparison above ignores case and parameters; the declared text comes back as
      // written, trimmed: "  Application/X-Thing " gives "Application/X-Thing".
      return std::string(trimmed);
    }
  }
  return "application/octet-stream";
}

bool is_safe_inline_raster_image(std::string_view mime) {
  const std::string type = media_type_of(mime);
  return type == "image/png" || type == "image/jpeg" || type == "image/gif" || type == "image/webp";
}

std::string sha256_hex(std::string_view bytes) { return crypto::to_hex(crypto::sha256(bytes)); }

// Handles uploads first, then URIs. The first failure ends the call with an error and no records
// at all, while copies already written for earlier items stay on disk.
base::Result<std::vector<TalkAttachmentDto>> stage_talk_attachments(
    const fs::path& vault_dir, std::string_view origin, UploadTalkAttachmentsReq request,
    std::uint64_t now_ms) {
  TRY(create_dirs(staging_dir(vault_dir)));
  std::vector<TalkAttachmentDto> records;
  for (const UploadedTalkFileItem& item : request.uploaded_files) {
    std::string_view payload = item.data_base64;
    // Cuts a data URL down to its payload: "data:image/png;base64,AAAA" becomes "AAAA". Plain
    // base64 has no comma and passes unchanged.
    if (const auto comma = payload.rfind(','); comma != std::string_view::npos) {
      payload = payload.substr(comma + 1);
    }
    auto decoded = base::base64_decode(base::trim_white_space(payload));
    if (!decoded) {
      return base::Error::invalid("Invalid base64 attachment " + item.name + ": " +
                                  decoded.error().message());
    }
    // The limit applies to the decoded bytes, not to the longer base64 text; exactly 26,214,400
    // bytes still pass.
    if (decoded->size() > kDirectAttachmentLimit) {
      return base::Error::invalid(
          item.name +
          " exceeds 25 MB direct attachment limit; select it from Feldragone for P2P transfer.");
    }
    // A view into `decoded`, valid for this turn of the loop only; the record takes a size, a hash
    // and a preview from it, not the view itself.
    const std::string_view bytes(reinterpret_cast<const char*>(decoded->data()), decoded->size());
    std::string id = new_attachment_id(now_ms);
    std::string name = vfs::sanitize_filename(item.name);
    std::string mime = safe_mime_for_name(
        name, item.mime ? std::optional<std::string_view>(*item.mime) : std::nullopt);
    // The file is written before its record is made, so no record is returned for bytes that did
    // not reach the disk.
    TRY(write_staged(vault_dir, id, name, bytes, now_ms));
    records.push_back(
        inline_record(std::move(id), std::move(name), std::move(mime), bytes, {}, origin));
  }
  for (const std::string& text : request.uris) {
    const std::string uri = std::string(base::trim_white_space(text));
    // A blank entry gets no record, so positions in the answer need not match positions in
    // request.uris.
    if (uri.empty()) continue;
    std::string id = new_attachment_id(now_ms);
    const auto path = core::parse_local_uri_path(uri);
    std::error_code code;
    const fs::file_status status = path ? fs::status(*path, code) : fs::file_status{};
    // Whatever cannot be found as a local entry becomes a link: a web address, a missing path, or
    // one whose status cannot be read.
    if (!path || code || !fs::exists(status)) {
      records.push_back(link_record(std::move(id), uri, origin));
      continue;
    }
    const std::optional<std::string> own_name = entry_name(*path);
    std::string name = vfs::sanitize_filename(own_name ? *own_name : uri);
    const bool regular = fs::is_regular_file(status);
    const std::uint64_t size = regular ? fs::file_size(*path, code) : 0;
    // fs::status follows links, so a link to a regular file is copied like the file itself. A
    // failed measurement sets the code and keeps the file out of this branch.
    if (regular && !code && size <= kDirectAttachmentLimit) {
      // Bounded again while reading: a file that grew after it was measured is not read whole.
      std::string bytes = TRY(base::read_file_limited(*path, kDirectAttachmentLimit));
      std::string mime = safe_mime_for_name(name, std::nullopt);
      TRY(write_staged(vault_dir, id, name, bytes, now_ms));
      records.push_back(
          inline_record(std::move(id), std::move(name), std::move(mime), bytes, uri, origin));
      continue;
    }
    // From here on nothing is copied: this is a folder, a file over the limit, or some other kind
    // of entry.
    const vfs::PathStats stats = vfs::compute_bounded_path_stats({*path});
    TalkAttachmentDto record;
    record.id = id;
    record.name = std::move(name);
    // For a folder `size` is 0 and the walk's total counts; for a file the larger of the two is
    // kept, so the walk cannot lower the measured size.
    record.size_bytes = std::max<std::uint64_t>(size, stats.total_bytes);
    record.is_dir = fs::is_directory(status);
    // `name` has been moved from by now, so the extension is taken from the uri.
    record.mime = record.is_dir ? "inode/directory" : safe_mime_for_name(uri, std::nullopt);
    record.file_count =
        record.is_dir ? stats.file_count : std::max<std::uint64_t>(1, stats.file_count);
    record.kind = "p2p_package";
    record.source_uri = uri;
    // A folder gets neither a download URL nor an entry under ".sources", so the chunk reader
    // finds no source for it.
    if (regular) {
      record.download_url = vault::talk_attachment_download_path(id);
      // The one place that lets this machine read the file for a request later on.
      TRY(create_dirs(sources_dir(vault_dir)));
      // The file itself, links resolved: what is read later must still be this very path.
      fs::path source = fs::canonical(*path, code);
      // absolute() leaves links in place; if the last component is one, recorded_attachment_source
      // will later refuse it.
      if (code) source = fs::absolute(*path);
      // The file holds the path and nothing else, not even a line end, because the reader takes
      // its whole content as the path.
      TRY(base::write_file_atomic(sources_dir(vault_dir) / id, base::path_to_text(source)));
    }
    record.origin_device_id = std::string(origin);
    record.origin_node_id = std::string(origin);
    records.push_back(std::move(record));
  }
  return records;
}

std::optional<AttachmentContent> load_staged_attachment(const fs::path& vault_dir,
                                                        std::string_view id) {
  if (!is_valid_attachment_id(id)) return std::nullopt;
  // Staged names never start with "." (vfs::sanitize_filename trims dots): such a file is the cache
  // writer's temporary, cut short or still being written, never the attachment.
  auto file = first_staged_file(vault_dir, id, /*skip_hidden=*/true);
  if (!file) return std::nullopt;
  auto bytes = base::read_file(*file);
  if (!bytes) return std::nullopt;
  std::string name = base::path_to_text(file->filename());
  // Worked out again from the stored name, so a type declared at upload is not kept: "blob.bin"
  // uploaded as "application/x-thing" loads as "application/octet-stream".
  std::string mime = safe_mime_for_name(name, std::nullopt);
  return AttachmentContent{std::move(name), std::move(mime), std::move(*bytes)};
}

base::Result<fs::path> save_cached_attachment_bytes(const fs::path& vault_dir, std::string_view id,
                                                    std::string_view name, std::string_view bytes,
                                                    std::uint64_t now_ms) {
  if (!is_valid_attachment_id(id))
    return base::Error::invalid(std::string(kInvalidAttachmentIdText));
  // The stored name may differ from the one given ("../a.txt" is kept as "a.txt"). Saving the same
  // id and name again replaces the earlier bytes.
  const std::string safe = vfs::sanitize_filename(name);
  const fs::path dir = staging_dir(vault_dir) / std::string(id);
  TRY(create_dirs(dir));
  const fs::path target = dir / safe;
  TRY(base::write_file_atomic_via(target, dir / ("." + safe + ".tmp." + std::to_string(now_ms)),
                                  bytes));
  return target;
}

std::optional<fs::path> recorded_attachment_source(const fs::path& vault_dir, std::string_view id,
                                                   const base::WalledFolders& refused_folders) {
  if (!is_valid_attachment_id(id)) return std::nullopt;
  // Judged anew at each call, since the file may have changed since it was attached. A missing,
  // empty or over-long entry means there is no source.
  auto text = base::read_file_limited(sources_dir(vault_dir) / std::string(id), 16384);
  if (!text || text->empty()) return std::nullopt;
  fs::path path(*text);
  std::error_code code;
  // A file swapped for a link since it was attached is not the file the user attached.
  if (fs::is_symlink(fs::symlink_status(path, code)) || code) return std::nullopt;
  // Must follow the link test above, because canonical() would resolve the link and hide it. The
  // folder test below then sees where the file really lies, even when a parent folder is a link.
  fs::path canonical = fs::canonical(path, code);
  if (code || !fs::is_regular_file(canonical, code)) return std::nullopt;
  if (refused_folders.holds(canonical)) return std::nullopt;
  return canonical;
}

base::Result<AttachmentChunk> read_authorized_talk_attachment_chunk(
    const fs::path& vault_dir, const std::optional<TalkAttachmentDto>& record, std::string_view id,
    std::uint64_t offset, std::uint32_t max_length, const base::WalledFolders& refused_folders) {
  if (!is_valid_attachment_id(id))
    return base::Error::invalid(std::string(kInvalidAttachmentIdText));
  const std::uint64_t chunk = std::clamp<std::uint64_t>(max_length, kChunkFloor, kChunkCeiling);
  AttachmentChunk answer;
  // A staged copy is served with or without a record; a recorded source is looked up only when a
  // record is given and it is not a folder's.
  std::optional<fs::path> source = first_staged_file(vault_dir, id, /*skip_hidden=*/true);
  if (source) {
    answer.name = base::path_to_text(source->filename());
    answer.mime = safe_mime_for_name(answer.name, std::nullopt);
  } else if (record && !record->is_dir) {
    source = recorded_attachment_source(vault_dir, id, refused_folders);
    if (source) {
      // The record's name wins unless it is blank. Both are sanitized, and the record's type
      // counts only when the extension is not in the table.
      answer.name = base::trim_white_space(record->name).empty()
                        ? vfs::sanitize_filename(base::path_to_text(source->filename()))
                        : vfs::sanitize_filename(record->name);
      answer.mime = safe_mime_for_name(answer.name, record->mime);
    }
  }
  // An unknown id, a folder, a swapped file and a refused folder all end in this one answer.
  if (!source) {
    return base::Error::not_found("A kért Murrowen csatolmány nem érhető el ezen a gépen (" +
                                  std::string(id) + ").");
  }
  std::error_code code;
  const std::uint64_t size = fs::file_size(*source, code);
  if (code) return io_error("Cannot measure " + base::path_to_text(*source), code);
  // A stored hash goes with every piece, as it costs no reading. Otherwise only the piece at
  // offset 0 carries one, since each computation reads the whole file.
  if (record && !record->sha256.empty()) {
    answer.sha256 = record->sha256;
  } else if (offset == 0) {
    // Without a stored hash the first piece carries one of the whole file, read through once
    // in blocks: the fetching machine checks everything it receives against it, and refuses
    // an attachment that comes without one.
    if (auto whole = crypto::sha256_of_file(*source)) answer.sha256 = std::move(*whole);
  }
  answer.total_bytes = size;
  answer.offset = offset;
  // Comes before size - offset, which is unsigned and would wrap. An offset at or past the end is
  // no error: the answer has no bytes and eof set, and an empty file gives the same at offset 0.
  if (offset >= size) {
    answer.eof = true;
    return answer;
  }
  std::ifstream in(*source, std::ios::binary);
  if (!in) return base::Error::io("Cannot open " + base::path_to_text(*source));
  in.seekg(static_cast<std::streamoff>(offset));
  // With 1,048,581 bytes, offset 524,288 and a chunk of 4,194,304, the remaining 524,293 bytes are
  // taken.
  answer.bytes.resize(static_cast<std::size_t>(std::min(chunk, size - offset)));
  in.read(answer.bytes.data(), static_cast<std::streamsize>(answer.bytes.size()));
  // A file that became shorter after it was measured fails here, so the zeros that resize() filled
  // in are not returned as content.
  if (!in) return base::Error::io("Cannot read " + base::path_to_text(*source));
  // True already on the piece that reaches the end, so a reader needs no further empty request to
  // learn it.
  answer.eof = offset + answer.bytes.size() >= size;
  return answer;
}

}  // namespace varmello::chat
