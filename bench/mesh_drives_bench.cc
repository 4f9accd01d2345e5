// The mesh drive lists at the size of a large household or small office: 50 machines each
// publishing 40 drives into one sync folder, read back by one of them; the merge of those 1,960
// remote drives into a list of 40 local ones; and one machine's publication. The folder is made
// once in a temporary folder and removed at the end.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "base/ids.h"
#include "daemon/drives/drive_list_merge.h"
#include "daemon/drives/mesh_drives.h"

namespace {

namespace fs = std::filesystem;
using varmello::daemon::load_remote_mesh_drives;
using varmello::daemon::merge_remote_drives;
using varmello::daemon::publish_mesh_drives;
using varmello::vault::DriveSummaryDto;

constexpr int kMachines = 50;
constexpr int kDrivesPerMachine = 40;

std::vector<DriveSummaryDto> drives_of(const std::string& machine) {
  std::vector<DriveSummaryDto> drives;
  for (int i = 0; i < kDrivesPerMachine; ++i) {
    DriveSummaryDto drive;
    drive.id = "DRV-" + machine + "-" + std::to_string(i);
    // Every other drive is a disk another machine also has.
    drive.hardware_fingerprint = varmello::base::random_hex(64);
    if (i % 2 == 0) drive.hardware_fingerprint = "shared-" + std::to_string(i);
    drive.label = "Disk " + std::to_string(i);
    drive.last_mount_path = "/media/" + machine + "/disk" + std::to_string(i);
    drive.last_device_name = machine;
    drive.file_count = 1000 + static_cast<std::uint64_t>(i);
    drive.share_policy.own_devices = true;
    drive.share_policy.file_rules["photos"] = "backup";
    drives.push_back(std::move(drive));
  }
  return drives;
}

const fs::path& sync_folder() {
  static const fs::path folder = [] {
    fs::path path = fs::temp_directory_path() / ("mesh-bench-" + varmello::base::random_hex(12));
    fs::create_directories(path);
    for (int m = 0; m < kMachines; ++m) {
      const std::string machine = "machine-" + std::to_string(m);
      publish_mesh_drives(path, machine, "sub", machine + "@example.com", drives_of(machine));
    }
    return path;
  }();
  return folder;
}

void BM_LoadRemoteMeshDrives(benchmark::State& state) {
  const fs::path& folder = sync_folder();
  for (auto _ : state) {
    auto remote = load_remote_mesh_drives(folder, "machine-0", "sub", {"machine-1"});
    benchmark::DoNotOptimize(remote);
  }
  state.SetItemsProcessed(state.iterations() * (kMachines - 1) * kDrivesPerMachine);
}
BENCHMARK(BM_LoadRemoteMeshDrives)->Unit(benchmark::kMillisecond);

void BM_MergeRemoteDrives(benchmark::State& state) {
  std::vector<DriveSummaryDto> remote;
  for (auto& [file, drive] : load_remote_mesh_drives(sync_folder(), "machine-0", "sub", {}))
    remote.push_back(std::move(drive));
  const std::vector<DriveSummaryDto> local = drives_of("machine-0");
  for (auto _ : state) {
    std::vector<DriveSummaryDto> merged = local;
    merge_remote_drives(merged, remote);
    benchmark::DoNotOptimize(merged);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(remote.size()));
}
BENCHMARK(BM_MergeRemoteDrives)->Unit(benchmark::kMillisecond);

void BM_PublishMeshDrives(benchmark::State& state) {
  const std::vector<DriveSummaryDto> drives = drives_of("publisher");
  for (auto _ : state) {
    publish_mesh_drives(sync_folder(), "publisher", "sub", "p@example.com", drives);
  }
  state.SetItemsProcessed(state.iterations() * kDrivesPerMachine);
}
BENCHMARK(BM_PublishMeshDrives)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  fs::remove_all(sync_folder(), ignored);
  return 0;
}
