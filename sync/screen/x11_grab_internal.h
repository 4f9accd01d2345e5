#pragma once
// A screenshot of an X11 screen taken in this process: the root window's pixels through the
// MIT shared-memory extension (XGetImage when the server does not offer it), encoded straight
// from the server's 32-bit BGRX rows by libjpeg-turbo, with no copy and no colour conversion
// of our own. Much faster than running a screenshot program per frame; the outside tools stay
// for sessions without X11 (Wayland) and for servers whose pixel format is another.

#include <string>

#include "base/result.h"

namespace varmello::sync::detail {

// The JPEG (quality 80, 4:2:0) of the whole screen of display `name` ("" : DISPLAY); an error
// when the display cannot be opened, its root window is not 24-bit true colour in 32-bit
// pixels, or the image cannot be read.
base::Result<std::string> grab_x11_screen_jpeg(const std::string& name);

}  // namespace varmello::sync::detail
