/*
 * Loads the indicator library at run time, fills a GTK menu from tray_menu_items() and ties each
 * entry to handle_tray_item by the id stored on its widget. The handler turns that id into a
 * navigation, a bubble or hub toggle, a sync request or the end of the process. app.daemon_handle
 * is read and reset here under app.daemon_mutex, and the helpers take a null handle to mean that
 * no service runs. build_system_tray needs GTK initialised and the handle already set, as the
 * menu's language is chosen once while it is built.
 */
#include "shell/desktop/tray.h"

#include <dlfcn.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "base/log.h"
#include "base/process.h"
#include "base/text.h"
#include "daemon/core/app_state.h"
#include "daemon/core/daemon.h"
#include "profile/profile_paths.h"
#include "profile/profile_store.h"
#include "shell/desktop/desktop_app.h"
#include "shell/desktop/overlay_windows.h"
#include "shell/outside_links.h"
#include "shell/shell_language.h"
#include "shell/tray_sync.h"
#include "sync/service/sync_service.h"

namespace varmello::shell {

namespace {

using AppIndicatorNew = void* (*)(const char*, const char*, int);
using AppIndicatorSetStatus = void (*)(void*, int);
using AppIndicatorSetMenu = void (*)(void*, GtkMenu*);
using AppIndicatorSetThemePath = void (*)(void*, const char*);
using AppIndicatorSetTitle = void (*)(void*, const char*);
constexpr int kCategoryApplicationStatus = 0;
constexpr int kStatusActive = 1;

// A 44 x 44 glyph (a ring with a dot), white or black on transparent, saved as PNG for the host.
std::optional<std::filesystem::path> write_icon(bool black) {
  const char* runtime = g_get_user_runtime_dir();
  // The process id keeps copies running side by side from writing over each other's icon.
  std::filesystem::path folder =
      std::filesystem::path(runtime) / ("quendrial-tray-" + std::to_string(::getpid()));
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return std::nullopt;
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 44, 44);
  if (pixbuf == nullptr) return std::nullopt;
  // A new pixbuf's memory is not cleared; filling it with 0 makes each pixel transparent, so the
  // loop sets only the inked ones.
  gdk_pixbuf_fill(pixbuf, 0);
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  int stride = gdk_pixbuf_get_rowstride(pixbuf);
  guchar shade = black ? 0 : 255;
  for (int y = 0; y < 44; ++y) {
    for (int x = 0; x < 44; ++x) {
      // 21.5 is the middle of the pixel range 0 to 43. At (38, 21) r is about 16.5, within the
      // ring; at (31, 21) it is about 9.5, in the clear gap; at (21, 21) it is about 0.7, inside
      // the dot.
      double dx = x - 21.5, dy = y - 21.5, r = std::sqrt(dx * dx + dy * dy);
      bool ink = (r >= 14 && r <= 19) || r <= 6;
      if (!ink) continue;
      // Rows may be padded beyond 44 * 4 = 176 bytes, so the row offset comes from the stride.
      guchar* p = pixels + y * stride + x * 4;
      p[0] = p[1] = p[2] = shade;
      p[3] = 255;
    }
  }
  // Without its extension this must stay the icon name given to indicator_new, which is looked up
  // in this folder.
  std::filesystem::path file = folder / "quendrial-space-tray.png";
  gboolean saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", nullptr, nullptr);
  g_object_unref(pixbuf);
  if (!saved) return std::nullopt;
  return file;
}

bool tray_host_present() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return false;
  // Asks the bus whether the tray watcher's name has an owner, waiting at most 2 seconds. No bus,
  // an error or a timeout all count as no host, which costs only a log line.
  GVariant* owner = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  bool present = false;
  if (owner != nullptr) {
    // g_variant_get writes a gboolean, which is an int; given the address of the bool, it would
    // write past it.
    gboolean has = FALSE;
    g_variant_get(owner, "(b)", &has);
    present = has;
    g_variant_unref(owner);
  }
  g_object_unref(bus);
  return present;
}

// The folder-sync service of the running local service (switched off when there is none).
sync::SyncService sync_service_of(DesktopApp& app) {
  // The service is returned by value, so the caller uses it without holding the mutex that
  // quitting also takes.
  std::lock_guard lock(app.daemon_mutex);
  if (app.daemon_handle == nullptr || !app.daemon_handle->state().sync) {
    return sync::SyncService::disabled();
  }
  return *app.daemon_handle->state().sync;
}

