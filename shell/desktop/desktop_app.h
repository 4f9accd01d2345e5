#pragma once
// The desktop program's windows and state on GTK 3 and WebKitGTK: one web context serving the
// embedded interface from the "quendrial" scheme, windows found by label, events to every app
// window, and the state the interface commands, the tray and the intents reach.
// Everything here runs on the GTK main thread unless a function says otherwise.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/talk_overlay.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;

namespace boost::asio {
class io_context;
}

namespace varmello::daemon {
class DaemonHandle;
}

namespace varmello::shell {

inline constexpr std::string_view kPageOrigin = "quendrial://localhost";

struct DaemonConnectionDto {
  std::string url;
  std::string token;
};

struct TrayNavigatePayload {
  std::optional<std::string> app;
  std::optional<std::string> vault_tab;
  std::optional<std::string> settings_tab;
  std::optional<std::string> channel_id;
  nlohmann::ordered_json to_json() const;
};

// The size and flags of a window the shell creates.
struct WindowSpec {
  std::string label;
  std::string title;
  std::string page;  // "index.html?..." inside the embedded interface, or an outside https URL
  bool outside_page = false;
  int width = 0, height = 0, min_width = 0, min_height = 0;
  bool decorated = true, resizable = true, transparent = false, always_on_top = false;
  bool skip_taskbar = false, all_workspaces = false;
};

struct ShellWindow {
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::string secret;  // the bridge's per-window secret (app windows only)
  bool app_window = false;
};

class DesktopApp {
 public:
  DesktopApp(bool automation);
  ~DesktopApp();

  // Runs `work` on the GTK main thread (at once when already there).
  static void run_on_main(std::function<void()> work);

  // Windows by label.
  ShellWindow* window(const std::string& label);
  // Creates the window (hidden); an error text when it cannot.
  std::optional<std::string> create_window(const WindowSpec& spec);
  void show(const std::string& label);
  void hide(const std::string& label);
  bool visible(const std::string& label);
  void present(const std::string& label);  // show, un-minimise, focus
  bool main_has_focus() const { return main_focused_.load(); }

  void emit(const std::string& event, const nlohmann::json& payload);
  void show_main_window();
  void navigate_in_app(const TrayNavigatePayload& payload);

  // State.
  DaemonConnectionDto connection;
  daemon::DaemonHandle* daemon_handle = nullptr;  // owned by main; the quit item shuts it down
  boost::asio::io_context* service_runtime = nullptr;  // the local service's runtime, for life
  std::mutex daemon_mutex;
  PendingTalkBubblesState pending_bubbles;
  TalkActiveViewState active_view;
  std::mutex popover_tab_mutex;
  std::string last_popover_tab;

  WebKitWebContext* context() const { return context_; }
  bool automation() const { return automation_; }
  // Whether a message that claims `secret` may reach the commands: the window is an app
  // window, the secret is its own and its page is still the embedded interface.
  ShellWindow* bridge_sender(WebKitWebView* view, const std::string& secret);

 private:
  void register_scheme();
  WebKitWebView* make_view(const WindowSpec& spec, ShellWindow& record);

  bool automation_;
  WebKitWebContext* context_ = nullptr;
  std::map<std::string, ShellWindow> windows_;
  std::atomic<bool> main_focused_{false};
};

// The bridge script every app window gets in its top frame, with that window's secret.
std::string bridge_script(const std::string& secret);

}  // namespace varmello::shell
