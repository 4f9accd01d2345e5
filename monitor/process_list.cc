/*
 * Turns the shared process table and the output of "lsof" into ranked lists and per-application
 * totals. A collection copies the table into rows under the system's lock, then summarises them
 * without it; a forced one also refreshes the table and parses the network files. Both kinds store
 * their result in one cache slot, but only unforced calls read from it, so they may receive a
 * forced result with its network list. An unforced call that misses the cache relies on its caller
 * having refreshed the table.
 */
#include "monitor/process_list.h"

#include <algorithm>
#include <charconv>

#include "base/clock.h"
#include "base/saturating.h"
#include "base/text.h"
#include "monitor/cache_slot.h"
#include "monitor/numbers.h"
#include "monitor/probe_environment.h"
#include "monitor/shared_system.h"

namespace varmello::monitor {

namespace {

constexpr std::size_t kListLimit = 25;
constexpr std::size_t kAggregateIdLimit = 24;
// 32 MiB. A process using no processor time counts as an application only above this, not at
// exactly this size.
constexpr std::uint64_t kAppMemoryBytes = 33'554'432;

CacheSlot<ProcessCollection>& process_cache() {
  static CacheSlot<ProcessCollection> cache(4'000);
  return cache;
}

std::vector<ProcessRow> read_process_rows(bool refresh) {
  std::vector<ProcessRow> rows;
  PersistentSystem& system = persistent_system();
  // Held until the rows are copied, because the loop refers to entries inside the shared table.
  // The returned rows own their data.
  std::lock_guard lock(system.mutex);
  if (refresh) {
    system.info->refresh();
  } else {
    system.info->read_memory();  // the sampler's refresh left the sleeping processes' memory
  }
  for (const auto& [pid, usage] : system.info->processes()) {
    rows.push_back({.pid = pid,
                    .name = usage.status.name,
                    .cpu_pct = round_to(usage.cpu_pct, 1),
                    .memory_bytes = usage.status.rss_bytes,
                    .disk_read_bytes = usage.read_delta,
                    .disk_written_bytes = usage.written_delta});
  }
  return rows;
}

}  // namespace

// The suffix is matched before lower-casing, so only a lower-case ".app" goes: "Foo.app.app" gives
// "foo", but "Foo.APP" gives "foo.app".
std::string process_aggregate_key(std::string_view name) {
  while (name.ends_with(".app")) name.remove_suffix(4);
  return base::ascii_lowercase(name);
}

ProcessCollection summarize_processes(const std::vector<ProcessRow>& rows,
                                      const std::vector<CatalogEntry>& catalog) {
  ProcessCollection collection;
  for (const ProcessRow& row : rows) {
    ProcAggEntry& entry = collection.aggregates[process_aggregate_key(row.name)];
    // Rounding after each addition keeps binary error from building up over many one-decimal
    // values. Memory stops at its maximum instead of wrapping.
    entry.cpu_pct = round_to(entry.cpu_pct + row.cpu_pct, 1);
    base::saturating_accumulate(entry.memory_bytes, row.memory_bytes);
    ++entry.process_count;
    // Only the id list is capped: 30 processes of one name give a count of 30 and 24 ids.
    if (entry.pids.size() < kAggregateIdLimit) entry.pids.push_back(row.pid);
  }
  // The first rows of each order, ties in table order (as a stable sort of every row would give
  // them); only those rows are made into list entries and matched against the catalogue.
  auto first_rows = [&](auto before) {
    std::vector<std::size_t> order(rows.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    const std::size_t count = std::min(kListLimit, order.size());
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(count),
                      order.end(), [&](std::size_t a, std::size_t b) {
                        // partial_sort is not stable, so equal rows are ordered by their index in
                        // the table.
                        if (before(rows[a], rows[b])) return true;
                        if (before(rows[b], rows[a])) return false;
                        return a < b;
                      });
    order.resize(count);
    std::vector<MonitorProcessDto> list;
    list.reserve(count);
    for (std::size_t i : order) {
      const ProcessRow& row = rows[i];
      list.push_back({.pid = row.pid,
                      .name = row.name,
                      .cpu_pct = row.cpu_pct,
                      .memory_bytes = row.memory_bytes,
                      .disk_read_bytes = row.disk_read_bytes,
                      .disk_written_bytes = row.disk_written_bytes,
                      .is_app = row.cpu_pct > 0 || row.memory_bytes > kAppMemoryBytes,
                      .app_icon_name = match_software_icon_name(row.name, catalog)});
    }
    return list;
  };
  collection.response.top_cpu = first_rows([](const ProcessRow& a, const ProcessRow& b) {
    // The values are already rounded to a tenth, so 3.14 and 3.12 tie at 3.1 and memory decides;
    // idle processes are likewise ranked by memory.
    if (a.cpu_pct != b.cpu_pct) return a.cpu_pct > b.cpu_pct;
    return a.memory_bytes > b.memory_bytes;
  });
  collection.response.top_ram = first_rows(
      [](const ProcessRow& a, const ProcessRow& b) { return a.memory_bytes > b.memory_bytes; });
  return collection;
}

// Each line is a one-letter tag and a value. The "p" and "c" lines set the process that the
// following "n" lines belong to: "p812", "cssh", "n*:22" give consumer "ssh" with id 812,
// "Listen/UDP" and one endpoint. Lines with other tags are skipped.
std::vector<MonitorNetConsumerDto> parse_lsof_consumers(std::string_view output,
                                                        const std::vector<CatalogEntry>& catalog) {
  std::map<std::string, MonitorNetConsumerDto> by_key;
  std::uint32_t pid = 0;
  std::string command;
  for (std::string_view line : base::split(output, '\n')) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) continue;
    std::string_view rest = line.substr(1);
    if (line.front() == 'p') {
      std::string_view digits = base::trim_white_space(rest);
      // from_chars does not accept a leading plus sign.
      if (digits.starts_with('+')) digits.remove_prefix(1);
      std::uint32_t value = 0;
      auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
      // The whole field must be a number that fits: "12x", an empty field or an overflow gives id
      // 0, not the previous process's id.
      pid = (!digits.empty() && error == std::errc() && end == digits.data() + digits.size())
                ? value
                : 0;
    } else if (line.front() == 'c') {
      command = std::string(base::trim_white_space(rest));
    } else if (line.front() == 'n' && !command.empty()) {
      bool connection = line.find("->") != std::string_view::npos;
      std::string name(base::trim_white_space(rest));
      // Processes whose commands differ only in case share one entry, which keeps the spelling and
      // id of the first one seen.
      auto [it, created] = by_key.try_emplace(base::ascii_lowercase(command));
      MonitorNetConsumerDto& consumer = it->second;
      if (created) {
        consumer = {.process_name = command,
                    .pid = pid,
                    .protocol = connection ? "TCP/Active" : "Listen/UDP",
                    .sample_remote = name,
                    .app_icon_name = match_software_icon_name(command, catalog)};
      }
      ++consumer.endpoint_count;
      // One connection is enough to mark the entry active, and later listening sockets do not undo
      // that. The last connection seen supplies the sample.
      if (connection) {
        consumer.protocol = "TCP/Active";
        consumer.sample_remote = name;
      }
    }
  }
  std::vector<MonitorNetConsumerDto> consumers;
  for (auto& [key, consumer] : by_key) consumers.push_back(std::move(consumer));
  // The map yields entries in key order, and the stable sort keeps that order among equal counts.
  // Cutting comes after sorting, so the busiest remain.
  std::stable_sort(consumers.begin(), consumers.end(), [](const auto& a, const auto& b) {
    return a.endpoint_count > b.endpoint_count;
  });
  if (consumers.size() > kListLimit) consumers.resize(kListLimit);
  return consumers;
}

ProcessCollection collect_processes_and_network_cached(
    bool force, const std::filesystem::path& icon_cache_dir) {
  // Taken before the work starts, so the time spent collecting counts towards the cached result's
  // age.
  std::uint64_t now = base::unix_ms();
  if (!force) {
    if (auto cached = process_cache().fresh(now)) return std::move(*cached);
  }
  auto catalog = collect_software_catalog_raw(false, icon_cache_dir);
  // An unforced caller (the sampler) has just refreshed the shared table and keeps only the
  // aggregates: it reads the table as it is and runs no "lsof". The route forces both.
  ProcessCollection collection = summarize_processes(read_process_rows(force), catalog);
  collection.response.collected_at_ms = now;
  if (force) {
    ProbeEnvironment environment = probe_environment();
    // If the tool is missing, fails or times out, the network list stays empty and the rest is
    // still cached and returned.
    if (auto output = run_tool(environment, "lsof", {"-i", "-n", "-P", "-Fpcn"})) {
      collection.response.network_consumers = parse_lsof_consumers(*output, catalog);
    }
  }
  process_cache().store(now, collection);
  return collection;
}

void invalidate_process_cache() { process_cache().invalidate(); }

}  // namespace varmello::monitor
