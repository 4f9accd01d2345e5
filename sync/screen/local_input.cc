// Input events of a remote viewer injected into this machine's X11 display through XTest, and
// the host's permissions.

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include "sync/screen/local_screen_host.h"
#include "sync/screen/x11_connection_internal.h"
#include "sync/screen/x11_host_internal.h"

namespace varmello::sync {
namespace {

constexpr unsigned kLeftButton = 1;
constexpr unsigned kRightButton = 3;
constexpr unsigned kWheelUp = 4;
constexpr unsigned kWheelDown = 5;
constexpr int kMaxScrollSteps = 12;

// `value` with one decimal and a point, whatever the process locale (this module links nothing
// of base, whose fixed_decimals does the same).
std::string one_decimal(double value) {
  char buffer[400];
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
  return error == std::errc() ? std::string(buffer, end) : std::string();
}

RemoteInputResult refused(std::string detail) { return {false, false, std::move(detail)}; }

bool has_xtest(Display* display) {
  int event_base = 0;
  int error_base = 0;
  int major = 0;
  int minor = 0;
  return XTestQueryExtension(display, &event_base, &error_base, &major, &minor) == True;
}

// Whether a symbol acts on the X server or the keyboard itself rather than typing: the
// keyboard's lock, latch and group switches, its AccessX and overlay controls, the virtual
// screens, Terminate_Server and the pointer keys, and the XFree86 server actions (switching to
// another console, breaking every grab, the screen locker's included, video modes, logging).
// A key mapped to one of them by XTest gets its action, so a viewer naming "Terminate_Server"
// could end the X server (Xvfb, Xvnc and Xephyr obey it whatever their settings). Dead keys,
// ISO_Left_Tab and the other symbols that type stay.
bool is_server_action_keysym(KeySym keysym) {
  return (keysym >= 0xFE00 && keysym <= 0xFE1F) || (keysym >= 0xFE70 && keysym <= 0xFE7F) ||
         (keysym >= 0xFED0 && keysym <= 0xFEFF) || (keysym >= 0x1008FE00 && keysym <= 0x1008FEFF);
}

// The keysym of a key the viewer names; NoSymbol for a name no key types.
KeySym keysym_of_key(const std::string& key) {
  static const std::map<std::string, KeySym, std::less<>> kNamed = {
      {"Enter", XK_Return},     {"Escape", XK_Escape},       {"Tab", XK_Tab},
      {"Space", XK_space},      {"Backspace", XK_BackSpace}, {"Delete", XK_Delete},
      {"ArrowUp", XK_Up},       {"ArrowDown", XK_Down},      {"ArrowLeft", XK_Left},
      {"ArrowRight", XK_Right}, {"Home", XK_Home},           {"End", XK_End},
      {"PageUp", XK_Prior},     {"PageDown", XK_Next},       {"Insert", XK_Insert},
  };
  if (auto found = kNamed.find(key); found != kNamed.end()) return found->second;
  const KeySym named = XStringToKeysym(key.c_str());
  return is_server_action_keysym(named) ? NoSymbol : named;
}

// The code points of a UTF-8 text (ill-formed bytes skipped).
std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    int length = lead < 0x80           ? 1
                 : (lead >> 5) == 0x6  ? 2
                 : (lead >> 4) == 0xE  ? 3
                 : (lead >> 3) == 0x1E ? 4
                                       : 0;
    if (length == 0 || i + length > text.size()) {
      ++i;
      continue;
    }
    char32_t value = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k)
      value = (value << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out.push_back(value);
    i += length;
  }
  return out;
}

KeySym keysym_of_code_point(char32_t c) {
  if (c == '\n') return XK_Return;
  if (c == '\t') return XK_Tab;
  if (c < 0x100) return static_cast<KeySym>(c);  // Latin-1 keysyms equal their code points
  return static_cast<KeySym>(0x01000000 | c);    // the Unicode keysym range
}

// Key codes this process mapped to symbols the keyboard lacks, per X display, reused before
// fresh empty ones are taken. A mapping is left in place after typing: a client translates a
// key press with the mapping it holds when it reads the event, so taking it back at once
// would make the client read nothing.
std::mutex& spare_codes_mutex() {
  static std::mutex mutex;
  return mutex;
}
std::map<std::string, std::vector<KeyCode>>& spare_codes() {
  static std::map<std::string, std::vector<KeyCode>> codes;
  return codes;
}

// Presses keys on one connection; symbols without a key get a key code of their own first.
class Keyboard {
 public:
  Keyboard(Display* display, std::string display_name)
      : display_(display), display_name_(std::move(display_name)) {}

