#include "shell/desktop/desktop_app.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <random>

#include "base/encoding.h"
#include "base/json_bounded_parse.h"
#include "base/log.h"
#include "crypto/bytes.h"
#include "crypto/hmac.h"
#include "shell/asset_table.h"
#include "shell/desktop/call_media.h"
#include "shell/desktop/commands.h"
#include "shell/json_text.h"
#include "shell/outside_links.h"

namespace varmello::shell {

namespace {

constexpr std::string_view kBridgeHandler = "quendrial";

std::string random_secret() {
  std::random_device device;
  std::string bytes(24, '\0');
  for (char& c : bytes) c = static_cast<char>(device());
  return base::hex_encode(bytes);
}

nlohmann::ordered_json optional_text(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

// Serves the embedded interface: "quendrial://localhost/<path>" from the asset table, the
// policy on the page, not found for everything else.
void serve_asset(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  std::optional<std::string> bytes = find_asset(path);
  if (!bytes) {
    GError* error =
        g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Asset not found: %s", path.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GBytes* owned = g_bytes_new(bytes->data(), bytes->size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(owned);
  g_bytes_unref(owned);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(bytes->size()));
  std::string type(content_type_for(path));
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  if (path.ends_with(".html")) {
    std::string policy = content_security_policy();
    soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

bool is_page_uri(const char* uri) {
  return uri != nullptr && std::string_view(uri).starts_with(std::string(kPageOrigin) + "/");
}

// App windows stay on the embedded interface: a load of the top frame anywhere else is stopped
// and the interface loaded again (outside pages open in their own web-page window, through the
// command). Frames inside the page are the policy's business, not this rule's.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_COMMITTED) return;
  if (is_page_uri(webkit_web_view_get_uri(view))) return;
  webkit_web_view_stop_loading(view);
  std::string home = std::string(kPageOrigin) + "/index.html";
  webkit_web_view_load_uri(view, home.c_str());
}

void on_bridge_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                       gpointer data);

// A request for a new window never makes one: a web or mail address the user asked for goes to
// the desktop's browser or mail program, anything else is dropped.
void open_outside(WebKitNavigationAction* action, const DesktopApp& app) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri != nullptr && webkit_navigation_action_is_user_gesture(action) &&
      opens_in_system_browser(uri, app.connection.token)) {
    open_in_system_browser(uri);
  }
}

// A target="_blank" link (the links of the page's dialogs) asks through the policy decision, and
// so does a plain link to a mail or telephone address (a contact's "Levél" button): neither is
// loaded in the window.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri == nullptr || !leaves_the_window(uri)) return FALSE;
  }
  open_outside(action, *static_cast<const DesktopApp*>(data));
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// `window.open` (the page's "open outside" actions, such as a call that opens in the browser)
// asks through "create" instead.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  open_outside(action, *static_cast<const DesktopApp*>(data));
  return nullptr;
}

}  // namespace

nlohmann::ordered_json TrayNavigatePayload::to_json() const {
  return {{"app", optional_text(app)},
          {"vaultTab", optional_text(vault_tab)},
          {"settingsTab", optional_text(settings_tab)},
          {"channelId", optional_text(channel_id)}};
}

std::string bridge_script(const std::string& secret) {
  // Installed at document start in the top frame only, and only on the embedded interface's own
  // origin; framed or navigated-away content never sees the object nor the secret.
  return R"JS((() => {
  if (window.top !== window || location.protocol !== "quendrial:" || location.host !== "localhost") return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quendrial;
  if (!handler) return;
  const secret = ")JS" +
         secret + R"JS(";
  const listeners = new Map();
  const post = (message) => handler.postMessage(JSON.stringify(Object.assign({ secret }, message)));
  const bridge = Object.freeze({
    async invoke(command, args) {
      const answer = JSON.parse(await post({ kind: "invoke", command: String(command), args: args ?? {} }));
      if (!answer.ok) throw new Error(answer.error);
      return answer.value;
    },
    listen(event, handler) {
      const name = String(event);
      if (!listeners.has(name)) listeners.set(name, new Set());
      listeners.get(name).add(handler);
      return () => listeners.get(name)?.delete(handler);
    },
    async emit(event, payload) {
      await post({ kind: "emit", event: String(event), payload: payload ?? null });
    },
  });
  Object.defineProperty(window, "__QUENDRIAL_SHELL__", { value: bridge });
  Object.defineProperty(window, "__QUENDRIAL_SHELL_DELIVER__", {
    value: (event, payload) => {
      for (const listener of [...(listeners.get(event) ?? [])]) {
        try { listener(payload); } catch (error) { console.error(error); }
      }
    },
  });
})();)JS";
}

