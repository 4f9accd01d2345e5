#pragma once
// The X11 side of the screen host (the display list through RandR, screenshots through MIT-SHM,
// input through XTest), built as a module of its own (x11_host_module.cc) that
// x11_host_loader.cc loads at its first use: libX11 and the extension libraries it brings are
// then not loaded by every start of the service, and a machine without them still starts.

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "sync/screen/local_screen_host.h"

namespace varmello::sync::detail {

// Inside the module: list_local_displays, send_local_input and grab_x11_screen_jpeg as their
// public declarations describe them, and whether the display offers XTest (nothing when no
// display can be opened).
base::Result<std::vector<RemoteDisplayInfo>> x11_list_displays(const LocalScreenOptions& options);
RemoteInputResult x11_send_input(const RemoteInputEvent& event, const LocalScreenOptions& options);
std::optional<bool> x11_input_available(const LocalScreenOptions& options);
base::Result<std::string> x11_grab_screen_jpeg(const std::string& name);

// What the module hands to the loader.
struct X11HostFunctions {
  base::Result<std::vector<RemoteDisplayInfo>> (*list_displays)(const LocalScreenOptions&);
  RemoteInputResult (*send_input)(const RemoteInputEvent&, const LocalScreenOptions&);
  std::optional<bool> (*input_available)(const LocalScreenOptions&);
  base::Result<std::string> (*grab_screen_jpeg)(const std::string&);
};

inline constexpr const char* kX11HostEntryPoint = "varmello_x11_host";
inline constexpr const char* kX11HostModuleFileName = "varmello-x11-host.so";

}  // namespace varmello::sync::detail

extern "C" {
using VarmelloX11HostFunction = const varmello::sync::detail::X11HostFunctions*();
}
