// The media preview and the saving of a face-redacted picture.

#include <nlohmann/json.hpp>

#include <array>
#include <optional>
#include <string>
#include <system_error>

#include "anonymise/source_scan.h"
#include "base/encoding.h"
#include "base/file_io.h"
#include "base/json.h"
#include "base/path_within.h"
#include "base/text.h"
#include "daemon/anonymisation/anonymisation_routes.h"
#include "daemon/core/app_state.h"
#include "daemon/core/audit_event.h"
#include "daemon/core/blocking_answer.h"
#include "daemon/core/service_folders.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "vault/anonymisation/anonim_store.h"

namespace varmello::daemon {

namespace fs = std::filesystem;

namespace {

struct AnonimMediaPreviewQuery {
  std::string path;
};
VARMELLO_RECORD(AnonimMediaPreviewQuery, JREQ(path));

struct AnonimSaveRedactedImageReq {
  std::optional<std::string> item_id;
  std::string source_path;
  std::optional<std::string> output_dir;
  std::string image_base64_png;
  std::uint64_t face_count = 0;
  std::uint64_t faces_redacted_count = 0;
  std::string face_mode;
};
// Just the item id and the output folder may be left out. A count that is missing is refused, so
// the zeros in the struct never stand in for one.
VARMELLO_RECORD(AnonimSaveRedactedImageReq, JDEF(item_id), JREQ(source_path), JDEF(output_dir),
                JREQ(image_base64_png), JREQ(face_count), JREQ(faces_redacted_count),
                JREQ(face_mode));

constexpr std::uint64_t kPreviewLimit = 67'108'864;
// Counted on the decoded bytes, not on the longer Base64 text.
constexpr std::size_t kRedactedImageLimit = 26'214'400;
constexpr std::string_view kWalledImageFolder =
    "A szolgáltatás saját mappáiba (beállítások, kulcsok, adatok) nem menthető kép. (The "
    "service's own configuration and data folders take no saved picture.)";

// Serves as the list of allowed types as well: an ending that is not here is refused with 415.
// Endings are written without the dot and in lower case, the form preview_type compares.
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kPreviewTypes = {{
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"bmp", "image/bmp"},
    {"webp", "image/webp"},
    {"mp4", "video/mp4"},
    {"mov", "video/quicktime"},
    {"webm", "video/webm"},
}};

std::optional<std::string_view> preview_type(const fs::path& path) {
  const std::string ext = path.extension().string();
  // extension() keeps the dot, so a name without an ending gives "" and "photo." gives "."; both
  // are too short to hold a type. ".JPG" passes and is looked up as "jpg".
  if (ext.size() < 2 || !base::is_valid_utf8(ext)) return std::nullopt;
  const std::string lowered = base::ascii_lowercase(std::string_view(ext).substr(1));
  for (const auto& [known, type] : kPreviewTypes) {
    if (known == lowered) return type;
  }
  return std::nullopt;
}

// A field that is missing, empty or just white space counts as not given, so an output_dir of "  "
// falls back to the folder beside the source.
bool blank(const std::optional<std::string>& text) {
  return !text || base::trim_white_space(*text).empty();
}

}  // namespace

http::HandlerResult anonim_media_preview_handler(AppState& state, http::Request& request) {
  auto query = http::query<AnonimMediaPreviewQuery>(request);
  if (!query) co_return std::move(query).error();
  auto resolved = anonymise::resolve_target_path(query->path);
  std::error_code error;
  // With the error code passed in, a path that cannot be examined gives false instead of an
  // exception, and ends as a 404.
  if (!resolved || !fs::is_regular_file(*resolved, error)) {
    co_return http::api_err(404, "Médiafájl nem található.");
  }
  // Only what a scan could offer is previewed: never a picture among the service's own files,
  // nor one reached through a link that leads there.
  const knowledge::IngestWalls walls(service_own_folders(state));
  // refused holds a value when the path may be used and an error when it may not, so the negated
  // test is the refusal.
  if (auto refused = anonymise::refuse_walled_roots({*resolved}, walls); !refused) {
    co_return http::api_err(403, refused.error().message());
  }
  const auto type = preview_type(*resolved);
  if (!type) co_return http::api_err(415, "Nem támogatott előnézeti fájltípus.");
  const auto size = fs::file_size(*resolved, error);
  if (error) co_return http::api_err(404, "Médiafájl nem olvasható.");
  // The comparison is strict: a file of exactly 67'108'864 bytes is still served, one byte more is
  // not.
  if (size > kPreviewLimit) co_return http::api_err(413, "Az előnézeti fájl túl nagy (>64 MB).");
  // The limit is passed again because the file may grow between the size check and the read. The
  // path is copied in, so the task does not depend on this frame's variable.
  auto read = [path = *resolved] { return base::read_file_limited(path, kPreviewLimit); };
  auto bytes = co_await blocking_task(std::move(read));
  // The outer layer is the task, the inner one the read itself; both must hold before the bytes
  // are taken out.
  if (!bytes || !*bytes) co_return http::api_err(500, "Médiafájl olvasási hiba.");
  http::Response answer = http::bytes_response(*type, std::move(**bytes));
  answer.set_header("cache-control", "no-store");
  co_return answer;
}

