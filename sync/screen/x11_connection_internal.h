#pragma once
// One connection to an X11 server for the length of one operation. Xlib's default error
// handler ends the process; errors on our own connections are only counted instead, and
// errors on other connections (the desktop shell's) still reach the handler they had.

#include <X11/Xlib.h>

#include <optional>
#include <string>

namespace varmello::sync::detail {

class X11Connection {
 public:
  // The display `name` ("" : DISPLAY); none when it cannot be opened.
  static std::optional<X11Connection> open(const std::string& name);
  X11Connection(X11Connection&& other) noexcept;
  X11Connection& operator=(X11Connection&&) = delete;
  ~X11Connection();

  Display* get() const { return display_; }
  // Errors the server reported on this connection so far (after XSync).
  int errors() const;

 private:
  explicit X11Connection(Display* display) : display_(display) {}
  Display* display_;
};

}  // namespace varmello::sync::detail