  // Maps every symbol of `symbols` that no key carries onto a spare key code, a distinct one
  // for each as long as spares last, so that a text's characters never share a code.
  void prepare(const std::vector<KeySym>& symbols) {
    std::vector<KeySym> missing;
    for (KeySym symbol : symbols) {
      if (XKeysymToKeycode(display_, symbol) != 0) continue;
      if (std::find(missing.begin(), missing.end(), symbol) == missing.end())
        missing.push_back(symbol);
    }
    if (missing.empty()) return;
    std::vector<KeyCode> codes = spares(missing.size());
    if (codes.empty()) return;
    for (std::size_t i = 0; i < missing.size(); ++i) {
      KeySym both[2] = {missing[i], missing[i]};
      XChangeKeyboardMapping(display_, codes[i % codes.size()], 2, both, 1);
      mapped_[missing[i]] = codes[i % codes.size()];
    }
    XSync(display_, False);
  }

  void press(KeySym keysym, bool down) {
    KeyCode code = code_of(keysym);
    if (code != 0) XTestFakeKeyEvent(display_, code, down ? True : False, CurrentTime);
  }

  // Whether the keyboard has `keysym` on the shifted level of its key only.
  bool shifted(KeySym keysym) {
    KeyCode code = code_of(keysym);
    return code != 0 && XkbKeycodeToKeysym(display_, code, 0, 0) != keysym &&
           XkbKeycodeToKeysym(display_, code, 0, 1) == keysym;
  }

  // Types one symbol, with Shift when the keyboard has it on the shifted level of its key.
  void type(KeySym keysym) {
    KeyCode code = code_of(keysym);
    if (code == 0) return;
    const bool with_shift = shifted(keysym);
    if (with_shift) press(XK_Shift_L, true);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    if (with_shift) press(XK_Shift_L, false);
  }

  // The symbol the server takes the key of `keysym` for while `mods` are down on top of the
  // keyboard's own latched and locked state: the level of the key that combination selects,
  // whose symbol carries the server's action (Ctrl+Alt+F1 is XF86_Switch_VT_1 in every
  // standard map). The key's own symbol when the map cannot be read.
  KeySym produced(KeySym keysym, unsigned mods) {
    KeyCode code = code_of(keysym);
    if (code == 0) return keysym;
    unsigned group = 0;
    XkbStateRec state{};
    if (XkbGetState(display_, XkbUseCoreKbd, &state) == Success) {
      mods |= state.mods;
      group = state.group;
    }
    unsigned consumed = 0;
    KeySym result = NoSymbol;
    if (!XkbLookupKeySym(display_, code, XkbBuildCoreState(mods, group), &consumed, &result)) {
      return keysym;
    }
    return result;
  }

 private:
  KeyCode code_of(KeySym keysym) {
    if (auto found = mapped_.find(keysym); found != mapped_.end()) return found->second;
    return XKeysymToKeycode(display_, keysym);
  }

  // Up to `wanted` key codes: those mapped before on this display, then empty ones.
  std::vector<KeyCode> spares(std::size_t wanted) {
    std::lock_guard lock(spare_codes_mutex());
    std::vector<KeyCode>& known = spare_codes()[display_name_];
    if (known.size() < wanted) {
      int min_code = 8;
      int max_code = 255;
      XDisplayKeycodes(display_, &min_code, &max_code);
      int per_code = 0;
      KeySym* map = XGetKeyboardMapping(display_, static_cast<KeyCode>(min_code),
                                        max_code - min_code + 1, &per_code);
      if (map != nullptr) {
        for (int code = max_code; code >= min_code && known.size() < wanted; --code) {
          bool empty = true;
          for (int k = 0; k < per_code; ++k) {
            if (map[(code - min_code) * per_code + k] != NoSymbol) empty = false;
          }
          if (empty) known.push_back(static_cast<KeyCode>(code));
        }
        XFree(map);
      }
    }
    return {known.begin(),
            known.begin() + static_cast<std::ptrdiff_t>(std::min(wanted, known.size()))};
  }

  Display* display_;
  std::string display_name_;
  std::map<KeySym, KeyCode> mapped_;
};

KeySym modifier_keysym(std::string_view name) {
  if (name == "cmd") return XK_Super_L;
  if (name == "ctrl") return XK_Control_L;
  if (name == "alt") return XK_Alt_L;
  if (name == "shift") return XK_Shift_L;
  return NoSymbol;
}

void click(Display* display, unsigned button, int times) {
  for (int i = 0; i < times; ++i) {
    XTestFakeButtonEvent(display, button, True, CurrentTime);
    XTestFakeButtonEvent(display, button, False, CurrentTime);
  }
}

}  // namespace

