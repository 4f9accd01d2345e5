/*
 * Times a write and a read of one temporary file, turns a round-trip time into a rough link speed,
 * and picks a download address from a release list. These three share no state and report trouble
 * through their return values: zeros, an empty optional or the endpoint they were given. The
 * latest result is kept apart from them, in one process-wide slot that is read and replaced under
 * a mutex.
 */
#include "monitor/speed_test.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>

#include "base/ids.h"
#include "base/syscall.h"
#include "base/url.h"
#include "monitor/numbers.h"

namespace varmello::monitor {

namespace {

// Tied to the 4.0 in mib_per_second(): 4 * 1024 * 1024 bytes. Change both together.
constexpr std::size_t kDiskBytes = 4'194'304;

// The floor of one millisecond avoids a division by zero and caps the answer at 4000; 20 ms gives
// 4 / 0.02 = 200.
double mib_per_second(std::chrono::steady_clock::duration taken) {
  double seconds = std::max(0.001, std::chrono::duration<double>(taken).count());
  return round_to(4.0 / seconds, 1);
}

std::mutex& speed_mutex() {
  static std::mutex mutex;
  return mutex;
}
// Hold speed_mutex() for as long as the returned reference is used. The slot is empty until the
// first store.
std::optional<MonitorSpeedTestResultDto>& speed_slot() {
  static std::optional<MonitorSpeedTestResultDto> slot;
  return slot;
}

}  // namespace

std::pair<double, double> measure_local_disk_speed() {
  std::string buffer(kDiskBytes, static_cast<char>(0xA5));
  std::error_code error;
  // The temporary folder is shared with every user of the machine: the file gets a name no one
  // can guess and is made new (never a link or a file someone put there first), so the 4 MiB
  // never land in another file; it is read back through the same descriptor.
  auto path = std::filesystem::temp_directory_path(error) /
              ("qv_bench_" + std::to_string(::getpid()) + "_" + base::random_hex(16) + ".tmp");
  auto start = std::chrono::steady_clock::now();
  auto opened = base::sys::open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (!opened) return {0, 0};
  const base::UniqueFd fd = std::move(*opened);
  auto written = base::sys::write_all(fd.get(), buffer);
  // Taken before the error check and the unlink, so that neither counts as writing time.
  auto after_write = std::chrono::steady_clock::now();
  if (!written) {
    (void)base::sys::unlink(path);
    return {0, 0};
  }
  double write_speed = mib_per_second(after_write - start);
  auto read_start = std::chrono::steady_clock::now();
  std::size_t read_bytes = 0;
  // A read may return fewer bytes than asked for, so each round continues at the offset reached.
  // pread takes that offset itself, so the descriptor needs no rewind after the write.
  while (read_bytes < kDiskBytes) {
    auto read = base::sys::pread(fd.get(), std::span(buffer).subspan(read_bytes), read_bytes);
    if (!read || *read == 0) break;
    read_bytes += *read;
  }
  auto after_read = std::chrono::steady_clock::now();
  (void)base::sys::unlink(path);
  // A read that stopped early reports 0 instead of a speed for part of the file; the write speed
  // still stands.
  double read_speed = read_bytes == kDiskBytes ? mib_per_second(after_read - read_start) : 0;
  return {write_speed, read_speed};
}

std::optional<double> estimate_lan_speed_mbps(std::optional<std::uint64_t> best) {
  if (!best) return std::nullopt;
  // Each bound belongs to the faster step: 2 gives 940, 3 gives 450 and 31 gives 75.
  if (*best <= 2) return 940;
  if (*best <= 10) return 450;
  if (*best <= 30) return 180;
  return 75;
}

std::string pick_speedtest_binary_url(const nlohmann::json& releases, std::string_view endpoint) {
  auto host_of = [](std::string_view url) -> std::optional<std::string> {
    auto parsed = base::parse_url(url);
    if (!parsed || parsed->host().empty()) return std::nullopt;
    return parsed->host();
  };
  std::optional<std::string> endpoint_host = host_of(endpoint);
  // Only the first release is looked at; a list of another shape falls back to the endpoint.
  if (!releases.is_array() || releases.empty() || !releases[0].is_object()) {
    return std::string(endpoint);
  }
  auto assets = releases[0].find("assets");
  if (assets == releases[0].end() || !assets->is_array()) return std::string(endpoint);
  for (const auto& asset : *assets) {
    if (!asset.is_object()) continue;
    auto url = asset.find("browser_download_url");
    if (url == asset.end() || !url->is_string()) continue;
    std::string text = *url;
    bool counts = false;
    // The comparison is case-sensitive and looks at the very end of the address, so one with a
    // query after the file name does not count.
    for (std::string_view ending : {".dmg", ".exe", ".AppImage", ".apk"}) {
      if (text.ends_with(ending)) counts = true;
    }
    if (!counts) continue;
    auto host = host_of(text);
    // The first installer on the endpoint's own host wins. When the endpoint has no readable host,
    // the first installer with a readable one is taken.
    if (!host || !endpoint_host || *host == *endpoint_host) return text;
  }
  return std::string(endpoint);
}

// Returns a copy made under the lock, so a later store cannot change what the caller holds.
std::optional<MonitorSpeedTestResultDto> last_speed_result() {
  std::lock_guard lock(speed_mutex());
  return speed_slot();
}

void store_speed_result(const MonitorSpeedTestResultDto& result) {
  std::lock_guard lock(speed_mutex());
  speed_slot() = result;
}

}  // namespace varmello::monitor
