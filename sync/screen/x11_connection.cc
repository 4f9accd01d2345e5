#include "sync/screen/x11_connection_internal.h"

#include <map>
#include <mutex>
#include <utility>

namespace varmello::sync::detail {
namespace {

std::mutex& registry_mutex() {
  static std::mutex mutex;
  return mutex;
}
// Our open connections and the errors each has seen.
std::map<Display*, int>& registry() {
  static std::map<Display*, int> map;
  return map;
}
XErrorHandler previous_handler = nullptr;

int count_error(Display* display, XErrorEvent* event) {
  {
    std::lock_guard lock(registry_mutex());
    auto found = registry().find(display);
    if (found != registry().end()) {
      ++found->second;
      return 0;
    }
  }
  return previous_handler ? previous_handler(display, event) : 0;
}

void install_handler_once() {
  static std::once_flag once;
  std::call_once(once, [] { previous_handler = XSetErrorHandler(count_error); });
}

}  // namespace

std::optional<X11Connection> X11Connection::open(const std::string& name) {
  install_handler_once();
  Display* display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
  if (display == nullptr) return std::nullopt;
  std::lock_guard lock(registry_mutex());
  registry()[display] = 0;
  return X11Connection(display);
}

X11Connection::X11Connection(X11Connection&& other) noexcept
    : display_(std::exchange(other.display_, nullptr)) {}

X11Connection::~X11Connection() {
  if (display_ == nullptr) return;
  XCloseDisplay(display_);
  std::lock_guard lock(registry_mutex());
  registry().erase(display_);
}

int X11Connection::errors() const {
  std::lock_guard lock(registry_mutex());
  auto found = registry().find(display_);
  return found == registry().end() ? 0 : found->second;
}

}  // namespace varmello::sync::detail
