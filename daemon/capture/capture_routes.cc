#include "daemon/capture/capture_routes.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "base/encoding.h"
#include "base/file_io.h"
#include "base/start_up_code.h"
#include "base/text.h"
#include "base/walled_folders.h"
#include "daemon/capture/capture_files.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_answer.h"
#include "daemon/core/blocking_task.h"
#include "daemon/core/route_table.h"
#include "daemon/core/service_folders.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "daemon/http/response.h"
#include "sync/screen/local_screen_host.h"

namespace varmello::daemon {
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMaxDelayMs = 10'000;
constexpr std::uint32_t kCaptureMaxWidth = 2560;
constexpr std::size_t kSaveBodyLimit = 64u * 1024 * 1024;

struct OmberlayneCaptureReq {
  std::string mode = "display";
  std::optional<std::uint32_t> display_index;
  std::optional<std::uint64_t> delay_ms;
};
VARMELLO_RECORD(OmberlayneCaptureReq, JDEF(mode), JDEF(display_index), JDEF(delay_ms));

struct OmberlayneSaveReq {
  std::string filename;
  std::string base64_data;
  std::optional<std::string> folder_path;
};
VARMELLO_RECORD(OmberlayneSaveReq, JREQ(filename), JREQ(base64_data), JDEF(folder_path));

// The keys of the answers in ascending order.
struct CaptureItemDto {
  std::string data_url;
  std::string id;
  std::string local_uri;
  std::string mime = "image/jpeg";
  std::string name;
  std::string saved_path;
};
VARMELLO_RECORD(CaptureItemDto, JREQ(data_url), JREQ(id), JREQ(local_uri), JREQ(mime), JREQ(name),
                JREQ(saved_path));

struct CaptureAnswerDto {
  std::vector<CaptureItemDto> captures;
  bool ok = true;
};
VARMELLO_RECORD(CaptureAnswerDto, JREQ(captures), JREQ(ok));

struct SaveAnswerDto {
  std::string local_uri;
  bool ok = true;
  std::string saved_path;
  std::uint64_t size_bytes = 0;
};
VARMELLO_RECORD(SaveAnswerDto, JREQ(local_uri), JREQ(ok), JREQ(saved_path), JREQ(size_bytes));

std::uint64_t unix_ms_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

constexpr std::string_view kSaveIntoServiceFolderText =
    "A szolgáltatás saját mappájába nem menthető kép (beállítások, kulcsok, adatok) (An image "
    "cannot be saved into the service's own configuration or data folders.)";

// Whether a file named `name` written into `folder` would land among the service's own files:
// with every link and ".." resolved, and in its folder with that folder's links resolved (a link
// at the name is replaced, not written through); by path and by the folders' identity on the
// disk, so a second mount of the home folder does not lead there either.
bool lands_in_service_files(const base::WalledFolders& walls, const fs::path& folder,
                            std::string_view name) {
  return walls.receives_write(folder / name);
}

base::Result<CaptureAnswerDto> capture_displays(const OmberlayneCaptureReq& request,
                                                const std::vector<fs::path>& own_folders) {
  const fs::path folder = default_omberlayne_dir();
  // The captures folder, or a folder above it, may be a link into the service's folders.
  if (lands_in_service_files(base::WalledFolders(own_folders), folder, "omberlayne_0_d1.jpg")) {
    return base::Error::permission(std::string(kSaveIntoServiceFolderText));
  }
  const std::uint64_t now = unix_ms_now();
  const bool all = base::trim_white_space(request.mode) == "all_displays";
  const auto displays = sync::list_local_displays();
  std::vector<std::uint32_t> indices;
  if (all) {
    const std::size_t count = std::max<std::size_t>(displays ? displays->size() : 0, 1);
    for (std::uint32_t index = 0; index < count; ++index) indices.push_back(index);
  } else {
    indices.push_back(request.display_index.value_or(0));
  }
  CaptureAnswerDto answer;
  for (std::uint32_t index : indices) {
    auto frame = sync::capture_display_jpeg(index + 1, kCaptureMaxWidth);
    if (!frame) continue;  // a display that cannot be captured is left out
    const std::string name =
        "omberlayne_" + std::to_string(now) + "_d" + std::to_string(index + 1) + ".jpg";
    const fs::path path = folder / name;
    const std::string_view bytes(reinterpret_cast<const char*>(frame->jpeg.data()),
                                 frame->jpeg.size());
    TRY(base::write_file_atomic(path, bytes));
    answer.captures.push_back(CaptureItemDto{
        .data_url = "data:image/jpeg;base64," + base::base64_encode(bytes),
        .id = "cap_" + std::to_string(now) + "_" + std::to_string(index),
        .local_uri = local_uri_of(path),
        .name = name,
        .saved_path = path_text(path),
    });
  }
  return answer;
}

base::Result<SaveAnswerDto> save_image(const OmberlayneSaveReq& request,
                                       const std::vector<fs::path>& own_folders) {
  const std::string name = TRY(capture_file_name(request.filename));
  std::string_view wanted =
      request.folder_path ? base::trim_white_space(*request.folder_path) : std::string_view();
  if (wanted.starts_with("local://")) wanted.remove_prefix(8);
  // The captures folder is judged too: it, or a folder above it, may be a link.
  const fs::path folder = wanted.empty() ? default_omberlayne_dir() : fs::path(std::string(wanted));
  // Judged before any folder is made: a save must not put its bytes over the service's
  // settings, keys or database.
  if (lands_in_service_files(base::WalledFolders(own_folders), folder, name)) {
    return base::Error::permission(std::string(kSaveIntoServiceFolderText));
  }
  if (!wanted.empty()) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return base::Error::io(error.message());
  }
  const fs::path path = folder / name;
  const std::string bytes = TRY(decode_base64_lenient(request.base64_data));
  TRY(base::write_file_atomic(path, bytes));
  return SaveAnswerDto{
      .local_uri = local_uri_of(path), .saved_path = path_text(path), .size_bytes = bytes.size()};
}

