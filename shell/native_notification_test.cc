// Chat notifications through the real notify-send on a private D-Bus session bus, received by a
// small recording notification server: a peer's name or message that starts with "-" arrives as
// the notification's text, never as an option of the program, and a message's tags reach a
// server that reads markup escaped.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/eventually_test_support.h"
#include "base/process.h"
#include "base/sandbox_test_support.h"
#include "shell/notification_server.h"
#include "shell/talk_overlay.h"
#include "testing/child_process.h"

namespace varmello::shell {
namespace {

// What the recorder offers on the bus. The order of the arguments of Notify matters to `on_call`,
// which picks summary and body by position.
constexpr const char* kIntrospection =
    "<node><interface name='org.freedesktop.Notifications'>"
    "<method name='GetServerInformation'><arg type='s' direction='out'/>"
    "<arg type='s' direction='out'/><arg type='s' direction='out'/>"
    "<arg type='s' direction='out'/></method>"
    "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
    "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/>"
    "<arg type='i' direction='in'/><arg type='u' direction='out'/></method>"
    "<method name='CloseNotification'><arg type='u' direction='in'/></method>"
    "</interface></node>";

// Owns org.freedesktop.Notifications on the bus at `address`, answers `capabilities` when asked
// for them and keeps the summary and body of every notification it is sent.
class NotificationRecorder {
 public:
  struct Shown {
    std::string summary;
    std::string body;
    // Lets the tests compare whole lists of notifications; the output operator makes a mismatch
    // readable in the test log.
    friend bool operator==(const Shown&, const Shown&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Shown& shown) {
      return out << "{" << shown.summary << " | " << shown.body << "}";
    }
  };