DesktopApp::DesktopApp(bool automation) : automation_(automation) {
  context_ = webkit_web_context_new();
  if (automation_) webkit_web_context_set_automation_allowed(context_, TRUE);
  register_scheme();
}

DesktopApp::~DesktopApp() = default;

void DesktopApp::register_scheme() {
  webkit_web_context_register_uri_scheme(context_, "quendrial", serve_asset, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, "quendrial");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "quendrial");
}

void DesktopApp::run_on_main(std::function<void()> work) {
  if (g_main_context_is_owner(g_main_context_default())) {
    work();
    return;
  }
  auto* owned = new std::function<void()>(std::move(work));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      owned, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

ShellWindow* DesktopApp::window(const std::string& label) {
  auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : &found->second;
}

WebKitWebView* DesktopApp::make_view(const WindowSpec& spec, ShellWindow& record) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  record.app_window = !spec.outside_page;
  if (record.app_window) {
    record.secret = random_secret();
    std::string source = bridge_script(record.secret);
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    g_signal_connect(content, "script-message-with-reply-received::quendrial",
                     G_CALLBACK(on_bridge_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(
        content, std::string(kBridgeHandler).c_str(), nullptr);
  }
  bool controlled = automation_ && spec.label == "main";
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                            "user-content-manager", content,
                                            "is-controlled-by-automation", controlled, nullptr));
  g_object_set_data(G_OBJECT(content), "varmello-view", view);
  g_object_unref(content);
  if (record.app_window) g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
  if (record.app_window) enable_call_media(view, automation_);
  answer_permissions(view, record.app_window);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view, "create", G_CALLBACK(on_create), this);
  if (spec.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
    // Without a compositor such a window is shaped, and WebKit's accelerated compositing does
    // not reach the screen through the shape (the window shows its bare fill): its page is
    // painted in software there.
    if (!gdk_screen_is_composited(gdk_screen_get_default())) {
      webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                       WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
  }
  return view;
}

std::optional<std::string> DesktopApp::create_window(const WindowSpec& spec) {
  if (windows_.count(spec.label)) return std::nullopt;
  ShellWindow record;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), spec.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), spec.width, spec.height);
  if (spec.min_width > 0) {
    GdkGeometry hints{};
    hints.min_width = spec.min_width;
    hints.min_height = spec.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_decorated(GTK_WINDOW(window), spec.decorated);
  gtk_window_set_resizable(GTK_WINDOW(window), spec.resizable);
  gtk_window_set_keep_above(GTK_WINDOW(window), spec.always_on_top);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), spec.skip_taskbar);
  if (spec.all_workspaces) gtk_window_stick(GTK_WINDOW(window));
  if (spec.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(window);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) {
      gtk_widget_set_visual(window, visual);
    }
    gtk_widget_set_app_paintable(window, TRUE);
  }
  record.window = window;
  record.view = make_view(spec, record);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(record.view));
  gtk_widget_show(GTK_WIDGET(record.view));

  // Closing "main", the bubble or the popover hides it; other windows are destroyed.
  const bool hide_on_close =
      spec.label == "main" || spec.label == "talk-bubble" || spec.label == "talk-popover";
  auto* label = new std::string(spec.label);
  g_object_set_data_full(G_OBJECT(window), "varmello-label", label,
                         [](gpointer data) { delete static_cast<std::string*>(data); });
  if (hide_on_close) {
    g_signal_connect(window, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);
  } else {
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget* widget, gpointer data) {
                       auto* app = static_cast<DesktopApp*>(data);
                       auto* name = static_cast<std::string*>(
                           g_object_get_data(G_OBJECT(widget), "varmello-label"));
                       if (name) app->windows_.erase(*name);
                     }),
                     this);
  }
  if (spec.label == "main") {
    g_signal_connect(window, "focus-in-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) {
                       static_cast<DesktopApp*>(data)->main_focused_ = true;
                       return FALSE;
                     }),
                     this);
    g_signal_connect(window, "focus-out-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) {
                       static_cast<DesktopApp*>(data)->main_focused_ = false;
                       return FALSE;
                     }),
                     this);
  }
  std::string uri = spec.outside_page ? spec.page : std::string(kPageOrigin) + "/" + spec.page;
  WebKitWebView* view = record.view;
  windows_.emplace(spec.label, std::move(record));
  webkit_web_view_load_uri(view, uri.c_str());
  return std::nullopt;
}

void DesktopApp::show(const std::string& label) {
  if (ShellWindow* found = window(label)) gtk_widget_show(found->window);
}

void DesktopApp::hide(const std::string& label) {
  if (ShellWindow* found = window(label)) gtk_widget_hide(found->window);
}

