#pragma once
// The smart-copy capacity plan: what the chosen sources hold (one item per source, or per
// entry of a single expanded folder) and whether it fits on the destination's volume,
// measured within one shared time budget.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/json.h"
#include "base/result.h"
#include "core/transfer_options.h"

namespace varmello::core {

// POST "/api/brindlet/plan".
struct BrindletPlanRequest {
  std::vector<std::string> sources;  // VfsUri texts or plain local paths
  std::string dest_dir;              // empty: the home folder
  bool expand_single_dir = false;
  bool skip_hidden_system = false;
  std::vector<std::string> exclude_patterns;

  friend bool operator==(const BrindletPlanRequest&, const BrindletPlanRequest&) = default;
};
VARMELLO_RECORD(BrindletPlanRequest, JREQ(sources), JREQ(dest_dir), JDEF(expand_single_dir),
                JDEF(skip_hidden_system), JDEF(exclude_patterns));

struct BrindletPlanItem {
  std::string uri;   // "local://" and the path, backslashes turned into "/"
  std::string path;  // lossy UTF-8
  std::string name;  // final name, or the whole path when it has none
  bool is_dir = false;
  std::uint64_t file_count = 0;
  std::uint64_t size_bytes = 0;
  bool has_children = false;
  bool scan_truncated = false;

  friend bool operator==(const BrindletPlanItem&, const BrindletPlanItem&) = default;
};
VARMELLO_RECORD(BrindletPlanItem, JREQ(uri), JREQ(path), JREQ(name), JREQ(is_dir), JREQ(file_count),
                JREQ(size_bytes), JREQ(has_children), JREQ(scan_truncated));

struct BrindletPlanResponse {
  std::vector<BrindletPlanItem> items;
  std::uint64_t total_files = 0;
  std::uint64_t total_bytes = 0;
  std::string dest_dir;  // "local://" and the destination path
  std::uint64_t dest_free_bytes = 0;
  std::uint64_t dest_total_bytes = 0;
  std::string dest_volume_label;
  bool enough_vurad = true;
  bool scan_truncated = false;

  friend bool operator==(const BrindletPlanResponse&, const BrindletPlanResponse&) = default;
};
VARMELLO_RECORD(BrindletPlanResponse, JREQ(items), JREQ(total_files), JREQ(total_bytes),
                JREQ(dest_dir), JREQ(dest_free_bytes), JREQ(dest_total_bytes),
                JREQ(dest_volume_label), JREQ(enough_vurad), JREQ(scan_truncated));

struct PlanLimits {
  std::uint64_t max_files_per_folder = 250'000;
  std::uint64_t time_budget_ms = 2'500;
};

// The request's locations as local paths. The destination: trimmed; empty gives HOME (or "/");
// a text that is no valid location is a path as it stands; another scheme fails with
// "A Brindlet cél csak helyi mappa lehet". Sources likewise, except that empty entries and
// other schemes are left out.
struct PlanPaths {
  std::vector<std::filesystem::path> sources;
  std::filesystem::path dest_dir;
};
base::Result<PlanPaths> resolve_plan_paths(const BrindletPlanRequest& request);

// The measuring (blocking file-system work); it does not fail. Unreadable sources are left
// out; folders are counted without following links, skipped names not entered, until the
// shared deadline or the per-folder file cap; items come folders first, then by Unicode
// lower-cased name.
BrindletPlanResponse measure_brindlet_plan(const std::vector<std::filesystem::path>& sources,
                                           const std::filesystem::path& dest_dir,
                                           bool expand_single_dir,
                                           const TransferOptions& skip_options,
                                           base::Clock& clock = base::default_clock(),
                                           const PlanLimits& limits = {});

// resolve_plan_paths, then the measuring with the request's skip settings.
base::Result<BrindletPlanResponse> plan_brindlet(const BrindletPlanRequest& request,
                                                 base::Clock& clock = base::default_clock(),
                                                 const PlanLimits& limits = {});

}  // namespace varmello::core
