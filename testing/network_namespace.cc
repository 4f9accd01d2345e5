/*
 * Builds network namespaces by running the ip program and moves threads into them with setns.
 * Creation checks the prerequisites, adds a uniquely named namespace and then configures its
 * loopback; the destructor deletes it by the same name. Entering changes only the calling thread,
 * so run uses a short-lived thread and leaves its caller where it was.
 */
#include "testing/network_namespace.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/process.h"
#include "base/syscall.h"

namespace varmello::testing {

namespace {

base::Result<void> run_ip(std::vector<std::string> args) {
  base::ProcessRequest request;
  request.program = "ip";
  request.args = std::move(args);
  request.timeout = std::chrono::milliseconds(10'000);
  auto output = TRY(base::run_process(request));
  if (!output.success()) return base::Error::io("ip failed: " + output.stderr_text);
  return base::ok();
}

std::string unique_name() {
  // The pid separates processes running side by side and the counter separates calls within one
  // process: pid 4321 with ticks 678 gives "vmt4321-678-0" on the first call.
  static std::atomic<unsigned> counter{0};
  auto ticks =
      static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count() % 100000);
  return "vmt" + std::to_string(::getpid()) + "-" + std::to_string(ticks) + "-" +
         std::to_string(counter++);
}

}  // namespace

std::optional<std::string> network_namespace_unavailable() {
  if (::geteuid() != 0) return "needs root to create network namespaces";
  if (!base::find_program("ip")) return "needs `ip` (iproute2)";
  return std::nullopt;
}

base::Result<std::unique_ptr<NetworkNamespace>> NetworkNamespace::create(
    const std::vector<std::string>& loopback_addresses) {
  if (auto reason = network_namespace_unavailable()) return base::Error::permission(*reason);
  auto made = std::unique_ptr<NetworkNamespace>(new NetworkNamespace(unique_name()));
  TRY(run_ip({"netns", "add", made->name_}));
  // Set only once the add succeeded: an earlier failure leaves the destructor nothing to delete, a
  // later one makes it remove the half-configured namespace.
  made->created_ = true;
  TRY(run_ip({"-n", made->name_, "link", "set", "lo", "up"}));
  for (const auto& address : loopback_addresses) {
    TRY(run_ip({"-n", made->name_, "addr", "add", address, "dev", "lo"}));
  }
  return made;
}

base::Result<void> NetworkNamespace::ip(std::vector<std::string> args) const {
  args.insert(args.begin(), {"-n", name_});
  return run_ip(std::move(args));
}

NetworkNamespace::~NetworkNamespace() {
  if (created_) (void)run_ip({"netns", "del", name_});
}

base::Result<void> NetworkNamespace::enter_on_this_thread() const {
  auto fd = TRY(base::sys::open("/run/netns/" + name_, O_RDONLY));
  TRY(base::sys::check_system_call("setns", ::setns(fd.get(), CLONE_NEWNET)));
  return base::ok();
}

base::Result<void> NetworkNamespace::run(const std::function<void()>& work) const {
  base::Result<void> entered = base::ok();
  std::thread thread([&] {
    entered = enter_on_this_thread();
    if (entered) work();
  });
  // The join keeps the captured references valid and makes the thread's write to entered visible
  // here.
  thread.join();
  return entered;
}

base::Result<void> run_in_own_namespace_if_possible(const std::function<void()>& work) {
  // A value here is the reason against, so work runs on the calling thread; a failure of create
  // below is returned without running work.
  if (network_namespace_unavailable()) {
    work();
    return base::ok();
  }
  auto own = TRY(NetworkNamespace::create({}));
  return own->run(work);
}

}  // namespace varmello::testing
