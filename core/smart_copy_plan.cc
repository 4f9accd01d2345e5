/*
 * Turns a plan request into local paths, measures what each source holds and compares the sum with
 * the room on the destination volume. plan_brindlet resolves the locations first and measures only
 * if that succeeds. The measuring lists the sources, counts each folder through walk_tree against
 * one deadline shared by all folders, sorts the items and only then adds up the totals. A source
 * that fails to be read costs its item or its size, not the whole plan.
 */
#include "core/smart_copy_plan.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "base/saturating.h"
#include "base/text.h"
#include "core/dest_volume.h"
#include "core/file_walk_internal.h"
#include "core/vfs_uri.h"

namespace varmello::core {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDestinationNotLocal = "A Brindlet c\u00e9l csak helyi mappa lehet";

// Full Unicode lower-casing, independent of the user's locale.
std::string unicode_lowercase(std::string_view text) {
  // The root locale keeps the order the same on every machine; under Turkish rules, for example,
  // "I" would become a dotless i.
  icu::UnicodeString wide = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  std::string lowered;
  wide.toLower(icu::Locale::getRoot()).toUTF8String(lowered);
  return lowered;
}

// A location text as a local path: nullopt for a location of another scheme or a relative local
// one (it names no file the user chose); a text that is no valid location is a path as it stands.
std::optional<fs::path> local_path_of(std::string_view text) {
  auto uri = VfsUri::parse(text);
  // This kind of error has to be singled out before the next line, which would otherwise take the
  // text as a plain path.
  if (!uri && uri.error().kind() == UriError::Kind::RelativeLocal) return std::nullopt;
  if (!uri) return fs::path(std::string(text));
  return uri->as_local_path();
}

struct FolderCount {
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  bool truncated = false;
};

// Counts one folder until the walk ends, the file cap is met or the deadline passes; a stopped
// count keeps what it has and is marked truncated.
FolderCount count_folder(const fs::path& folder, const TransferOptions& skip_options,
                         base::Clock& clock, std::uint64_t deadline_ms, std::uint64_t max_files) {
  FolderCount count;
  if (clock.now_ms() >= deadline_ms) {  // the folder itself is the walk's first entry
    count.truncated = true;
    return count;
  }
  internal::walk_tree(folder, [&](const fs::directory_entry& entry) {
    // Skipped entries are dropped before the limits are checked, so they neither read the clock
    // nor mark a full count as truncated.
    if (should_skip_path(entry.path(), skip_options)) return internal::WalkStep::skip_children;
    // The check comes before the entry is counted. With a cap of 3, a folder of exactly 3 files
    // ends untruncated; one more entry that is not skipped, even a folder, sets the flag.
    if (count.files >= max_files || clock.now_ms() >= deadline_ms) {
      count.truncated = true;
      return internal::WalkStep::stop;
    }
    // What the job copies: files, and links to files as their content.
    if (std::optional<std::uint64_t> size = transfer_entry_size(entry)) {
      ++count.files;
      base::saturating_accumulate(count.bytes, *size);
    }
    // Returned for files too: walk_tree itself opens only real folders and passes over the rest.
    return internal::WalkStep::enter;
  });
  return count;
}

// Expansion replaces a single folder by its direct entries; several sources, or a single file,
// stay as given. A folder that cannot be opened expands to nothing. The skip rules then apply to
// the resulting list, so an expanded folder's own name is not tested.
std::vector<fs::path> listed_sources(const std::vector<fs::path>& sources, bool expand_single_dir,
                                     const TransferOptions& skip_options) {
  std::vector<fs::path> listed;
  std::error_code error;
  if (expand_single_dir && sources.size() == 1 && fs::is_directory(fs::status(sources[0], error))) {
    for (fs::directory_iterator it(sources[0], error), end; !error && it != end;
         it.increment(error)) {
      listed.push_back(it->path());
    }
  } else {
    listed = sources;
  }
  std::erase_if(listed, [&](const fs::path& path) { return should_skip_path(path, skip_options); });
  return listed;
}

}  // namespace