// Works in a fixed order: decode, choose the folder, write the picture, update the item, record
// the audit entry. An item is therefore pointed at a picture only after that picture is on the
// disk, and a refused or failed save changes no item.
http::HandlerResult anonim_save_redacted_image_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<AnonimSaveRedactedImageReq>(request);
  if (!body) co_return std::move(body).error();
  std::string_view encoded = body->image_base64_png;
  // Turns "data:image/png;base64,AAAA" into "AAAA". The Base64 alphabet has no comma, so text sent
  // without the prefix stays whole.
  if (const auto comma = encoded.find(','); comma != std::string_view::npos) {
    encoded.remove_prefix(comma + 1);
  }
  auto decoded = base::base64_decode(base::trim_white_space(encoded));
  // No bytes is no picture: saving them would empty an earlier redacted copy of the same name.
  if (!decoded || decoded->empty()) co_return http::api_err(400, "Érvénytelen PNG base64 képadat.");
  if (decoded->size() > kRedactedImageLimit) {
    co_return http::api_err(400, "A kép túl nagy (>25 MB).");
  }
  const fs::path source(std::string(base::trim_white_space(body->source_path)));
  // "photos/holiday.jpg" gives "holiday". A backslash is an ordinary character in a POSIX name, so
  // "a\b.jpg" keeps it in the stem and becomes "a_b" below.
  std::string stem = source.stem().string();
  if (stem.empty() || !base::is_valid_utf8(stem)) stem = "photo";
  for (char& c : stem) {
    if (c == '/' || c == '\\') c = '_';
  }
  fs::path folder;
  bool chosen_folder = true;
  // A named folder is made where it leads (links resolved, ".." folded), as the walls judge it:
  // made as written, "missing/../x" would first make "missing", a folder at the name of a file
  // not yet written, wherever it lies.
  if (!blank(body->output_dir)) {
    folder = base::canonical_or_normal(std::string(base::trim_white_space(*body->output_dir)));
  } else if (source.has_parent_path()) {
    folder = base::canonical_or_normal(source.parent_path() / "anonim_md");
  } else {
    folder = state.vault_dir.parent_path() / "anonim_images";
    chosen_folder = false;
  }
  // A folder the request names (or an "anonim_md" linked there) never leads the picture into
  // the service's own folders; only the service's fallback for a bare file name lies there.
  if (chosen_folder && knowledge::IngestWalls(service_own_folders(state)).refuses(folder)) {
    co_return http::api_err(403, kWalledImageFolder);
  }
  const fs::path target = folder / (stem + ".anon.png");
  std::string bytes(decoded->begin(), decoded->end());
  auto write = [folder, target, bytes = std::move(bytes)]() -> base::Result<std::string> {
    std::error_code error;
    // A folder that already exists is no error here, so repeated saves go to the same place.
    fs::create_directories(folder, error);
    if (error) return base::Error::io("Kimeneti mappa hiba: " + error.message());
    auto written = base::write_file_atomic(target, bytes);
    // The system's reason goes with it (a full disk, a read-only folder): the top of the error
    // alone names only the file.
    if (!written) return base::Error::io("Kép mentési hiba").with_cause(written.error());
    return base::path_to_text(target);
  };
  // 500 is the status for a write that fails without a more telling reason; a full disk is
  // answered with 507.
  auto saved = co_await blocking_value(std::move(write), 500);
  if (!saved) co_return std::move(saved).error();
  std::optional<vault::AnonimItemDto> item;
  if (!blank(body->item_id)) {
    auto update = [vault = state.vault.clone(), id = *body->item_id, path = *saved,
                   faces = body->face_count, redacted = body->faces_redacted_count,
                   mode = body->face_mode]() mutable {
      return vault::update_anonim_item_face_redaction(vault, id, path,
                                                      static_cast<std::int64_t>(faces),
                                                      static_cast<std::int64_t>(redacted), mode);
    };
    auto updated = co_await blocking_task(std::move(update));
    // The task, the store call and the item it may return are checked in turn. If one of them is
    // empty the picture stays saved, and the answer carries a null item.
    if (updated && *updated && **updated) item = std::move(***updated);
  }
  nlohmann::json details = nlohmann::json::object();
  details["redacted_image_path"] = *saved;
  details["face_count"] = body->face_count;
  details["faces_redacted_count"] = body->faces_redacted_count;
  details["face_mode"] = body->face_mode;
  details["how"] = "Palquinder Local Face Redactor";
  // The audit entry is filed under the item when one was named, otherwise under the path of the
  // saved picture.
  std::string target_id = !blank(body->item_id) ? *body->item_id : *saved;
  co_await record_audit_event(state.vault, "palquinder_face_redacted", std::move(target_id),
                              std::move(details));
  nlohmann::json answer = nlohmann::json::object();
  answer["ok"] = true;
  answer["redacted_image_path"] = *saved;
  // The record is written out as JSON text and parsed again, so it nests as an object in the
  // answer rather than as a quoted string.
  answer["item"] = item ? nlohmann::json::parse(base::json::to_json(*item)) : nlohmann::json();
  co_return http::json_text_response(answer.dump());
}

}  // namespace varmello::daemon