// The answer of a task that writes into a folder: its value, 403 when it was refused for the
// service's own folders, `failure_status` for any other failure.
template <class T>
http::Response answer_of(const std::expected<base::Result<T>, std::string>& outcome,
                         unsigned failure_status) {
  if (!outcome) return http::api_err(500, outcome.error());
  if (!*outcome) {
    const bool refused = outcome->error().kind() == base::ErrorKind::permission;
    return http::api_err(refused ? 403 : failure_status, outcome->error());
  }
  return http::json_response(**outcome);
}

}  // namespace

http::HandlerResult omberlayne_displays_handler(AppState&, http::Request&) {
  auto work = []() -> base::Result<std::vector<sync::RemoteDisplayInfo>> {
    auto displays = sync::list_local_displays();
    if (!displays) return std::vector<sync::RemoteDisplayInfo>();
    return std::move(*displays);
  };
  co_return co_await blocking_answer(std::move(work), 500);
}

http::HandlerResult omberlayne_capture_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<OmberlayneCaptureReq>(request);
  if (!body) co_return std::move(body).error();
  if (body->delay_ms && *body->delay_ms > 0) {
    const auto delay = std::chrono::milliseconds(std::min(*body->delay_ms, kMaxDelayMs));
    auto executor = co_await boost::asio::this_coro::executor;
    boost::asio::steady_timer timer(executor, delay);
    co_await timer.async_wait(boost::asio::use_awaitable);
  }
  auto work = [request = std::move(*body), own = service_own_folders(state)] {
    return capture_displays(request, own);
  };
  auto captured = co_await blocking_task(std::move(work));
  co_return answer_of(captured, 500);
}

http::HandlerResult omberlayne_save_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<OmberlayneSaveReq>(request);
  if (!body) co_return std::move(body).error();
  auto work = [request = std::move(*body), own = service_own_folders(state)] {
    return save_image(request, own);
  };
  auto saved = co_await blocking_task(std::move(work));
  co_return answer_of(saved, 400);
}

http::HandlerResult omberlayne_latest_handler(AppState& state, http::Request&) {
  // A link in the captures folder may lead to one of the service's files: it is not an image.
  auto work = [own = service_own_folders(state)] {
    const base::WalledFolders walls(own);
    return latest_omberlayne_capture_in_dir(default_omberlayne_dir(), &walls);
  };
  auto found = co_await blocking_value(std::move(work), 500);
  if (!found) co_return std::move(found).error();
  if (!*found) co_return http::api_err(404, "No recent Omberlayne capture found");
  co_return http::json_response(**found);
}

VARMELLO_START_UP_CODE void mount_capture_routes(RouteTable& table) {
  table.get("omberlayne_displays", "/api/omberlayne/displays", omberlayne_displays_handler)
      .post("omberlayne_capture", "/api/omberlayne/capture", omberlayne_capture_handler)
      .post("omberlayne_save", "/api/omberlayne/save", omberlayne_save_handler)
      .body_limit("/api/omberlayne/save", kSaveBodyLimit)
      .get("omberlayne_latest", "/api/omberlayne/latest", omberlayne_latest_handler);
}

}  // namespace varmello::daemon
