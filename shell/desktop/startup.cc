/*
 * Brings the service up on a pool of background threads, waits for its handle, then does the rest
 * on the calling thread, which ends up in the GTK main loop. Talk events flow the other way: a
 * coroutine on the pool reads them, and the actions that show a window or emit to a page go
 * through DesktopApp::run_on_main. Launch arguments take one path, handle_command_line, whether
 * they come from this launch or from a later one. The runtime, the service handle and the app are
 * static because threads, timers and signal handlers keep using them by address.
 */
#include "shell/desktop/startup.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <future>
#include <thread>

#include "base/log.h"
#include "daemon/core/config.h"
#include "daemon/core/daemon.h"
#include "daemon/service/service_modules.h"
#include "shell/autostart.h"
#include "shell/crash_report.h"
#include "shell/desktop/commands.h"
#include "shell/desktop/desktop_app.h"
#include "shell/desktop/overlay_windows.h"
#include "shell/desktop/tray.h"
#include "shell/event_forwarder.h"
#include "shell/intents.h"
#include "shell/json_text.h"
#include "shell/single_instance.h"
#include "shell/talk_notification_prefs.h"

namespace varmello::shell {

namespace {

namespace asio = boost::asio;

// The service's own multi-threaded runtime (one worker per processor), alive for the process.
struct ServiceRuntime {
  asio::io_context context;
  // Keeps run() from returning while the context has no work; without it the threads started below
  // could end before the first coroutine is spawned. It is built from context, so it must be
  // declared after it.
  asio::executor_work_guard<asio::io_context::executor_type> guard{context.get_executor()};
  std::vector<std::thread> threads;
  ServiceRuntime() {
    // hardware_concurrency() may answer 0 when the count is unknown; the floor turns 0 or 1 into
    // 2, while 8 stays 8.
    unsigned count = std::max(2u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < count; ++i) threads.emplace_back([this] { context.run(); });
    for (auto& thread : threads) thread.detach();
  }
};

// The promise belongs to the caller and must live until a value is set. An exception derived from
// std::exception becomes an error result, so the thread waiting on the future gets an answer
// instead of blocking for good.
asio::awaitable<void> start_into(daemon::DaemonConfig config,
                                 std::promise<base::Result<daemon::DaemonHandle>>& result) {
  try {
    result.set_value(co_await daemon::start_daemon(std::move(config), daemon::DaemonOptions{}));
  } catch (const std::exception& error) {
    result.set_value(base::Error::internal(error.what()));
  }
}

class DesktopForwarderActions : public ForwarderActions {
 public:
  explicit DesktopForwarderActions(DesktopApp& app) : app_(app) {}
  void push_pending(PendingBubbleMsg message) override {
    app_.pending_bubbles.push(std::move(message));
  }
  void emit_incoming(const nlohmann::json& payload) override {
    DesktopApp::run_on_main([this, payload] { app_.emit("talk-incoming-message", payload); });
  }
  bool is_channel_actively_viewed(const std::string& channel_id) override {
    return app_.main_has_focus() && app_.active_view.shows(channel_id);
  }
  void notify(const std::string& title, const std::string& body, const std::string& channel_id,
              bool sound) override {
    send_native_notification_impl(title, body, channel_id, sound);
  }
  void show_bubble() override {
    DesktopApp::run_on_main([this] { (void)show_talk_bubble_impl(app_); });
  }

 private:
  DesktopApp& app_;
};

// The parameters are taken by value so that they live in the coroutine frame; the forwarder is
// given *actions, which the shared pointer keeps alive for as long as the loop runs.
asio::awaitable<void> forward_local_events(base::Broadcast<std::string>::Receiver receiver,
                                           std::shared_ptr<DesktopForwarderActions> actions,
                                           std::string node_id, std::filesystem::path vault_dir) {
  TalkEventForwarder forwarder(*actions, std::move(node_id), std::move(vault_dir));
  for (;;) {
    auto received = co_await receiver.recv();
    if (received.is_closed()) co_return;
    if (!received.has_value()) continue;  // fell behind: the lost events are not looked at
    forwarder.handle(received.value());
  }
}

// A plan that is neither show_main nor deliver is dropped. A delivered intent goes out twice, to
// the service's inbox path and as an event to the pages; a brindlet payload, if the plan has one,
// follows as a second event.
void dispatch_pass_intent(DesktopApp& app, const std::string& target,
                          const std::optional<std::string>& action,
                          const std::vector<std::string>& sources,
                          const std::optional<std::string>& destination) {
  PassDelivery delivery = plan_pass_intent(target, action, sources, destination);
  if (delivery.kind == PassDelivery::Kind::show_main) return app.show_main_window();
  if (delivery.kind != PassDelivery::Kind::deliver) return;
  post_to_local_api(app, "POST", delivery.inbox_path(), json_text(delivery.intent));
  app.emit("pass-intent", delivery.intent);
  if (delivery.brindlet_incoming) app.emit("brindlet-incoming", *delivery.brindlet_incoming);
}

void handle_command_line(DesktopApp& app, const std::vector<std::string>& arguments) {
  CommandLinePlan plan = read_command_line(arguments);
  switch (plan.kind) {
    case CommandLinePlan::Kind::nothing:
      return;
    case CommandLinePlan::Kind::open_chat:
      app.navigate_in_app(TrayNavigatePayload{.app = "murrowen", .channel_id = plan.channel});
      return;
    case CommandLinePlan::Kind::pass_intent:
      dispatch_pass_intent(app, plan.target, plan.action, plan.paths, plan.destination);
      return;
  }
}

// WebKitWebDriver starts the program with "--automation": the main window's view is the one
// the driver controls.
void connect_automation(DesktopApp& app) {
  g_signal_connect(
      app.context(), "automation-started",
      G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
        WebKitApplicationInfo* info = webkit_application_info_new();
        webkit_application_info_set_name(info, "quendrial");
        webkit_application_info_set_version(info, 2, 32, 0);
        webkit_automation_session_set_application_info(session, info);
        webkit_application_info_unref(info);
        g_signal_connect(session, "create-web-view",
                         G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) {
                           auto* app = static_cast<DesktopApp*>(data);
                           // Looked up when the driver asks, not when the signal is connected, so
                           // this can be wired before the main window is created; a missing window
                           // answers null.
                           ShellWindow* main = app->window("main");
                           app->show_main_window();
                           return main ? main->view : nullptr;
                         }),
                         data);
      }),
      &app);
}

}  // namespace

