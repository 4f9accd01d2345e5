// The entry point of the X11 screen host module (see x11_host_internal.h).

#include "sync/screen/x11_host_internal.h"

extern "C" __attribute__((visibility("default"))) const varmello::sync::detail::X11HostFunctions*
varmello_x11_host() {
  namespace detail = varmello::sync::detail;
  static const detail::X11HostFunctions functions{
      .list_displays = detail::x11_list_displays,
      .send_input = detail::x11_send_input,
      .input_available = detail::x11_input_available,
      .grab_screen_jpeg = detail::x11_grab_screen_jpeg,
  };
  return &functions;
}
