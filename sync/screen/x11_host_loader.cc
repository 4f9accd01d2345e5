// The screen host's X11 functions, through the module that holds them (x11_host_internal.h),
// loaded at the first call. Without the module (or without libX11 on the machine) they answer
// as they do without an X11 display.

#include <cstdlib>

#include "base/loadable_module.h"
#include "base/log.h"
#include "base/process.h"
#include "sync/screen/local_screen_host.h"
#include "sync/screen/x11_grab_internal.h"
#include "sync/screen/x11_host_internal.h"

namespace varmello::sync {
namespace {

const detail::X11HostFunctions* load_x11_host() {
  auto entry = base::load_module_entry(detail::kX11HostModuleFileName,
                                       VARMELLO_X11_HOST_MODULE_BUILT, detail::kX11HostEntryPoint);
  if (!entry) {
    base::log_warn("X11 screen host module not loaded, no X11 display used",
                   {{"error", entry.error()}});
    return nullptr;
  }
  return reinterpret_cast<VarmelloX11HostFunction*>(*entry)();
}

const detail::X11HostFunctions* x11_host() {
  static const detail::X11HostFunctions* const functions = load_x11_host();
  return functions;
}

}  // namespace

base::Result<std::vector<RemoteDisplayInfo>> list_local_displays(
    const LocalScreenOptions& options) {
  const auto* host = x11_host();
  if (host == nullptr) return base::Error::not_found(std::string(kDisplaysUnsupported));
  return host->list_displays(options);
}

RemoteInputResult send_local_input(const RemoteInputEvent& event,
                                   const LocalScreenOptions& options) {
  const auto* host = x11_host();
  if (host == nullptr) return {false, false, std::string(kInputUnsupported)};
  return host->send_input(event, options);
}

HostPermissionStatus host_permissions(const LocalScreenOptions& options) {
  HostPermissionStatus status;
  const auto* host = x11_host();
  if (std::optional<bool> xtest = host ? host->input_available(options) : std::nullopt) {
    status.accessibility = *xtest;
    status.screen_recording = base::find_program("scrot").has_value();
  }
  if (!status.screen_recording && std::getenv("WAYLAND_DISPLAY") != nullptr) {
    status.screen_recording = base::find_program("grim").has_value();
  }
  return status;
}

namespace detail {

base::Result<std::string> grab_x11_screen_jpeg(const std::string& name) {
  const auto* host = x11_host();
  if (host == nullptr) return base::Error::not_found("no X11 display can be opened");
  return host->grab_screen_jpeg(name);
}

}  // namespace detail
}  // namespace varmello::sync