int run_desktop(int argc, char** argv) {
  // Copied before gtk_init, which removes the options it knows from argv. The program's own name
  // is left out, so a launch without arguments gives an empty list.
  std::vector<std::string> arguments(argv + 1, argv + argc);
  const bool autostart =
      std::find(arguments.begin(), arguments.end(), "--autostart") != arguments.end();
  const bool automation =
      std::find(arguments.begin(), arguments.end(), "--automation") != arguments.end();

  // A copy already runs: it takes this launch's intents (an autostart launch brings none).
  if (!automation && hand_over_to_running_instance(arguments)) {
    return 0;
  }

  gtk_init(&argc, &argv);

  daemon::DaemonConfig config = daemon::DaemonConfig::defaults();
  // Port 0 lets the system pick a free port on the loopback address, so the real address is known
  // only from the handle's base_url after the start.
  config.bind = "127.0.0.1:0";
  config.api_token = daemon::generate_session_token();
  config.static_dir.reset();
  config.enable_sync = true;

  static ServiceRuntime runtime;
  std::promise<base::Result<daemon::DaemonHandle>> started;
  asio::co_spawn(runtime.context, start_into(std::move(config), started), asio::detached);
  // Blocks this thread until the service is up or has failed. The coroutine runs on the pool's
  // threads, so the wait does not hold it up, and the local promise is still alive when start_into
  // sets it.
  base::Result<daemon::DaemonHandle> handle = started.get_future().get();
  if (!handle) {
    fail_fatal("failed to start embedded quendrial-daemon: " + handle.error().to_string());
  }
  static daemon::DaemonHandle daemon_handle = std::move(*handle);

  static DesktopApp app(automation);
  if (automation) connect_automation(app);
  app.connection = {daemon_handle.base_url, daemon_handle.api_token};
  app.daemon_handle = &daemon_handle;
  app.service_runtime = &runtime.context;

  WindowSpec main_spec{.label = "main",
                       .title = "Quendrial Zozuz",
                       .page = "index.html",
                       .width = 1320,
                       .height = 840,
                       .min_width = 900,
                       .min_height = 580};
  if (auto error = app.create_window(main_spec)) {
    fail_fatal("error while building Quendrial Zozuz: " + *error);
  }

  TalkNotificationPrefsDto prefs = load_talk_notification_prefs(daemon_handle.vault_dir);
  if (prefs.bubble_enabled && !prefs.notify_dnd && !automation) {
    // Two one-shot timers, at 1.8 and 4.3 seconds, which fire only once the main loop runs. The
    // callback must be a plain function pointer; it reaches app without a capture because app is
    // static.
    for (guint delay : {1800u, 4300u}) {
      g_timeout_add(
          delay,
          +[](gpointer) -> gboolean {
            (void)show_talk_bubble_impl(app);
            return G_SOURCE_REMOVE;
          },
          nullptr);
    }
  }
  auto actions = std::make_shared<DesktopForwarderActions>(app);
  // The subscription is taken here, as the argument is evaluated, and not when the coroutine first
  // runs on the pool.
  asio::co_spawn(runtime.context,
                 forward_local_events(daemon_handle.subscribe_talk_events(), actions,
                                      daemon_handle.node_id, daemon_handle.vault_dir),
                 asio::detached);

  build_system_tray(app);
  apply_startup_default();

  if (autostart) {
    app.hide("main");
  } else {
    app.show_main_window();
    handle_command_line(app, arguments);
  }
  if (!listen_for_later_launches([](std::vector<std::string> later) {
        DesktopApp::run_on_main([later = std::move(later)] {
          // A plain later launch brings the window forward; an autostart one changes nothing.
          if (std::find(later.begin(), later.end(), "--autostart") != later.end()) return;
          // An empty list is a launch without arguments; otherwise the plan decides whether a
          // window shows.
          if (later.empty()) return app.show_main_window();
          handle_command_line(app, later);
        });
      })) {
    base::log_warn("Later launches cannot reach this copy: the instance socket is taken");
  }
  base::log_info("Quendrial Zozuz started", {{"url", daemon_handle.base_url}});
  // The timers set above fire from here on. The tray's quit leaves through std::_Exit, so it never
  // comes back to this line.
  gtk_main();
  return 0;
}

}  // namespace varmello::shell
