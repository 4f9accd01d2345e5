/*
 * Looks a command name up in one static table, checks the JSON arguments against that entry's
 * specs and runs its handler, which answers through the reply it was given. Handlers wrapped by
 * `now` reply before they return. Local API calls and the egress check of a web page run on the
 * two threads of `shell_runtime` instead, and come back through `DesktopApp::run_on_main` before
 * they touch a window or the reply. Handlers dereference required arguments without testing them,
 * so `check_args` has to run first, and an entry's specs must agree with what its handler reads.
 */
#include "shell/desktop/commands.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <thread>
#include <vector>

#include "auth/egress_guard.h"
#include "base/text.h"
#include "daemon/core/app_state.h"
#include "daemon/core/daemon.h"
#include "daemon/core/local_proxy.h"
#include "shell/autostart.h"
#include "shell/desktop/call_media.h"
#include "shell/desktop/desktop_app.h"
#include "shell/desktop/overlay_windows.h"
#include "shell/identifiers.h"
#include "shell/talk_overlay.h"
#include "shell/window_labels.h"
#include "shell/window_shape.h"

namespace varmello::shell {

namespace {

namespace asio = boost::asio;
using Json = nlohmann::ordered_json;

// The shell's own asynchronous runtime: the local API calls of the commands run here, never on
// the GTK main thread.
asio::io_context& shell_runtime() {
  // Built on first use and never deleted, because the detached threads go on using the context.
  static asio::io_context* context = [] {
    auto* created = new asio::io_context(2);
    // `run()` returns as soon as there is no work left. Without this guard both threads could end
    // before the first command arrives, and later posts would never run.
    static auto guard = asio::make_work_guard(*created);
    for (int i = 0; i < 2; ++i) std::thread([created] { created->run(); }).detach();
    return created;
  }();
  return *context;
}

// The service tag under which a web-page window's address passes the egress guard.
constexpr std::string_view kWebPageWindowService = "skarvel_window";

// `number` takes integers and fractions alike, while `u32` takes only whole numbers from 0 to
// 4294967295.
enum class ArgType { text, boolean, number, u32, list };
struct ArgSpec {
  const char* name;
  ArgType type;
  bool required;
};

// The arguments, checked before a handler runs: missing required ones and wrong types refused.
class Args {
 public:
  // Keeps a reference, not a copy, so the object is usable only while the caller's JSON lives.
  // Work that outlasts the handler must take its values out first, as `open_skarvel_window` does.
  Args(const nlohmann::json& json) : json_(json) {}
  // Empty when the key is absent or null. `get` throws on a value of another type, so a name read
  // here needs a spec of the matching type in the command's table entry.
  std::optional<std::string> text(const char* name) const {
    auto* v = find(name);
    return v ? std::optional<std::string>(v->get<std::string>()) : std::nullopt;
  }
  std::optional<bool> boolean(const char* name) const {
    auto* v = find(name);
    return v ? std::optional<bool>(v->get<bool>()) : std::nullopt;
  }
  std::optional<double> number(const char* name) const {
    auto* v = find(name);
    return v ? std::optional<double>(v->get<double>()) : std::nullopt;
  }
  // The pointer leads into the caller's JSON and is null when the argument is absent.
  const nlohmann::json* list(const char* name) const { return find(name); }

