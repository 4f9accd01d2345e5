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

// Opening a connection reads the X authority file through libXau, whose file-name buffer is
// one static allocation it frees and replaces without a lock, and the extension libraries keep
// unguarded per-display lists: two threads with connections at once (a frame, the display list
// and an input event are served on different threads) corrupted the heap.
namespace {
// Held by a thread from its connection's opening to its closing: our X work runs one
// connection at a time (a capture takes milliseconds), and a thread may open a second one
// inside the first.
std::recursive_mutex& open_mutex() {
  static std::recursive_mutex mutex;
  return mutex;
}
}  // namespace

std::optional<X11Connection> X11Connection::open(const std::string& name) {
  install_handler_once();
  open_mutex().lock();
  Display* display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
  if (display == nullptr) {
    open_mutex().unlock();
    return std::nullopt;
  }
  std::lock_guard lock(registry_mutex());
  registry()[display] = 0;
  return X11Connection(display);
}

X11Connection::X11Connection(X11Connection&& other) noexcept
    : display_(std::exchange(other.display_, nullptr)) {}

X11Connection::~X11Connection() {
  if (display_ == nullptr) return;
  XCloseDisplay(display_);
  {
    std::lock_guard lock(registry_mutex());
    registry().erase(display_);
  }
  open_mutex().unlock();
}

int X11Connection::errors() const {
  std::lock_guard lock(registry_mutex());
  auto found = registry().find(display_);
  return found == registry().end() ? 0 : found->second;
}

}  // namespace varmello::sync::detail
