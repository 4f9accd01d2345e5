// Export and import of a super-app snapshot of 100,000 mixed records (projects with tasks, chat
// messages, contacts, notes, clipboard items, tickets, share links): the time of each, and the
// process's peak resident memory after them. Goal: each under 10 s.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "base/json.h"
#include "vault/superapp/snapshot_export.h"
#include "vault/superapp/snapshot_import.h"
#include "vault/superapp/snapshot_records.h"
#include "vault/vault_manager.h"

namespace {

namespace fs = std::filesystem;
using namespace varmello;

// Fills one vault with a generated snapshot, exports it, and imports the result into a second,
// newly opened vault, timing the last two steps by hand. A separate Google Benchmark loop first
// measures the snapshot's JSON round trip, which the timed export and import do not include. The
// generator is deterministic, so repeated runs work on the same records. The peak memory printed
// at the end belongs to the whole process, so it also covers the JSON loop and the seeding.
constexpr std::uint64_t kT = 1'700'000'000'000;

// 1,000 projects of 10 tasks (11,000 records), and 89,000 others.
vault::SuperAppSnapshotDto mixed_snapshot() {
  // The record lists are optional members, so each one is set with emplace() before anything is
  // pushed into it. Ids carry a different prefix for each kind ("p3", "p3-t7", "ch3", "m3", "c3"),
  // which keeps them distinct across kinds as well as within one.
  vault::SuperAppSnapshotDto s;
  s.projects.emplace();
  for (int p = 0; p < 1000; ++p) {
    vault::ProjectDto project;
    project.id = "p" + std::to_string(p);
    project.name = "Project " + std::to_string(p);
    // Projects get times one millisecond apart, as do messages and notes, while tasks, channels,
    // contacts and the remaining kinds all share kT.
    project.created_at_ms = project.updated_at_ms = kT + p;
    for (int t = 0; t < 10; ++t) {
      project.tasks.push_back({.id = project.id + "-t" + std::to_string(t),
                               .title = "Task",
                               .status = "todo",
                               .created_at_ms = kT,
                               .updated_at_ms = kT});
    }
    s.projects->push_back(std::move(project));
  }
  s.talk_channels.emplace();
  // These ten channels count towards the 89,000: 10 + 24,000 messages + 20,000 contacts + 20,000
  // notes + 490 clipboard items + 13,500 tickets + 11,000 share links. Changing one count means
  // adjusting another to keep the total at 100,000.
  for (int c = 0; c < 10; ++c) {
    vault::TalkChannelDto channel;
    channel.id = "ch" + std::to_string(c);
    channel.name = "Room " + std::to_string(c);
    channel.created_at_ms = channel.updated_at_ms = kT;
    s.talk_channels->push_back(std::move(channel));
  }
  s.talk_messages.emplace();
  for (int m = 0; m < 24'000; ++m) {
    vault::TalkMessageDto message;
    message.id = "m" + std::to_string(m);
    // The modulus must match the number of channels above, so that every message names an existing
    // one: message 123 goes to "ch3", and each channel receives 2,400.
    message.channel_id = "ch" + std::to_string(m % 10);
    message.sender = "someone";
    message.kind = "text";
    message.body = "A message of ordinary length, number " + std::to_string(m);
    message.created_at_ms = kT + m;
    s.talk_messages->push_back(std::move(message));
  }
  s.contacts.emplace();
  for (int c = 0; c < 20'000; ++c) {
    s.contacts->push_back({.id = "c" + std::to_string(c),
                           .name = "Person " + std::to_string(c),
                           .email = "p" + std::to_string(c) + "@example.org",
                           .created_at_ms = kT});
  }
  s.notes.emplace();
  for (int n = 0; n < 20'000; ++n) {
    vault::NoteDto note;
    note.id = "n" + std::to_string(n);
    note.title = "Note " + std::to_string(n);
    note.body = "Some lines of text that a note would hold.";
    note.created_at_ms = note.updated_at_ms = kT + n;
    s.notes->push_back(std::move(note));
  }
  s.clipboard_items.emplace();
  for (int k = 0; k < 490; ++k) {
    s.clipboard_items->push_back({.id = "k" + std::to_string(k),
                                  .kind = "text",
                                  .title = "Clip",
                                  .content = "copied text",
                                  .created_at_ms = kT,
                                  .updated_at_ms = kT});
  }
  s.tickets.emplace();
  for (int t = 0; t < 13'500; ++t) {
    s.tickets->push_back({.id = "t" + std::to_string(t),
                          .title = "Ticket",
                          .status = "open",
                          .created_at_ms = static_cast<std::int64_t>(kT),
                          .updated_at_ms = static_cast<std::int64_t>(kT)});
  }
  s.share_links.emplace();
  for (int l = 0; l < 11'000; ++l) {
    s.share_links->push_back({.id = "s" + std::to_string(l),
                              .slug = "slug" + std::to_string(l),
                              .target_uri = "catalog://x",
                              .target_name = "x",
                              .permission = "download",
                              .created_at_ms = kT});
  }
  return s;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void snapshot_json_round_trip(benchmark::State& state) {
  // Built outside the loop, so generating the records is not part of the measured time.
  const auto snapshot = mixed_snapshot();
  for (auto _ : state) {
    std::string text = base::json::to_json(snapshot);
    // A new target in each iteration, so no parse starts from the data of the one before. Its
    // destruction falls within the measured time.
    vault::SuperAppSnapshotDto back;
    benchmark::DoNotOptimize(base::json::read_json_into(text, back));
  }
}
// The fixed count of 3 keeps the library from choosing the number of iterations itself.
BENCHMARK(snapshot_json_round_trip)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  // Initialize takes the library's own flags out of argv, so options such as --benchmark_filter
  // affect the JSON loop but not the vault measurement below.
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  // The process id keeps simultaneous runs apart; the removal clears what an earlier process with
  // the same id may have left, so both vaults start out new.
  const fs::path root =
      fs::temp_directory_path() / ("superapp-bench-" + std::to_string(::getpid()));
  fs::remove_all(root);
  auto source = vault::VaultManager::open(root / "a");
  auto target = vault::VaultManager::open(root / "b");
  // The comma expression prints the message and then returns 1, the failure status; the checks
  // below use the same form.
  if (!source || !target) return std::puts("vault open failed"), 1;
  // Seeding goes through the same import function, but before the clock starts, so it does not
  // count towards the import time.
  if (!vault::import_superapp_snapshot(*source, mixed_snapshot())) return std::puts("seed"), 1;

  auto start = std::chrono::steady_clock::now();
  auto exported = vault::export_superapp_snapshot(*source, vault::SnapshotExportScope::all());
  const double export_s = seconds_since(start);
  // Checked after the time is taken and before the first dereference of the result.
  if (!exported) return std::puts("export failed"), 1;
  std::size_t records = 0;
  // A project counts as itself plus its tasks, so 1,000 projects of 10 tasks add 11,000. The
  // dereferences here and below rely on the all() scope having set every list.
  for (const auto& p : *exported->projects) records += 1 + p.tasks.size();
  // Devices are counted although the generator makes none, so any that the export lists raise the
  // total above 100,000.
  records += exported->talk_channels->size() + exported->talk_messages->size() +
             exported->contacts->size() + exported->notes->size() +
             exported->clipboard_items->size() + exported->tickets->size() +
             exported->share_links->size() + exported->devices->size();

  start = std::chrono::steady_clock::now();
  // Imports the exported object directly from memory into the second vault, which has received no
  // records until now.
  auto imported = vault::import_superapp_snapshot(*target, *exported);
  const double import_s = seconds_since(start);
  if (!imported) return std::printf("import failed: %s\n", imported.error().to_string().c_str()), 1;

  // Read after the import so that the peak includes it. Linux gives ru_maxrss in KiB, hence the
  // division: 512,000 prints as 500 MiB.
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  fs::remove_all(root);
  std::printf(
      "snapshot of %zu records: export %.2f s, import %.2f s, peak RSS %.0f MiB "
      "(goal: each under 10 s)\n",
      records, export_s, import_s, usage.ru_maxrss / 1024.0);
  // The goal is strict, so exactly 10.0 s is a miss. Memory is printed but has no limit here.
  if (export_s >= 10.0 || import_s >= 10.0) {
    std::puts("MISSED: the snapshot export or import takes 10 s or more");
    return 1;
  }
  return 0;
}
