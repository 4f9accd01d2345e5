#include "sync/screen/screen_capture.h"

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <system_error>

#include "base/clock.h"
#include "base/file_io.h"
#include "base/process.h"
#include "sync/screen/x11_grab_internal.h"

namespace varmello::sync {
namespace {

namespace fs = std::filesystem;

// A folder only this user can enter, removed with everything in it when the capture ends.
class PrivateFolder {
 public:
  static base::Result<PrivateFolder> create(const fs::path& root) {
    std::string pattern = (root / "quendrial-capture-XXXXXX").native();
    // mkdtemp makes the folder with mode 0700 in one step.
    if (::mkdtemp(pattern.data()) == nullptr) {
      return base::Error::io("cannot create a private capture folder in " + root.native());
    }
    return PrivateFolder(fs::path(pattern));
  }
  PrivateFolder(PrivateFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  PrivateFolder& operator=(PrivateFolder&&) = delete;
  ~PrivateFolder() {
    if (path_.empty()) return;
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  explicit PrivateFolder(fs::path path) : path_(std::move(path)) {}
  fs::path path_;
};

std::string capture_file_name(std::uint32_t display_index) {
  static std::atomic<std::uint64_t> counter{0};
  return "quendrial_cap_" + std::to_string(::getpid()) + "_d" + std::to_string(display_index) +
         "_" + std::to_string(base::default_clock().now_ms()) + "_" +
         std::to_string(counter.fetch_add(1)) + ".jpg";
}

// What one tool did: nothing when it wrote the image, else why not.
std::optional<std::string> run_tool(const std::string& program, std::vector<std::string> args,
                                    const CaptureOptions& options) {
  base::ProcessRequest request;
  request.program = program;
  request.args = std::move(args);
  request.env_overrides = options.env_overrides;
  request.timeout = options.timeout;
  request.max_output_bytes = 64 * 1024;
  auto ran = base::run_process(request);
  if (!ran) return ran.error().to_string();
  if (ran->timed_out) {
    return program + " did not finish within " + std::to_string(options.timeout.count()) + " ms";
  }
  if (!ran->success()) {
    std::string reason = program + " failed (exit " + std::to_string(ran->exit_code) + ")";
    if (!ran->stderr_text.empty()) reason += ": " + ran->stderr_text;
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
    return reason;
  }
  return std::nullopt;
}

}  // namespace

base::Result<std::string> capture_screen_jpeg(std::uint32_t display_index,
                                              const CaptureOptions& options) {
  if (display_index == 0) display_index = 1;
  // An X11 screen is read in this process; the tools serve the rest (Wayland, other formats).
  std::string x_display;
  for (const auto& [name, value] : options.env_overrides) {
    if (name == "DISPLAY") x_display = value;
  }
  if (options.read == ScreenRead::in_process_first) {
    if (auto grabbed = detail::grab_x11_screen_jpeg(x_display)) return std::move(*grabbed);
  }
  auto folder = PrivateFolder::create(options.temporary_root);
  if (!folder) return std::move(folder.error());
  fs::path image = folder->path() / capture_file_name(display_index);

  std::vector<std::string> failures;
  auto scrot = run_tool("scrot", {"-o", image.native()}, options);
  if (scrot) {
    failures.push_back(*scrot);
    std::error_code ignored;
    fs::remove(image, ignored);  // a partial image of a failed run is not used
    auto grim = run_tool("grim", {"-t", "jpeg", image.native()}, options);
    if (grim) failures.push_back(*grim);
  }
  std::error_code error;
  if (failures.size() == 2 || !fs::is_regular_file(image, error)) {
    base::Error unavailable = base::Error::not_found(std::string(kCaptureUnavailable));
    std::string causes;
    for (const auto& failure : failures) causes += (causes.empty() ? "" : "; ") + failure;
    if (!causes.empty()) unavailable.with_cause(base::Error::io(causes));
    return unavailable;
  }
  auto bytes = base::read_file(image);
  if (!bytes) return std::move(bytes.error());
  // A tool that "succeeded" without an image, or wrote something else, has not captured.
  if (bytes->size() < 4 || static_cast<unsigned char>((*bytes)[0]) != 0xFF ||
      static_cast<unsigned char>((*bytes)[1]) != 0xD8) {
    return base::Error::io(std::string(kCaptureUnavailable))
        .with_cause(base::Error::io("the capture tool wrote no JPEG image"));
  }
  return std::move(*bytes);
}

}  // namespace varmello::sync