 private:
  // Null counts as absent, the same rule as in `check_args`. The two must stay alike, or a
  // required argument could pass the check and still come back empty to a handler that
  // dereferences it.
  const nlohmann::json* find(const char* name) const {
    auto found = json_.find(name);
    if (found == json_.end() || found->is_null()) return nullptr;
    return &*found;
  }
  const nlohmann::json& json_;
};

// Returns the text of the first refusal in spec order, or nothing when the arguments fit. Keys
// without a spec are ignored.
std::optional<std::string> check_args(const std::string& command, const nlohmann::json& args,
                                      const std::vector<ArgSpec>& specs) {
  // This holds for commands without arguments too: the caller has to send an empty object, since
  // null or an array is refused.
  if (!args.is_object()) return "invalid args for command `" + command + "`: expected an object";
  for (const ArgSpec& spec : specs) {
    auto found = args.find(spec.name);
    bool absent = found == args.end() || found->is_null();
    if (absent) {
      if (spec.required) {
        return "invalid args `" + std::string(spec.name) + "` for command `" + command +
               "`: command " + command + " missing required key " + spec.name;
      }
      continue;
    }
    bool ok = false;
    switch (spec.type) {
      case ArgType::text:
        ok = found->is_string();
        break;
      case ArgType::boolean:
        ok = found->is_boolean();
        break;
      case ArgType::number:
        ok = found->is_number();
        break;
      case ArgType::u32:
        // Parsed JSON stores 7 as unsigned, -1 as signed and 7.0 as floating point, so only the
        // first gets as far as the range test. 4294967296 is unsigned but fails that test.
        ok = found->is_number_unsigned() && found->get<std::uint64_t>() <= 0xFFFFFFFFull;
        break;
      case ArgType::list:
        ok = found->is_array();
        break;
    }
    if (!ok) {
      // For example, `open_app_window` with appId 5 gives "invalid args `appId` for command
      // `open_app_window`: invalid type: number".
      return "invalid args `" + std::string(spec.name) + "` for command `" + command +
             "`: invalid type: " + found->type_name();
    }
  }
  return std::nullopt;
}

// The sense is inverted: an overlay result that holds a value holds the error text, and an empty
// one means success.
CommandAnswer from_overlay(const OverlayResult& result) {
  return result ? CommandAnswer::fail(*result) : CommandAnswer::ok(nullptr);
}

// Looks the label up again, so a label without a window is simply ignored.
void focus_existing(DesktopApp& app, const std::string& label) {
  if (ShellWindow* found = app.window(label)) {
    (void)found;
    app.present(label);
  }
}

CommandAnswer open_app_window(DesktopApp& app, const Args& args) {
  // The cleaned id, not the raw argument, goes into both the label and the page's query. An id
  // with nothing left after cleaning is refused, as it would give the bare label "app-".
  std::string id = sanitize_pass_app_id(*args.text("appId"));
  if (id.empty()) return CommandAnswer::fail("Invalid app_id");
  std::string label = "app-" + id;
  // The label identifies the window, so a second request for the same app brings the open one
  // forward; its title is then left as it was.
  if (app.window(label)) {
    focus_existing(app, label);
    return CommandAnswer::ok(nullptr);
  }
  WindowSpec spec{.label = label,
                  .title = *args.text("title"),
                  .page = "index.html?app=" + id,
                  .width = 1120,
                  .height = 740,
                  .min_width = 760,
                  .min_height = 520};
  // A value here is the error text. The window is presented only after creation succeeded.
  if (auto error = app.create_window(spec)) return CommandAnswer::fail(*error);
  app.present(label);
  return CommandAnswer::ok(nullptr);
}

// Works like `open_app_window`, with one window per note. An id that cleans to "n7" gives the
// label "note-n7" and the page "index.html?app=wendolary&note=n7".
CommandAnswer open_note_window(DesktopApp& app, const Args& args) {
  std::string id = sanitize_pass_app_id(*args.text("noteId"));
  if (id.empty()) return CommandAnswer::fail("Invalid note_id");
  std::string label = "note-" + id;
  if (app.window(label)) {
    focus_existing(app, label);
    return CommandAnswer::ok(nullptr);
  }
  WindowSpec spec{.label = label,
                  .title = note_window_title(*args.text("title")),
                  .page = "index.html?app=wendolary&note=" + id,
                  .width = 680,
                  .height = 640,
                  .min_width = 400,
                  .min_height = 380};
  if (auto error = app.create_window(spec)) return CommandAnswer::fail(*error);
  app.present(label);
  return CommandAnswer::ok(nullptr);
}

// Opens the page without asking the egress guard, so the check must come before the call, as in
// `open_skarvel_window`. `outside_page` marks the address as a full one, unlike the "index.html"
// pages of the other windows.
CommandAnswer open_web_page_window(DesktopApp& app, const WebPageTarget& page) {
  if (app.window(page.label)) {
    focus_existing(app, page.label);
    return CommandAnswer::ok(nullptr);
  }
  WindowSpec spec{.label = page.label,
                  .title = page.title,
                  .page = page.url,
                  .outside_page = true,
                  .width = 1200,
                  .height = 800,
                  .min_width = 720,
                  .min_height = 500};
  if (auto error = app.create_window(spec)) return CommandAnswer::fail(*error);
  app.present(page.label);
  return CommandAnswer::ok(nullptr);
}

// The guard of the service's own outside calls (without a service: the process's guard, which
// knows the environment's network mode).
std::shared_ptr<const auth::EgressGuard> egress_guard_of(DesktopApp& app) {
  // The lock covers both the look at the handle and the copying of the guard. The returned shared
  // pointer keeps the guard alive after the lock is released, even if the service goes away
  // meanwhile.
  std::lock_guard lock(app.daemon_mutex);
  if (app.daemon_handle != nullptr && app.daemon_handle->state().egress_guard) {
    return app.daemon_handle->state().egress_guard;
  }
  return auth::process_egress_guard();
}

// A web-page window's page is fetched by the program itself, so it passes the egress guard as the
// service's own outside calls do: before the terms are accepted and in the local-only mode only a
// page on this machine or the local network opens. The guard may read files, write the audit
// chain and look a local name up, so it runs on the shell's runtime, not on the window's thread.
void open_skarvel_window(DesktopApp& app, const Args& args, CommandReply& reply) {
  auto target = web_page_target(*args.text("url"), *args.text("title"));
  // The target is either an error text or a page; the error is answered at once, before any work
  // is posted.
  if (auto* error = std::get_if<std::string>(&target)) return reply(CommandAnswer::fail(*error));
  WebPageTarget page = std::get<WebPageTarget>(std::move(target));
  // An open window is only brought forward, which fetches nothing new, so the guard is not asked
  // again.
  if (app.window(page.label)) {
    focus_existing(app, page.label);
    return reply(CommandAnswer::ok(nullptr));
  }
  // The guard is fetched here, before the post, while the check itself runs on the runtime. Page
  // and reply are moved into the task because the handler's arguments are gone by then; `app` is
  // held by reference and must outlive the task.
  asio::post(shell_runtime(), [&app, guard = egress_guard_of(app), page = std::move(page),
                               reply = std::move(reply)] {
    std::optional<std::string> refusal;
    if (auto verdict = guard->check(kWebPageWindowService, page.url); !verdict) {
      refusal = verdict.error().message();
    }
    // Back on the main thread, `open_web_page_window` looks for the label once more. Two quick
    // requests for one page can both get past the first look, and the second must then find the
    // window the first one made.
    DesktopApp::run_on_main([&app, page, refusal, reply] {
      reply(refusal ? CommandAnswer::fail(*refusal) : open_web_page_window(app, page));
    });
  });
}

// Parameters are taken by value so that the coroutine owns them: the caller's temporaries are gone
// once it suspends at the `co_await`.
asio::awaitable<void> proxy_task(std::string url, std::string token, std::string method,
                                 std::string path, std::optional<std::string> body,
                                 CommandReply reply) {
  daemon::ProxyResult result = co_await daemon::proxy_local_api(
      std::move(url), std::move(token), std::move(method), std::move(path), std::move(body));
  CommandAnswer answer;
  // A `ProxyAnswer` counts as success whatever status it carries, so the receiver has to look at
  // `status` itself. Only the other alternative, an error text, becomes a failed command.
  if (auto* ok = std::get_if<daemon::ProxyAnswer>(&result)) {
    answer = CommandAnswer::ok(Json{{"status", ok->status}, {"body", ok->body}});
  } else {
    answer = CommandAnswer::fail(std::get<std::string>(result));
  }
  DesktopApp::run_on_main(
      [reply = std::move(reply), answer = std::move(answer)] { reply(answer); });
}

CommandAnswer open_pass_app_in_main(DesktopApp& app, const Args& args) {
  std::string id = sanitize_pass_app_id(*args.text("appId"));
  if (id.empty()) return CommandAnswer::fail("Invalid app_id");
  // Navigation comes first, so the quick action is emitted only after the main window was told to
  // go to the app.
  app.navigate_in_app(TrayNavigatePayload{.app = id});
  auto action = args.text("action");
  // The action is used for this one app only; for other ids, or when it is blank, it is dropped
  // and the command still succeeds.
  if (action && !is_blank(*action) && id == "omberlayne") {
    app.emit("omberlayne-quick-action",
             Json{{"action", sanitize_pass_app_id(base::trim_white_space(*action))}});
  }
  return CommandAnswer::ok(nullptr);
}

using Handler = std::function<void(DesktopApp&, const Args&, CommandReply&)>;
// One row of the table: the name to match, the specs checked beforehand, and the handler. The
// handler gets the reply by reference, so it can call it at once or move it into later work.
struct Command {
  const char* name;
  std::vector<ArgSpec> args;
  Handler run;
};

// A handler that answers at once.
Handler now(std::function<CommandAnswer(DesktopApp&, const Args&)> body) {
  // The body's answer goes out before the handler returns, so a slow body holds up the thread that
  // dispatched the command.
  return [body = std::move(body)](DesktopApp& app, const Args& args, CommandReply& reply) {
    reply(body(app, args));
  };
}

// Built on the first call and shared from then on. Names should be unique, since the search stops
// at the first match.
const std::vector<Command>& command_table() {
  static const std::vector<Command> table = {
      {"get_daemon_connection", {}, now([](DesktopApp& app, const Args&) {
         return CommandAnswer::ok(
             Json{{"url", app.connection.url}, {"token", app.connection.token}});
       })},
      {"daemon_api_proxy",
       {{"method", ArgType::text, true},
        {"path", ArgType::text, true},
        {"body", ArgType::text, false}},
       [](DesktopApp& app, const Args& args, CommandReply& reply) {
         asio::co_spawn(shell_runtime(),
                        proxy_task(app.connection.url, app.connection.token, *args.text("method"),
                                   *args.text("path"), args.text("body"), std::move(reply)),
                        asio::detached);
       }},
      {"focus_main_window", {}, now([](DesktopApp& app, const Args&) {
         app.show_main_window();
         return CommandAnswer::ok(nullptr);
       })},
      {"get_global_shortcuts", {}, now([](DesktopApp&, const Args&) {
         return CommandAnswer::ok(Json{{"talk_hub", "Alt+Shift+Space"},
                                       {"pellinor", "Alt+Shift+C"},
                                       {"omberlayne", "Alt+Shift+R"}});
       })},
      {"open_app_window",
       {{"appId", ArgType::text, true}, {"title", ArgType::text, true}},
       now(open_app_window)},
      {"open_note_window",
       {{"noteId", ArgType::text, true}, {"title", ArgType::text, true}},
       now(open_note_window)},
      {"open_skarvel_window",
       {{"url", ArgType::text, true}, {"title", ArgType::text, true}},
       open_skarvel_window},
      {"get_autostart_enabled", {}, now([](DesktopApp&, const Args&) {
         return CommandAnswer::ok(is_enabled());
       })},
      {"set_autostart_enabled",
       {{"enabled", ArgType::boolean, true}},
       now([](DesktopApp&, const Args& args) {
         // Answers with the state `set_enabled` returned, not with the value that was asked for.
         auto result = set_enabled(*args.boolean("enabled"));
         return result ? CommandAnswer::ok(*result) : CommandAnswer::fail(result.error().message());
       })},
      {"set_talk_active_view",
       {{"active", ArgType::boolean, true}, {"channelId", ArgType::text, false}},
       now([](DesktopApp& app, const Args& args) {
         app.active_view.set(*args.boolean("active"), args.text("channelId"));
         return CommandAnswer::ok(nullptr);
       })},
      {"mark_talk_channel_read",
       {{"channelId", ArgType::text, true}},
       now([](DesktopApp& app, const Args& args) {
         // Trimmed, then cleaned. If nothing is left, no bubble is removed and no event goes out,
         // yet the command succeeds.
         std::string id = sanitize_pass_app_id(base::trim_white_space(*args.text("channelId")));
         if (!id.empty()) {
           // The stored bubbles go first, so a listener that asks for the pending ones on this
           // event no longer gets this channel's.
           app.pending_bubbles.remove_channel(id);
           app.emit("talk-channel-read", Json{{"channelId", id}});
         }
         return CommandAnswer::ok(nullptr);
       })},
      {"get_pending_talk_bubbles", {}, now([](DesktopApp& app, const Args&) {
         Json list = Json::array();
         // Works on a snapshot, so the list is not read in place while it is turned into JSON.
         // With nothing pending the answer is an empty array, not null.
         for (const auto& message : app.pending_bubbles.snapshot())
           list.push_back(message.to_json());
         return CommandAnswer::ok(list);
       })},
      {"clear_pending_talk_bubble",
       {{"channelId", ArgType::text, false}},
       now([](DesktopApp& app, const Args& args) {
         app.pending_bubbles.clear(args.text("channelId"));
         return CommandAnswer::ok(nullptr);
       })},
      {"get_talk_overlay_state", {}, now([](DesktopApp& app, const Args&) {
         return CommandAnswer::ok(
             talk_overlay_visibility(app.visible("talk-bubble"), app.visible("talk-popover")));
       })},
      {"get_talk_overlay_capabilities", {}, now([](DesktopApp&, const Args&) {
         return CommandAnswer::ok(talk_overlay_capabilities());
       })},
      {"send_talk_native_notification",
       {{"title", ArgType::text, true},
        {"body", ArgType::text, true},
        {"channelId", ArgType::text, false},
        {"sound", ArgType::boolean, false}},
       now([](DesktopApp&, const Args& args) {
         std::optional<std::string> channel;
         // An absent channel stays unset instead of becoming empty text. Sound is on unless the
         // caller passes false.
         if (auto given = args.text("channelId")) channel = sanitize_pass_app_id(*given);
         send_native_notification_impl(*args.text("title"), *args.text("body"), channel,
                                       args.boolean("sound").value_or(true));
         return CommandAnswer::ok(nullptr);
       })},
      {"show_talk_bubble", {}, now([](DesktopApp& app, const Args&) {
         return from_overlay(show_talk_bubble_impl(app));
       })},
      {"hide_talk_bubble", {}, now([](DesktopApp& app, const Args&) {
         return from_overlay(hide_talk_bubble_impl(app));
       })},
      {"move_talk_bubble_by",
       {{"dx", ArgType::number, true}, {"dy", ArgType::number, true}},
       now([](DesktopApp& app, const Args& args) {
         return from_overlay(move_talk_bubble_by_impl(app, *args.number("dx"), *args.number("dy")));
       })},
      {"snap_talk_bubble_to_edge", {}, now([](DesktopApp& app, const Args&) {
         return from_overlay(snap_talk_bubble_to_edge_impl(app));
       })},
      {"set_talk_bubble_expanded",
       {{"extraHeight", ArgType::number, true},
        {"headCount", ArgType::u32, false},
        {"menuOpen", ArgType::boolean, false}},
       now([](DesktopApp& app, const Args& args) {
         return from_overlay(set_talk_bubble_expanded_impl(app, *args.number("extraHeight")));
       })},
      {"set_talk_bubble_shape",
       {{"parts", ArgType::list, true}},
       now([](DesktopApp& app, const Args& args) {
         // `check_args` only made sure that this is an array; its elements are judged here, and
         // one bad reading refuses the whole shape.
         auto parts = read_shape_parts(*args.list("parts"));
         if (!parts) return CommandAnswer::fail("Invalid bubble shape");
         return from_overlay(set_talk_bubble_shape_impl(app, std::move(*parts)));
       })},
      {"toggle_talk_popover",
       {{"channelId", ArgType::text, false}},
       now([](DesktopApp& app, const Args& args) {
         return from_overlay(toggle_talk_popover_impl(app, args.text("channelId"), std::nullopt));
       })},
      {"open_talk_quick_hub",
       {{"tab", ArgType::text, false}},
       now([](DesktopApp& app, const Args& args) {
         return from_overlay(open_talk_quick_hub_impl(app, args.text("tab")));
       })},
      {"toggle_talk_quick_hub",
       {{"tab", ArgType::text, false}},
       now([](DesktopApp& app, const Args& args) {
         return from_overlay(toggle_talk_quick_hub_impl(app, args.text("tab")));
       })},
      {"open_pass_app_in_main",
       {{"appId", ArgType::text, true}, {"action", ArgType::text, false}},
       now(open_pass_app_in_main)},
      {"get_call_support", {}, now([](DesktopApp& app, const Args&) {
         // Without a main window the view is null, and `call_support` then reports both features
         // as off.
         ShellWindow* main = app.window("main");
         return CommandAnswer::ok(call_support(main ? main->view : nullptr));
       })},
      {"open_talk_channel_in_main",
       {{"channelId", ArgType::text, false}},
       now([](DesktopApp& app, const Args& args) {
         app.navigate_in_app(
             TrayNavigatePayload{.app = "murrowen", .channel_id = args.text("channelId")});
         return CommandAnswer::ok(nullptr);
       })},
  };
  return table;
}

}  // namespace

// Calls the reply itself only for a refusal or an unknown name; otherwise the handler answers,
// possibly after this function has returned.
void dispatch_command(DesktopApp& app, const std::string& command, const nlohmann::json& args,
                      CommandReply reply) {
  for (const Command& entry : command_table()) {
    if (command != entry.name) continue;
    if (auto refusal = check_args(command, args, entry.args)) {
      reply(CommandAnswer::fail(*refusal));
      return;
    }
    Args view(args);
    // The handler may have moved the reply away, so it must not be used after this call.
    entry.run(app, view, reply);
    return;
  }
  reply(CommandAnswer::fail("command " + command + " not found"));
}

// Sends a request nobody waits for. It takes the same path as `daemon_api_proxy`, but with a reply
// that drops the answer, so a failure goes unnoticed by the caller.
void post_to_local_api(DesktopApp& app, std::string method, std::string path,
                       std::optional<std::string> body) {
  CommandReply ignore = [](CommandAnswer) {};
  asio::co_spawn(shell_runtime(),
                 proxy_task(app.connection.url, app.connection.token, std::move(method),
                            std::move(path), std::move(body), std::move(ignore)),
                 asio::detached);
}

}  // namespace varmello::shell