// The page's language setting, as the local service holds it in the active profile's document
// ("general.language"); none without a running service or a stored document.
std::optional<std::string> page_language_setting(DesktopApp& app) {
  std::filesystem::path workspaces;
  {
    // Only the path is copied under the lock; the registry and profile files are read after it is
    // released, so slow disk access does not hold up others.
    std::lock_guard lock(app.daemon_mutex);
    if (app.daemon_handle == nullptr) return std::nullopt;
    workspaces = app.daemon_handle->state().workspaces_dir;
  }
  const auto config = profile::profile_config_dir(workspaces);
  const auto sub =
      profile::load_profile_registry_sync(profile::registry_file_path(config)).active_sub;
  auto document = profile::read_profile_file(profile::profile_file_path_for(config, sub));
  if (!document) return std::nullopt;
  return document->sections.general.language;
}

// How long "open sync folder" waits for the sync service's dashboard on the menu's thread.
constexpr std::chrono::seconds kDashboardLimit{10};

}  // namespace

void handle_tray_item(DesktopApp& app, const std::string& id) {
  auto navigate = [&](TrayNavigatePayload payload) { app.navigate_in_app(payload); };
  if (id == "open_vurad") return app.show_main_window();
  if (id == "nav_varmello") return navigate({.app = "varmello"});
  if (id == "nav_sync") return navigate({.app = "sync"});
  if (id == "nav_vault") return navigate({.app = "vault", .vault_tab = "catalog"});
  if (id == "nav_drives") return navigate({.app = "drives"});
  if (id == "nav_quendrial_id") return navigate({.app = "vault", .vault_tab = "quendrial"});
  if (id == "nav_murrowen") return navigate({.app = "murrowen"});
  if (id == "nav_fennimar") return navigate({.app = "fennimar"});
  if (id == "nav_brindlet") return navigate({.app = "brindlet"});
  if (id == "nav_omberlayne") return navigate({.app = "omberlayne"});
  if (id == "nav_pellinor") return navigate({.app = "pellinor"});
  if (id == "open_settings") return navigate({.settings_tab = "general"});
  if (id == "toggle_talk_hub") {
    (void)toggle_talk_quick_hub_impl(app, std::nullopt);
    return;
  }
  if (id == "toggle_talk_bubble") {
    // Asks for the window's present state instead of keeping a flag, so the toggle also follows a
    // bubble shown by the startup timers or an incoming message.
    if (app.visible("talk-bubble")) {
      (void)hide_talk_bubble_impl(app);
    } else {
      (void)show_talk_bubble_impl(app);
    }
    return;
  }
  if (id == "sync_now" || id == "sync_pause") {
    if (app.service_runtime == nullptr) return;
    request_tray_sync(*app.service_runtime, sync_service_of(app),
                      id == "sync_now" ? TraySyncRequest::SyncNow : TraySyncRequest::TogglePause);
    return;
  }
  if (id == "open_sync_folder") {
    std::filesystem::path folder =
        app.service_runtime == nullptr
            ? default_sync_folder()
            : tray_sync_folder(*app.service_runtime, sync_service_of(app), kDashboardLimit);
    open_folder_in_os(folder.string());
    return;
  }
  if (id == "quit") {
    {
      // Resetting the handle under the lock makes the helpers above see no service from now on.
      // The block releases the lock before the wait for outside programs.
      std::lock_guard lock(app.daemon_mutex);
      if (app.daemon_handle != nullptr) {
        app.daemon_handle->shutdown();
        app.daemon_handle = nullptr;
      }
    }
    // The outside programs requests still wait for end with the service rather than outliving
    // it in process groups of their own (this waits only while one of them is running).
    base::stop_running_processes(std::chrono::seconds(2));
    // Exit at once, without waiting for the service and without running the destructors of
    // the state its threads still use.
    base::flush_log();
    // std::_Exit runs no exit handlers, so the log has to be flushed by hand just before.
    std::_Exit(0);
  }
}

