#include "testing/secret_service.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "base/eventually_test_support.h"
#include "base/process.h"

namespace varmello::testing {

namespace {

// Whether secret-tool reaches an unlocked collection: a lookup of an absent item answers with
// status 1 and no output once the daemon serves "login".
bool keyring_answers(const std::vector<std::pair<std::string, std::string>>& env) {
  base::ProcessRequest request;
  request.program = "secret-tool";
  request.args = {"store", "--label=probe", "service", "varmello-probe", "account", "probe"};
  request.env_overrides = env;
  request.stdin_data = "probe";
  request.timeout = std::chrono::milliseconds(5'000);
  auto output = base::run_process(request);
  return output && output->success();
}

}  // namespace

std::unique_ptr<SecretService> SecretService::start(std::string& skip_reason) {
  for (const char* program : {"dbus-daemon", "gnome-keyring-daemon", "secret-tool"}) {
    if (!base::find_program(program)) {
      skip_reason = std::string(program) + " is not installed (scripts/install-deps adds it)";
      return nullptr;
    }
  }
  std::unique_ptr<SecretService> service(new SecretService());
  service->home_ = std::make_unique<base::testing::TempDir>();
  auto home = service->home_->path();
  auto runtime = home / "run";
  std::filesystem::create_directories(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  std::vector<std::pair<std::string, std::string>> env{
      {"HOME", home.string()},
      {"XDG_RUNTIME_DIR", runtime.string()},
      {"XDG_DATA_HOME", (home / "share").string()},
      {"XDG_CONFIG_HOME", (home / "config").string()},
  };
  try {
    // A session bus that starts no service on demand: a client asking for the secret service
    // before the keyring below has taken its name would otherwise have the bus start a second
    // keyring daemon, one without the password, which then holds the name and can neither
    // create nor unlock the login keyring (it asks a prompter that cannot show itself).
    const std::filesystem::path bus_config = home / "bus.conf";
    {
      std::ofstream config(bus_config);
      config
          << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
             "<busconfig>\n"
             "  <type>session</type>\n"
             "  <listen>unix:path="
          << (runtime / "bus").native()
          << "</listen>\n"
             "  <auth>EXTERNAL</auth>\n"
             "  <policy context=\"default\">\n"
             "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
             "    <allow eavesdrop=\"true\"/>\n"
             "    <allow own=\"*\"/>\n"
             "  </policy>\n"
             "</busconfig>\n";
      if (!config.flush()) {
        skip_reason = "cannot write the private bus configuration";
        return nullptr;
      }
    }
    service->bus_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"dbus-daemon", "--config-file=" + bus_config.string(), "--nofork",
                                 "--print-address=1"},
        env);
    auto address = service->bus_->read_line(std::chrono::seconds(10));
    if (!address || address->empty()) {
      skip_reason = "the private D-Bus session bus did not start";
      return nullptr;
    }
    service->bus_address_ = *address;
    env.emplace_back("DBUS_SESSION_BUS_ADDRESS", *address);
    service->keyring_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"gnome-keyring-daemon", "--foreground", "--components=secrets",
                                 "--unlock"},
        env, std::string("varmello-test-password"));
  } catch (const std::exception& failure) {
    skip_reason = failure.what();
    return nullptr;
  }
  if (!base::testing::eventually([&] { return keyring_answers(env); }, std::chrono::seconds(45))) {
    skip_reason = "gnome-keyring-daemon did not serve an unlocked login keyring";
    return nullptr;
  }
  if (const char* old = ::getenv("DBUS_SESSION_BUS_ADDRESS")) service->saved_bus_address_ = old;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", service->bus_address_.c_str(), 1);
  return service;
}

SecretService::~SecretService() {
  if (saved_bus_address_) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", saved_bus_address_->c_str(), 1);
  } else if (!bus_address_.empty()) {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  keyring_.reset();
  bus_.reset();
}

}  // namespace varmello::testing
