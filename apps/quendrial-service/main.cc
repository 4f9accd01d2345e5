// quendrial-service: the local service alone, for headless machines, the bridged sync service
// and tests. Prints one line with the base URL and the token (or the file that holds it) once
// it listens; SIGINT and SIGTERM stop it gracefully.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/use_future.hpp>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <future>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "apps/quendrial-service/options.h"
#include "apps/quendrial-service/service_contexts.h"
#include "apps/quendrial-service/token_file.h"
#include "auth/http_client.h"
#include "base/allocator_arenas.h"
#include "base/blocking_pool_stop.h"
#include "base/file_io.h"
#include "base/process.h"
#include "base/program_files.h"
#include "base/result.h"
#include "base/text.h"
#include "daemon/core/config.h"
#include "daemon/core/daemon.h"
#include "daemon/core/route_table.h"
#include "daemon/profiles/cloud_calls.h"
#include "daemon/service/service_modules.h"
#include "updates/program_replacement.h"

namespace {

using namespace varmello;
namespace asio = boost::asio;

constexpr int kExitStartFailure = 1;
constexpr int kExitBadOptions = 2;

// `new_token_file` receives the token file to write once the service has started: one named by
// --token-file that does not exist yet.
base::Result<daemon::DaemonConfig> config_from(
    const apps::ServiceOptions& options, std::string& token_note,
    std::optional<std::filesystem::path>& new_token_file) {
  daemon::DaemonConfig config = options.config_dir
                                    ? daemon::DaemonConfig::under(*options.config_dir)
                                    : daemon::DaemonConfig::defaults();
  if (options.bind) config.bind = *options.bind;
  // Without --static-dir an installed program serves the web interface installed beside it.
  config.static_dir = options.static_dir
                          ? options.static_dir
                          : base::installed_web_folder(base::running_program_folder());
  config.enable_sync = options.enable_sync;
  config.isolated = options.isolated;
  if (options.probe_private_origin) config.probe_private_origin = *options.probe_private_origin;
  if (options.test_root_ca) {
    auto pem = base::read_file(*options.test_root_ca);
    if (!pem) {
      return base::Error::invalid("Cannot read the test root certificate " +
                                  options.test_root_ca->string() + ": " + pem.error().message());
    }
    auth::add_test_root_certificate(std::move(*pem));
  }
  if (options.test_cloud_token_file) {
    auto token = base::read_file(*options.test_cloud_token_file);
    const std::string_view text = token ? base::trim_white_space(*token) : std::string_view();
    if (text.empty()) {
      return base::Error::invalid("Cannot read a cloud token from " +
                                  options.test_cloud_token_file->string());
    }
    daemon::profiles::set_cloud_access_token_for_testing(std::string(text));
  }
  if (options.token) config.api_token = *options.token;
  if (options.token_file) {
    // A missing file keeps the fresh token of the defaults.
    if (auto kept = TRY(apps::read_token_file(*options.token_file))) {
      config.api_token = std::move(*kept);
    } else {
      new_token_file = *options.token_file;
    }
    config.token_file = std::filesystem::absolute(*options.token_file);
    token_note = " (token in " + options.token_file->string() + ")";
  } else {
    token_note = "/?token=" + config.api_token;
  }
  return config;
}

// Result<DaemonHandle> has no empty state, which co_spawn's future form needs.
asio::awaitable<void> start_into(daemon::DaemonConfig config, daemon::DaemonOptions options,
                                 std::promise<base::Result<daemon::DaemonHandle>>& result) {
  try {
    result.set_value(co_await daemon::start_daemon(std::move(config), std::move(options)));
  } catch (const std::exception& error) {
    result.set_value(
        base::Error::internal(std::string("The service failed while starting: ") + error.what()));
  }
}

std::mutex& replacement_mutex() {
  static std::mutex mutex;
  return mutex;
}
std::optional<std::filesystem::path>& pending_replacement() {
  static std::optional<std::filesystem::path> program;
  return program;
}
// The command line this program was started with (without the program's name): the program that
// replaces it runs with the same one, so that it comes back on the same configuration folder,
// address, token and options.
std::vector<std::string>& started_with() {
  static std::vector<std::string> arguments;
  return arguments;
}

// Executes the program that replaced this one in place, once the service has stopped and its
// files and lock are closed; returns only when that fails.
void run_pending_replacement() {
  std::optional<std::filesystem::path> program;
  {
    std::lock_guard lock(replacement_mutex());
    program = pending_replacement();
  }
  if (!program) return;
  std::cout.flush();
  const std::string path = program->string();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (std::string& argument : started_with()) argv.push_back(argument.data());
  argv.push_back(nullptr);
  ::execv(path.c_str(), argv.data());
  std::cerr << "quendrial-service: cannot start the updated program " << path << "\n";
}

int run_service(const apps::ServiceOptions& options) {
  std::string token_note;
  std::optional<std::filesystem::path> new_token_file;
  auto config = config_from(options, token_note, new_token_file);
  if (!config) {
    std::cerr << config.error().to_string() << "\n";
    return kExitStartFailure;
  }

  apps::ServiceContexts contexts(apps::service_thread_counts());
  // Signals are caught before start-up, so that a stop during start is not lost.
  asio::signal_set signals(contexts.service, SIGINT, SIGTERM);
  std::promise<void> stop_requested;
  std::future<void> stop_signal = stop_requested.get_future();
  std::once_flag stop_once;
  auto request_stop = [&] { std::call_once(stop_once, [&] { stop_requested.set_value(); }); };
  signals.async_wait([&](const boost::system::error_code& error, int) {
    if (!error) request_stop();
  });

  daemon::DaemonOptions daemon_options{.connection_executors = contexts.connection_executors()};
  std::promise<base::Result<daemon::DaemonHandle>> start_result;
  asio::co_spawn(contexts.service,
                 start_into(std::move(*config), std::move(daemon_options), start_result),
                 asio::detached);
  base::Result<daemon::DaemonHandle> handle = start_result.get_future().get();
  if (!handle) {
    std::cerr << handle.error().to_string() << "\n";
    signals.cancel();
    contexts.stop_and_join();
    return kExitStartFailure;
  }
  auto stop_service = [&] {
    handle->shutdown();
    // The outside programs that requests still wait for end now: the stop would otherwise wait
    // for them (a pool thread held in one holds the exit) or leave them running.
    base::stop_running_processes(std::chrono::seconds(2));
    // So do the outgoing calls they wait for: a server that does not answer would hold the stop
    // (and a pool thread) until the call's own time-out.
    auth::abandon_running_transfers();
    std::future<void> stopped =
        asio::co_spawn(contexts.service, handle->stopped(), asio::use_future);
    stopped.get();
  };
  // Written only now that the configuration folder is this service's: a start that another
  // service's lock refuses leaves no file naming a token that nobody accepts.
  if (new_token_file) {
    if (auto written = apps::write_token_file(*new_token_file, handle->api_token); !written) {
      std::cerr << written.error().to_string() << "\n";
      stop_service();
      signals.cancel();
      contexts.stop_and_join();
      return kExitStartFailure;
    }
  }
  std::cout << "Quendrial service listening on " << handle->base_url << token_note << std::endl;
  // An AppImage replaced in place: this copy stops gracefully (requests answered, the lock
  // released) and main() then executes the new file in this process.
  updates::set_program_replacement_handler([&](const std::filesystem::path& program) {
    {
      std::lock_guard lock(replacement_mutex());
      pending_replacement() = program;
    }
    request_stop();
  });

  stop_signal.wait();
  stop_service();
  updates::set_program_replacement_handler(nullptr);
  signals.cancel();
  contexts.stop_and_join();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread: memory freed after a sync round goes back to a few arenas, not dozens,
  // and a large answer's blocks go back to the system when freed.
  varmello::base::limit_allocator_arenas();
  varmello::base::fix_allocator_thresholds();
  // A client that goes away must fail one write, not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> arguments(argv + 1, argv + argc);
  started_with() = arguments;
  auto parsed = apps::parse_service_options(arguments);
  if (auto* bad = std::get_if<apps::BadOptions>(&parsed)) {
    std::cerr << "quendrial-service: " << bad->message << "\n"
              << "Try 'quendrial-service --help' for more information.\n";
    return kExitBadOptions;
  }
  if (auto* info = std::get_if<apps::InfoRequest>(&parsed)) {
    switch (*info) {
      case apps::InfoRequest::help:
        std::cout << apps::service_usage();
        break;
      case apps::InfoRequest::version:
        std::cout << "quendrial-service " << daemon::kProgramVersion << "\n";
        break;
      case apps::InfoRequest::print_routes:
        std::cout << daemon::route_table_json(daemon::service_route_table()) << "\n";
        break;
      case apps::InfoRequest::print_records: {
        auto records = daemon::route_records_json(daemon::service_route_table());
        if (!records) {
          std::cerr << "quendrial-service: " << records.error().message() << "\n";
          return 1;
        }
        std::cout << *records << "\n";
        break;
      }
    }
    return 0;
  }
  const int code = run_service(std::get<apps::ServiceOptions>(parsed));
  // The pool's threads end here, not when the pool is destroyed at exit: that comes after
  // OpenSSL's exit handler, and a thread that ends then leaves OpenSSL's state for it behind.
  base::stop_blocking_pool();
  run_pending_replacement();
  return code;
}