  // Returns once the bus name is held, the attempt has failed or 30 seconds have passed. It
  // reports no error itself, so a test has to ask `ready()` before it sends anything.
  explicit NotificationRecorder(std::string address,
                                std::vector<std::string> capabilities = {"body"})
      : address_(std::move(address)),
        capabilities_(std::move(capabilities)),
        context_(g_main_context_new()),
        loop_(g_main_loop_new(context_, FALSE)) {
    // Started in the body, not in the initialiser list: the mutex, the condition variable and the
    // flags are declared after `thread_` and would not exist yet when `run` touched them.
    thread_ = std::thread([this] { run(); });
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(30), [this] { return ready_ || failed_; });
  }
  ~NotificationRecorder() {
    // Quit from inside the loop's own context: an idle source runs once the loop runs, so a
    // loop that has not started yet still ends.
    GSource* quit = g_idle_source_new();
    g_source_set_callback(
        quit,
        [](gpointer loop) {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_, nullptr);
    g_source_attach(quit, context_);
    g_source_unref(quit);
    // The join comes before the loop, the context and the members go, since `run` uses them until
    // it returns.
    if (thread_.joinable()) thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

  bool ready() {
    std::lock_guard lock(mutex_);
    return ready_;
  }
  // Hands out a copy made under the lock, so a test can compare it while the loop's thread adds
  // more.
  std::vector<Shown> shown() {
    std::lock_guard lock(mutex_);
    return shown_;
  }

 private:
  // The thread's whole life: connect, register the object, ask for the name, serve calls until the
  // destructor quits the loop, then give things back.
  void run() {
    // GDBus delivers its callbacks to the context that is the thread's default when the object is
    // registered and the name requested. Without this push they would go to the global context,
    // which nothing here runs, and `ready_` would stay false.
    g_main_context_push_thread_default(context_);
    GError* error = nullptr;
    // A connection of its own to the given address, not the process's shared one. The message bus
    // flag makes it register with the daemon, which owning a name requires.
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    guint owner = 0;
    if (connection != nullptr && node != nullptr) {
      static const GDBusInterfaceVTable vtable = {
          &NotificationRecorder::on_call, nullptr, nullptr, {}};
      // Registered before the name is requested, so a client that finds the name also finds the
      // object behind it.
      g_dbus_connection_register_object(connection, "/org/freedesktop/Notifications",
                                        node->interfaces[0], &vtable, this, nullptr, nullptr);
      owner = g_bus_own_name_on_connection(
          connection, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
          &NotificationRecorder::on_name, &NotificationRecorder::on_lost, this, nullptr);
    }
    {
      std::lock_guard lock(mutex_);
      // Lets the constructor stop waiting at once instead of after 30 seconds. The loop below runs
      // even then, and the destructor ends it the same way.
      if (connection == nullptr || node == nullptr) failed_ = true;
    }
    changed_.notify_all();
    g_main_loop_run(loop_);
    // Zero means no name was requested. The name is given up while the connection is still open.
    if (owner != 0) g_bus_unown_name(owner);
    if (connection != nullptr) {
      g_dbus_connection_close_sync(connection, nullptr, nullptr);
      g_object_unref(connection);
    }
    if (node != nullptr) g_dbus_node_info_unref(node);
    if (error != nullptr) g_error_free(error);
    g_main_context_pop_thread_default(context_);
  }

  static void on_name(GDBusConnection*, const gchar*, gpointer self) {
    auto* recorder = static_cast<NotificationRecorder*>(self);
    {
      std::lock_guard lock(recorder->mutex_);
      recorder->ready_ = true;
    }
    recorder->changed_.notify_all();
  }
  // GDBus calls this both when the name cannot be had and when it is lost later. Just the first
  // counts as a failure: once `ready_` is set, `failed_` stays false.
  static void on_lost(GDBusConnection*, const gchar*, gpointer self) {
    auto* recorder = static_cast<NotificationRecorder*>(self);
    {
      std::lock_guard lock(recorder->mutex_);
      recorder->failed_ = !recorder->ready_;
    }
    recorder->changed_.notify_all();
  }
  // Runs on the loop's thread. Each branch answers the invocation once; without an answer the
  // caller would wait until its timeout.
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                      const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                      gpointer self) {
    auto* recorder = static_cast<NotificationRecorder*>(self);
    const std::string name = method;
    if (name == "GetServerInformation") {
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(ssss)", "recorder", "test", "1", "1.2"));
    } else if (name == "GetCapabilities") {
      std::vector<const gchar*> capabilities;
      // Borrows the strings without a lock, as `capabilities_` does not change after construction.
      // The "^as" format needs the closing null and copies the texts.
      for (const auto& capability : recorder->capabilities_) capabilities.push_back(capability.c_str());
      capabilities.push_back(nullptr);
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(^as)", const_cast<gchar**>(capabilities.data())));
    } else if (name == "Notify") {
      const gchar* summary = nullptr;
      const gchar* body = nullptr;
      // Arguments 3 and 4 follow the program's name, the id to replace and the icon. "&s" lends a
      // pointer into `parameters`, so the texts are copied into `shown_` before the call is
      // answered.
      g_variant_get_child(parameters, 3, "&s", &summary);
      g_variant_get_child(parameters, 4, "&s", &body);
      {
        // Stored before the reply goes out, so a sender that has its answer can count on the entry
        // being there.
        std::lock_guard lock(recorder->mutex_);
        recorder->shown_.push_back({summary, body});
      }
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 1u));
    } else {
      // CloseNotification returns nothing, and a null value sends an empty reply.
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  std::string address_;
  std::vector<std::string> capabilities_;
  GMainContext* context_;
  GMainLoop* loop_;
  std::thread thread_;
  // Guards `ready_`, `failed_` and `shown_`, which the loop's thread writes and the test's thread
  // reads.
  std::mutex mutex_;
  std::condition_variable changed_;
  bool ready_ = false;
  bool failed_ = false;
  std::vector<Shown> shown_;
};

class NativeNotification : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp keeps the test body from running, so `bus_` and `address_` are not used
    // unset.
    for (const char* program : {"notify-send", "dbus-daemon"}) {
      if (!base::find_program(program)) {
        GTEST_SKIP() << program << " is not installed (scripts/install-deps adds it)";
      }
    }
    // `--nofork` keeps the daemon in the process started here, and `--print-address=1` writes its
    // address to standard output, where the next statement reads it.
    bus_ = std::make_unique<testing::ChildProcess>(
        std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--print-address=1",
                                 "--address=unix:path=" + (dir_.path() / "bus").string()});
    auto address = bus_->read_line(std::chrono::seconds(30));
    ASSERT_TRUE(address && !address->empty()) << "the private session bus did not start";
    address_ = *address;
  }

  // notify-send run on the private bus; the body escaped as the server on the bus asks.
  void send(const std::string& title, const std::string& body) {
    base::ProcessRequest request =
        native_notification_request(title, body, notification_body_is_markup(address_));
    // Points notify-send at the private bus, so nothing appears on the desktop of whoever runs the
    // tests.
    request.env_overrides.emplace_back("DBUS_SESSION_BUS_ADDRESS", address_);
    auto ran = base::run_process(request);
    // The first check is that the program ran at all, the second that it ended with success; its
    // output explains a refusal.
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_TRUE(ran->success()) << ran->stdout_text << ran->stderr_text;
  }

  // Members are destroyed in reverse order, so `bus_` goes before the folder that holds its
  // socket.
  base::testing::TempDir dir_;
  std::unique_ptr<testing::ChildProcess> bus_;
  std::string address_;
};

