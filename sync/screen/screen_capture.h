#pragma once
// A screenshot of this machine's screen as JPEG bytes: an X11 screen read in this process
// (x11_grab_internal.h), else taken by an outside tool: scrot (X11), else grim (Wayland),
// whichever is on PATH. A tool writes into a private folder of its own (mode 0700, removed
// afterwards) so that no other user can read or replace the image, and runs under a time-out.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"

namespace varmello::sync {

inline constexpr std::string_view kCaptureUnavailable =
    "Képernyőfelvétel nem érhető el (scrot / grim hiányzik).";

// Whether an X11 screen is read in this process before any tool is tried.
enum class ScreenRead { in_process_first, tools_only };

struct CaptureOptions {
  // Where the private folder is made; the system's temporary folder by default.
  std::filesystem::path temporary_root = std::filesystem::temp_directory_path();
  // Variables for the tool (DISPLAY, PATH, WAYLAND_DISPLAY) on top of this process's.
  std::vector<std::pair<std::string, std::string>> env_overrides;
  std::chrono::milliseconds timeout{10'000};
  ScreenRead read = ScreenRead::in_process_first;
};

// The JPEG bytes of a screenshot of the whole screen, named for display `display_index` (0 counts
// as 1). Neither tool present, or neither producing an image, is kCaptureUnavailable with what each
// tool reported as cause.
base::Result<std::string> capture_screen_jpeg(std::uint32_t display_index,
                                              const CaptureOptions& options);

}  // namespace varmello::sync