RemoteInputResult detail::x11_send_input(const RemoteInputEvent& event,
                                         const LocalScreenOptions& options) {
  auto connection = detail::X11Connection::open(options.x_display);
  if (!connection || !has_xtest(connection->get())) return refused(std::string(kInputUnsupported));
  Display* display = connection->get();

  const std::string& action = event.action;
  bool pointer = action == "move" || action == "click" || action == "dblclick" ||
                 action == "rightclick" || action == "scroll";
  if (!pointer && action != "text" && action != "key") {
    return refused("Ismeretlen bemeneti művelet: " + action);
  }
  if (pointer) {
    auto displays = detail::x11_list_displays(options);
    if (!displays || displays->empty()) return refused(std::string(kInputUnsupported));
    auto target = std::find_if(displays->begin(), displays->end(),
                               [&](const auto& d) { return d.index == event.display_index; });
    if (target == displays->end()) target = displays->begin();
    auto along = [](double percent, std::uint32_t size) {
      double clamped = std::clamp(std::isfinite(percent) ? percent : 0.0, 0.0, 100.0);
      auto offset = static_cast<long>(std::floor(clamped / 100.0 * size));
      return std::min<long>(offset, static_cast<long>(size) - 1);
    };
    int x = static_cast<int>(target->x + along(event.x_pct, target->width));
    int y = static_cast<int>(target->y + along(event.y_pct, target->height));
    XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
    if (action == "click") click(display, kLeftButton, 1);
    if (action == "dblclick") click(display, kLeftButton, 2);
    if (action == "rightclick") click(display, kRightButton, 1);
    if (action == "scroll" && event.delta_y != 0) {
      // Widened first: the least 32-bit amount has no positive twin, and its std::abs is
      // undefined (in practice negative, which scrolled nothing).
      const auto steps = static_cast<int>(std::min<std::int64_t>(
          std::abs(static_cast<std::int64_t>(event.delta_y)), kMaxScrollSteps));
      click(display, event.delta_y > 0 ? kWheelUp : kWheelDown, steps);
    }
  } else {
    Keyboard keyboard(display, DisplayString(display));
    if (action == "text") {
      std::vector<KeySym> symbols;
      for (char32_t c : code_points(event.text)) symbols.push_back(keysym_of_code_point(c));
      keyboard.prepare(symbols);
      for (KeySym symbol : symbols) keyboard.type(symbol);
    } else {
      KeySym key = keysym_of_key(event.key);
      if (key == NoSymbol) return refused("Ismeretlen billentyű: " + event.key);
      keyboard.prepare({key});
      std::vector<KeySym> held;
      std::string combination;
      for (const auto& name : event.modifiers) {
        KeySym modifier = modifier_keysym(name);
        if (modifier == NoSymbol) continue;
        held.push_back(modifier);
        combination += name + "+";
      }
      combination += event.key;
      // What the server does with a key is what its map binds to the modifiers held with it,
      // not what the key is named: each press, the modifiers' own included, is judged under
      // the modifiers already down, and a combination that acts on the server is refused
      // before any key goes down.
      unsigned down = 0;
      for (KeySym modifier : held) {
        if (is_server_action_keysym(keyboard.produced(modifier, down))) {
          return refused("Ismeretlen billentyű: " + combination);
        }
        down |= XkbKeysymToModifiers(display, modifier);
      }
      if (held.empty() && keyboard.shifted(key)) down |= ShiftMask;
      if (is_server_action_keysym(keyboard.produced(key, down))) {
        return refused("Ismeretlen billentyű: " + combination);
      }
      for (KeySym modifier : held) keyboard.press(modifier, true);
      if (held.empty()) {
        keyboard.type(key);
      } else {
        keyboard.press(key, true);
        keyboard.press(key, false);
      }
      for (auto it = held.rbegin(); it != held.rend(); ++it) keyboard.press(*it, false);
    }
  }
  XSync(display, False);
  if (connection->errors() != 0) {
    return refused("A bevitelt az X11 kiszolgáló elutasította (" + action + ")");
  }
  // Written with a decimal point: under the process locale's comma the two figures would run
  // together with the comma between them.
  const std::string position = one_decimal(event.x_pct) + "%, " + one_decimal(event.y_pct) + "%";
  return {true, false, "Bevitel továbbítva (" + action + ", " + position + ")"};
}

std::optional<bool> detail::x11_input_available(const LocalScreenOptions& options) {
  auto connection = detail::X11Connection::open(options.x_display);
  if (!connection) return std::nullopt;
  return has_xtest(connection->get());
}

}  // namespace varmello::sync