TEST_F(NativeNotification, TextsStartingWithADashAreShownNotTakenForOptions) {
  NotificationRecorder recorder(address_);
  ASSERT_TRUE(recorder.ready()) << "the recording server did not get its bus name";

  // Dashes appear in the title, in the body and in both. Taken as an option, "--version" would
  // make notify-send print its version and send nothing, so the count would stay below five.
  const std::vector<NotificationRecorder::Shown> cases = {
      {"Anna", "--version"},   {"-u critical", "see you"},
      {"--help", "-t 1"},      {"Bob", "-- a reply that starts with two dashes"},
      {"Carol", "plain text"},
  };
  for (const auto& [title, body] : cases) {
    SCOPED_TRACE(title + " / " + body);
    send(title, body);
  }
  EXPECT_TRUE(base::testing::eventually([&] { return recorder.shown().size() >= cases.size(); },
                                        std::chrono::seconds(30)));
  // Compares the order as well as the texts.
  EXPECT_EQ(recorder.shown(), cases);
}

// A peer's message holding tags: a server that reads the body as markup gets it escaped, so it
// shows the text as written and follows no link or image; a plain-text server gets it as it is.
// The title is never markup.
TEST_F(NativeNotification, AMessagesTagsReachAMarkupServerEscaped) {
  EXPECT_FALSE(notification_body_is_markup(address_)) << "no server owns the name yet";
  const std::string title = "<b>Anna</b> & co";
  const std::string body = "<a href=\"file:///etc/passwd\">look</a> & <img src=\"x.png\"/>";
  // The recorder of one pass is destroyed at its end and gives up the bus name, which the next
  // pass needs to become ready.
  for (const bool markup : {false, true}) {
    SCOPED_TRACE(markup ? "body-markup" : "plain");
    std::vector<std::string> capabilities = {"body", "actions"};
    // Gives "body", "body-markup", "actions", so the markup entry has to be found among others.
    if (markup) capabilities.insert(capabilities.begin() + 1, "body-markup");
    NotificationRecorder recorder(address_, capabilities);
    ASSERT_TRUE(recorder.ready()) << "the recording server did not get its bus name";
    EXPECT_EQ(notification_body_is_markup(address_), markup);
    send(title, body);
    EXPECT_TRUE(base::testing::eventually([&] { return !recorder.shown().empty(); },
                                          std::chrono::seconds(30)));
    // The characters <, > and & are escaped and the quotes stay as they are. The title is expected
    // unchanged in both passes, although it holds a tag and an ampersand too.
    const std::string shown_body =
        markup ? "&lt;a href=\"file:///etc/passwd\"&gt;look&lt;/a&gt; &amp; &lt;img src=\"x.png\"/&gt;"
               : body;
    EXPECT_EQ(recorder.shown(), (std::vector<NotificationRecorder::Shown>{{title, shown_body}}));
  }
}

}  // namespace
}  // namespace varmello::shell