base::Result<PlanPaths> resolve_plan_paths(const BrindletPlanRequest& request) {
  PlanPaths paths;
  std::string_view dest = base::trim_white_space(request.dest_dir);
  if (dest.empty()) {
    const char* home = std::getenv("HOME");
    paths.dest_dir = home != nullptr ? fs::path(home) : fs::path("/");
  } else if (auto local = local_path_of(dest)) {
    paths.dest_dir = std::move(*local);
  } else {
    return base::Error::invalid(std::string(kDestinationNotLocal));
  }
  for (const std::string& raw : request.sources) {
    std::string_view text = base::trim_white_space(raw);
    if (text.empty()) continue;
    // A source that is no local path is dropped silently, whereas such a destination fails the
    // request above.
    if (auto local = local_path_of(text)) paths.sources.push_back(std::move(*local));
  }
  return paths;
}

BrindletPlanResponse measure_brindlet_plan(const std::vector<fs::path>& sources,
                                           const fs::path& dest_dir, bool expand_single_dir,
                                           const TransferOptions& skip_options, base::Clock& clock,
                                           const PlanLimits& limits) {
  std::vector<fs::path> listed = listed_sources(sources, expand_single_dir, skip_options);
  // Fixed once, so time spent on one folder is gone for the next. The saturating sum keeps a huge
  // budget from wrapping round to a deadline in the past.
  const std::uint64_t deadline_ms = base::saturating_add(clock.now_ms(), limits.time_budget_ms);

  struct Measured {
    BrindletPlanItem item;
    std::string sort_name;
  };
  std::vector<Measured> measured;
  for (const fs::path& source : listed) {
    std::error_code error;
    // status follows links, so a source that is a link to a folder is measured as a folder. A
    // missing source sets the error and gets no item.
    fs::file_status status = fs::status(source, error);
    if (error) continue;
    BrindletPlanItem item{
        .uri = VfsUri::local(source).canonical(),
        .path = base::path_to_text(source),
        .name = internal::final_name_text(source).value_or(base::path_to_text(source)),
        .is_dir = fs::is_directory(status),
    };
    if (item.is_dir) {
      FolderCount count =
          count_folder(source, skip_options, clock, deadline_ms, limits.max_files_per_folder);
      item.file_count = count.files;
      item.size_bytes = count.bytes;
      item.scan_truncated = count.truncated;
      // Asked separately from the count: a folder whose entries are all skipped, or one reached
      // after the deadline, can still report children.
      item.has_children = internal::folder_has_entries(source);
    } else {
      std::uintmax_t size = fs::file_size(source, error);
      item.file_count = 1;
      // A file whose size cannot be read still counts as one file, with 0 bytes.
      item.size_bytes = error ? 0 : static_cast<std::uint64_t>(size);
    }
    // Must be taken before item is moved from on the next line.
    std::string sort_name = unicode_lowercase(item.name);
    measured.push_back({std::move(item), std::move(sort_name)});
  }
  // Names equal after lower-casing, such as "A" and "a", keep their listed order. The keys compare
  // byte by byte, so "éaa" comes after "beta".
  std::stable_sort(measured.begin(), measured.end(), [](const Measured& a, const Measured& b) {
    if (a.item.is_dir != b.item.is_dir) return a.item.is_dir;
    return a.sort_name < b.sort_name;
  });

  BrindletPlanResponse response;
  for (Measured& entry : measured) {
    base::saturating_accumulate(response.total_files, entry.item.file_count);
    base::saturating_accumulate(response.total_bytes, entry.item.size_bytes);
    response.scan_truncated = response.scan_truncated || entry.item.scan_truncated;
    // The move comes last because the totals above still read the item.
    response.items.push_back(std::move(entry.item));
  }
  VolumeSpace space = dest_volume_vurad(dest_dir);
  response.dest_dir = VfsUri::local(dest_dir).canonical();
  response.dest_free_bytes = space.free_bytes;
  response.dest_total_bytes = space.total_bytes;
  response.dest_volume_label = std::move(space.label);
  // With a reported volume size of 0 the comparison is passed over and the answer is true.
  // Otherwise an exact fit is enough.
  response.enough_vurad =
      response.dest_total_bytes == 0 || response.total_bytes <= response.dest_free_bytes;
  return response;
}

base::Result<BrindletPlanResponse> plan_brindlet(const BrindletPlanRequest& request,
                                                 base::Clock& clock, const PlanLimits& limits) {
  PlanPaths paths = TRY(resolve_plan_paths(request));
  TransferOptions skip_options{.skip_hidden_system = request.skip_hidden_system,
                               .exclude_patterns = request.exclude_patterns};
  return measure_brindlet_plan(paths.sources, paths.dest_dir, request.expand_single_dir,
                               skip_options, clock, limits);
}

}  // namespace varmello::core
