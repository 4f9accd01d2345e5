/*
 * Reads the machine's state on request, through the monitor readers for most figures and through a
 * `df` child process for the space under one path. The processor and memory readings share one
 * SystemInfo, so a mutex serialises them; the other readings keep no state here. What `df` prints
 * goes to a separate text parser, which returns 0 for whatever it cannot read.
 */
#include "automation/system_provider.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/process.h"
#include "monitor/hardware_probes.h"
#include "monitor/probe_environment.h"
#include "monitor/system_info.h"

namespace varmello::automation {
namespace {

std::vector<std::string_view> split_white_space(std::string_view line) {
  std::vector<std::string_view> parts;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    const std::size_t start = at;
    while (at < line.size() && line[at] != ' ' && line[at] != '\t') ++at;
    if (at > start) parts.push_back(line.substr(start, at - start));
  }
  return parts;
}

bool all_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// df's Use% column: a percentage, or "-" for a file system without a size.
bool is_use_column(std::string_view text) {
  return text == "-" ||
         (text.size() >= 2 && text.back() == '%' && all_digits(text.substr(0, text.size() - 1)));
}

class RealSystemProvider final : public SystemProvider {
 public:
  double cpu_usage_pct() override {
    // Held across the pause as well: a refresh from another thread between the two would shorten
    // the interval the figure covers. A memory reading asked for meanwhile waits, and the caller's
    // thread is blocked for at least 60 ms.
    std::lock_guard lock(mutex_);
    info_.refresh();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    info_.refresh();
    return info_.cpu_usage_pct();
  }

  double memory_used_pct() override {
    std::lock_guard lock(mutex_);
    info_.refresh();
    const monitor::MemoryFigures& memory = info_.memory();
    const double total = memory.total == 0 ? 1.0 : static_cast<double>(memory.total);
    // Both figures become doubles before the subtraction, so available above total gives a
    // negative result and not a wrapped unsigned one. With 8 GiB in total and 2 GiB available the
    // result is 75.
    return (static_cast<double>(memory.total) - static_cast<double>(memory.available)) / total *
           100.0;
  }

  std::vector<ProcessEntry> processes() override {
    const std::filesystem::path proc = proc_root();
    std::vector<ProcessEntry> entries;
    for (std::uint32_t pid : monitor::list_process_ids(proc)) {
      auto status = monitor::read_process_status(proc, pid);
      // A process may end between the listing and this read; it is then left out.
      if (!status) continue;
      ProcessEntry entry{.pid = pid, .name = status->name};
      std::error_code error;
      const auto target = std::filesystem::read_symlink(proc / std::to_string(pid) / "exe", error);
      // The error_code overload does not throw: a link that cannot be read, as for a kernel
      // thread, leaves executable_name empty and keeps the entry.
      if (!error) entry.executable_name = target.filename().string();
      entries.push_back(std::move(entry));
    }
    return entries;
  }

  std::vector<DiskSpace> disks() override {
    const auto environment = monitor::probe_environment();
    std::vector<DiskSpace> out;
    for (const monitor::DiskReading& disk :
         monitor::read_disks(environment.proc_root, environment.sys_root)) {
      out.push_back({.total_bytes = disk.total_bytes, .available_bytes = disk.available_bytes});
    }
    return out;
  }

  std::string host_name() override {
    auto identity = monitor::read_host_identity(proc_root());
    if (identity.hostname && !identity.hostname->empty()) return *identity.hostname;
    return "localhost";
  }

  ThermalSample thermal() override {
    const monitor::ThermalReading reading = monitor::detect_thermal_cached(true);
    ThermalSample sample{.label = reading.label};
    if (reading.celsius) sample.celsius = *reading.celsius;
    return sample;
  }

  std::uint64_t df_available_kib(const std::filesystem::path& path) override {
    // "--": a folder named like an option ("-a", "--total") is still the folder.
    base::ProcessRequest request{.program = "df", .args = {"-k", "--", path.string()}};
    request.timeout = kDfTimeout;
    auto output = base::run_process(request);
    if (!output || !output->success()) return 0;
    return parse_df_available_kib(output->stdout_text);
  }

 private:
  static std::filesystem::path proc_root() { return monitor::probe_environment().proc_root; }

  std::mutex mutex_;
  // Takes the proc root once, at construction, while processes(), disks() and host_name() look it
  // up on each call.
  monitor::SystemInfo info_{proc_root()};
};

}  // namespace

std::uint64_t parse_df_available_kib(std::string_view output) {
  const std::size_t first_end = output.find('\n');
  if (first_end == std::string_view::npos) return 0;
  std::string_view rest = output.substr(first_end + 1);
  const std::size_t second_end = rest.find('\n');
  const auto columns = split_white_space(rest.substr(0, second_end));
  // The fourth column, unless the source's name has blanks ("//nas/My Share") and so takes more
  // than one: the three sizes are then found as the three numbers before the Use% column.
  std::size_t available = 3;
  for (std::size_t at = 4; at < columns.size(); ++at) {
    // "//nas/My Share 1000 400 600 40% /mnt" splits into seven columns; at 5, "40%" follows three
    // numbers, so available becomes 4 and the result is 600. The first match wins, so a mount
    // point further right cannot take its place.
    if (is_use_column(columns[at]) && all_digits(columns[at - 1]) && all_digits(columns[at - 2]) &&
        all_digits(columns[at - 3])) {
      available = at - 1;
      break;
    }
  }
  if (columns.size() <= available) return 0;
  const std::string_view text = columns[available];
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number too large for 64 bits sets error, and characters after the digits leave end short of
  // the text's end.
  if (error != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

std::shared_ptr<SystemProvider> real_system_provider() {
  // Built on the first call, which the language makes thread-safe; all callers share this one
  // provider and so its mutex.
  static const std::shared_ptr<SystemProvider> provider = std::make_shared<RealSystemProvider>();
  return provider;
}

}  // namespace varmello::automation