bool DesktopApp::visible(const std::string& label) {
  ShellWindow* found = window(label);
  return found != nullptr && gtk_widget_get_visible(found->window);
}

void DesktopApp::present(const std::string& label) {
  if (ShellWindow* found = window(label)) {
    gtk_widget_show(found->window);
    gtk_window_deiconify(GTK_WINDOW(found->window));
    gtk_window_present(GTK_WINDOW(found->window));
  }
}

void DesktopApp::show_main_window() { present("main"); }

void DesktopApp::navigate_in_app(const TrayNavigatePayload& payload) {
  show_main_window();
  emit("tray-navigate", payload.to_json());
}

void DesktopApp::emit(const std::string& event, const nlohmann::json& payload) {
  // The event name and payload reach the page as JSON literals, never as script text; bytes
  // that are not UTF-8 are replaced rather than ending the program.
  std::string script = "window.__QUENDRIAL_SHELL_DELIVER__ && window.__QUENDRIAL_SHELL_DELIVER__(" +
                       json_text(nlohmann::json(event)) + ", " + json_text(payload) + ");";
  for (auto& [label, record] : windows_) {
    if (!record.app_window) continue;
    if (!is_page_uri(webkit_web_view_get_uri(record.view))) continue;
    webkit_web_view_evaluate_javascript(record.view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
  }
}

ShellWindow* DesktopApp::bridge_sender(WebKitWebView* view, const std::string& secret) {
  for (auto& [label, record] : windows_) {
    if (record.view != view) continue;
    // Compared in constant time: the time taken must not tell a page how much of a guess
    // was right.
    if (!record.app_window || record.secret.empty() ||
        !crypto::constant_time_equal(crypto::byte_view(record.secret), crypto::byte_view(secret))) {
      return nullptr;
    }
    if (!is_page_uri(webkit_web_view_get_uri(view))) return nullptr;
    return &record;
  }
  return nullptr;
}

namespace {

void reply_text(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& text) {
  JSCValue* value = jsc_value_new_string(context, text.c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

// The text under `key` of a bridge message; empty when it is absent or not a text. Never throws:
// this runs inside a GLib signal, where an exception would end the whole program.
std::string message_text(const nlohmann::json& message, const char* key) {
  if (!message.is_object()) return std::string();
  auto found = message.find(key);
  return found != message.end() && found->is_string() ? found->get<std::string>() : std::string();
}

void on_bridge_message(WebKitUserContentManager* content, JSCValue* value,
                       WebKitScriptMessageReply* reply, gpointer data) {
  auto* app = static_cast<DesktopApp*>(data);
  JSCContext* context = jsc_value_get_context(value);
  nlohmann::json message;
  if (jsc_value_is_string(value)) {
    gchar* text = jsc_value_to_string(value);
    // Any frame of the window can post here, and copying a tree nested a million levels deep
    // runs the main thread's stack out: deeper messages read as not JSON.
    message = base::json::parse_bounded_tree(text);
    g_free(text);
  }
  // The sender: the web view whose content manager this is.
  WebKitWebView* sender = nullptr;
  const std::string secret = message_text(message, "secret");
  sender = static_cast<WebKitWebView*>(g_object_get_data(G_OBJECT(content), "varmello-view"));
  if (!message.is_object() || sender == nullptr || app->bridge_sender(sender, secret) == nullptr) {
    webkit_script_message_reply_return_error_message(reply, "Command access denied");
    return;
  }
  const std::string kind = message_text(message, "kind");
  if (kind == "emit" && message.contains("event") && message["event"].is_string()) {
    app->emit(message["event"].get<std::string>(), message.value("payload", nlohmann::json()));
    reply_text(reply, context, R"({"ok":true,"value":null})");
    return;
  }
  if (kind != "invoke" || !message.contains("command") || !message["command"].is_string()) {
    webkit_script_message_reply_return_error_message(reply, "Malformed bridge message");
    return;
  }
  nlohmann::json args = message.value("args", nlohmann::json::object());
  webkit_script_message_reply_ref(reply);
  g_object_ref(context);
  dispatch_command(*app, message["command"].get<std::string>(), args,
                   [reply, context](CommandAnswer answer) {
                     nlohmann::ordered_json out;
                     if (answer.value) {
                       out = {{"ok", true}, {"value", *answer.value}};
                     } else {
                       out = {{"ok", false}, {"error", answer.error}};
                     }
                     // A proxied answer may hold any bytes (a file's content).
                     reply_text(reply, context, json_text(out));
                     webkit_script_message_reply_unref(reply);
                     g_object_unref(context);
                   });
}

}  // namespace

}  // namespace varmello::shell