bool is_linux_light_panel() {
  base::ProcessRequest request{.program = "gsettings",
                               .args = {"get", "org.gnome.desktop.interface", "color-scheme"}};
  request.timeout = std::chrono::seconds(3);
  // The output comes quoted and with a newline, hence the search within it. The value default
  // counts as light and settles the matter, so GTK_THEME is read only when gsettings fails or
  // names none of the three; Adwaita:dark there gives false.
  if (auto output = base::run_process(request); output && output->success()) {
    std::string text = base::ascii_lowercase(base::lossy_utf8(output->stdout_text));
    if (text.find("prefer-dark") != std::string::npos) return false;
    if (text.find("prefer-light") != std::string::npos ||
        text.find("default") != std::string::npos) {
      return true;
    }
  }
  if (const char* theme = std::getenv("GTK_THEME")) {
    return base::ascii_lowercase(theme).find("dark") == std::string::npos;
  }
  return true;
}

void open_folder_in_os(const std::string& path) {
  base::ProcessRequest request = folder_opener_request(path);
  std::error_code ignored;
  // The request's first argument must be the folder itself. A failure to create it is ignored and
  // the opener is started anyway.
  std::filesystem::create_directories(request.args.front(), ignored);
  // The file manager runs on its own; nothing waits for it or reads its output.
  (void)base::start_process(request);
}

bool build_system_tray(DesktopApp& app) {
  // The library is never closed, since the indicator and the function pointers keep using its
  // code.
  void* library = ::dlopen("libayatana-appindicator3.so.1", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    base::log_warn("Tray unavailable: the indicator library could not be loaded",
                   {{"error", ::dlerror()}});
    return false;
  }
  auto indicator_new = reinterpret_cast<AppIndicatorNew>(::dlsym(library, "app_indicator_new"));
  auto set_status =
      reinterpret_cast<AppIndicatorSetStatus>(::dlsym(library, "app_indicator_set_status"));
  auto set_menu = reinterpret_cast<AppIndicatorSetMenu>(::dlsym(library, "app_indicator_set_menu"));
  auto set_theme_path = reinterpret_cast<AppIndicatorSetThemePath>(
      ::dlsym(library, "app_indicator_set_icon_theme_path"));
  if (!indicator_new || !set_status || !set_menu || !set_theme_path) {
    base::log_warn("Tray unavailable: the indicator library lacks a function");
    return false;
  }
  if (!tray_host_present()) {
    base::log_warn("No tray host on the session bus: the tray icon will not be visible");
  }
  // A black glyph for a light panel, white otherwise, chosen once; a later theme change does not
  // redraw it.
  auto icon = write_icon(is_linux_light_panel());
  if (!icon) {
    base::log_warn("Tray unavailable: the icon image could not be written");
    return false;
  }
  GtkWidget* menu = gtk_menu_new();
  const std::optional<std::string> setting = page_language_setting(app);
  // language is a view that may point into setting, so setting must stay alive until the labels
  // are made.
  const std::string_view language = shell_language(setting);
  for (const TrayItem& item : tray_menu_items()) {
    // The labels are literals: their views end where the literal's terminator stands.
    GtkWidget* entry = *item.id == '\0'
                           ? gtk_separator_menu_item_new()
                           : gtk_menu_item_new_with_label(item.label.in(language).data());
    if (*item.id != '\0') {
      gtk_widget_set_sensitive(entry, item.enabled);
      // Only the pointer is stored, with no copy, so the id strings must outlive the menu.
      g_object_set_data(G_OBJECT(entry), "varmello-item", const_cast<char*>(item.id));
      g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkMenuItem* widget, gpointer data) {
                         const char* id = static_cast<const char*>(
                             g_object_get_data(G_OBJECT(widget), "varmello-item"));
                         handle_tray_item(*static_cast<DesktopApp*>(data), id);
                       }),
                       &app);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
  }
  gtk_widget_show_all(menu);
  void* indicator =
      indicator_new("quendrial-space-tray", "quendrial-space-tray", kCategoryApplicationStatus);
  if (indicator == nullptr) {
    base::log_warn("Tray unavailable: the indicator could not be created");
    return false;
  }
  set_theme_path(indicator, icon->parent_path().c_str());
  if (auto set_title =
          reinterpret_cast<AppIndicatorSetTitle>(::dlsym(library, "app_indicator_set_title"))) {
    set_title(indicator, "Quendrial Zozuz");
  }
  set_menu(indicator, GTK_MENU(menu));
  // Activated last, so that the icon folder, title and menu are in place when the indicator
  // appears.
  set_status(indicator, kStatusActive);
  return true;
}

}  // namespace varmello::shell
