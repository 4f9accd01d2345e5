/*
 * Estimates how many files and bytes a transfer would take and whether the destination has room
 * for them. preflight_transfer first resolves the request's locations to local paths, then has the
 * sources counted into one Tally, and preflight_response compares the totals with the destination
 * volume. Folders are counted through the same walk and size function that transfer_options
 * provides, so the skip rule is not repeated for their contents.
 */
#include "core/transfer_preflight.h"

#include <charconv>
#include <system_error>

#include "base/saturating.h"
#include "core/file_walk_internal.h"
#include "core/vfs_uri.h"

namespace varmello::core {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDestinationNotLocal = "A c\u00e9l csak helyi mappa lehet";

// The running totals across all sources; once truncated is set, files and bytes are lower bounds.
struct Tally {
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  bool truncated = false;
};

// Two decimals, independent of the process locale (the desktop sets LC_NUMERIC).
std::string gib_text(std::uint64_t bytes) {
  // The largest input prints as 17179869184.00, 14 characters, so the buffer cannot run out and
  // the error code needs no check.
  char buffer[64];
  auto result =
      std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(bytes) / 1073741824.0,
                    std::chars_format::fixed, 2);
  // to_chars writes no terminating null, so the length has to come from the end pointer.
  return std::string(buffer, result.ptr);
}

}  // namespace

base::Result<PreflightPaths> resolve_preflight_paths(const TransferPreflightRequest& request) {
  // The destination is checked first, so its error wins over that of a bad source.
  auto dest = VfsUri::parse(request.dest_dir);
  if (!dest) return dest.error().to_error();
  auto dest_path = dest->as_local_path();
  if (!dest_path) return base::Error::invalid(std::string(kDestinationNotLocal));
  PreflightPaths paths{.dest_dir = std::move(*dest_path)};
  for (const std::string& text : request.sources) {
    auto source = VfsUri::parse(text);
    // One source that does not parse fails the whole request, whereas one that parses but is not
    // local is just dropped.
    if (!source) return source.error().to_error();
    if (auto path = source->as_local_path()) paths.sources.push_back(std::move(*path));
  }
  return paths;
}

TransferPreflightResponse estimate_transfer_preflight(const std::vector<fs::path>& sources,
                                                      const fs::path& dest_dir,
                                                      const TransferOptions& skip_options,
                                                      base::Clock& clock,
                                                      const PreflightLimits& limits) {
  const std::uint64_t started_ms = clock.now_ms();
  auto budget_spent = [&] {
    std::uint64_t now = clock.now_ms();
    // The first comparison covers a clock that was set back: without it the unsigned subtraction
    // would wrap to a huge value and the budget would seem spent.
    return now > started_ms && now - started_ms > limits.time_budget_ms;
  };
  Tally tally;
  for (const fs::path& source : sources) {
    if (tally.truncated) break;
    std::error_code error;
    // This follows links, so a source that is a link to a folder is walked like the folder.
    fs::file_status status = fs::status(source, error);
    if (error) continue;
    if (fs::is_regular_file(status)) {
      if (should_skip_path(source, skip_options)) continue;
      // Files named directly also use up the cap: with max_files at 3, three of them make a later
      // folder walk stop at its first entry.
      ++tally.files;
      std::uintmax_t size = fs::file_size(source, error);
      // A file whose size cannot be read still counts as a file, with 0 bytes.
      base::saturating_accumulate(tally.bytes, error ? std::uint64_t{0} : std::uint64_t{size});
      continue;
    }
    if (!fs::is_directory(status)) continue;
    // The visitor checks the budget too, but it never runs for a folder the skip rule names;
    // asking here marks the answer truncated in that case as well.
    if (budget_spent()) {  // the walk's first entry is the folder itself
      tally.truncated = true;
      break;
    }
    // The job planner's walk: a skipped folder (the source itself included) counts nothing.
    walk_transfer_source(source, skip_options, [&](const fs::directory_entry& entry) {
      // The check comes before the entry is counted, so a folder with exactly max_files files is
      // not truncated. One more entry of any kind, even an empty folder, sets the flag.
      if (tally.files >= limits.max_files || budget_spent()) {
        tally.truncated = true;
        // This ends only the current walk; the flag then ends the loop over the sources.
        return false;
      }
      // What the job copies: files, and links to files as their content.
      if (std::optional<std::uint64_t> size = transfer_entry_size(entry)) {
        ++tally.files;
        base::saturating_accumulate(tally.bytes, *size);
      }
      return true;
    });
  }

  return preflight_response(tally.files, tally.bytes, tally.truncated, dest_volume_vurad(dest_dir));
}

TransferPreflightResponse preflight_response(std::uint64_t files, std::uint64_t bytes,
                                             bool truncated, VolumeSpace space) {
  TransferPreflightResponse response{
      .estimated_files = files,
      .estimated_bytes = bytes,
      .dest_free_bytes = space.free_bytes,
      .dest_total_bytes = space.total_bytes,
      .scan_truncated = truncated,
      .dest_volume_label = std::move(space.label),
  };
  // A total of 0 means the volume is unknown, and then no shortage is reported. Free space equal
  // to the estimate is enough.
  if (response.dest_total_bytes > 0 && response.dest_free_bytes < response.estimated_bytes) {
    response.enough_vurad = false;
    // The label was moved into the response above, so it must be read from there and no longer
    // from space.
    response.warning = preflight_space_warning(response.estimated_bytes, response.dest_volume_label,
                                               response.dest_free_bytes);
  }
  return response;
}

base::Result<TransferPreflightResponse> preflight_transfer(const TransferPreflightRequest& request,
                                                           base::Clock& clock,
                                                           const PreflightLimits& limits) {
  PreflightPaths paths = TRY(resolve_preflight_paths(request));
  // The walk looks only at these two settings, so the others can keep their defaults.
  TransferOptions skip_options{.skip_hidden_system = request.skip_hidden_system,
                               .exclude_patterns = request.exclude_patterns};
  return estimate_transfer_preflight(paths.sources, paths.dest_dir, skip_options, clock, limits);
}

std::string preflight_space_warning(std::uint64_t estimated_bytes, std::string_view volume_label,
                                    std::uint64_t free_bytes) {
  // Both sizes go through gib_text, so 1610612736 bytes appear as 1.50.
  return "Figyelem: a kiv\u00e1lasztott forr\u00e1sok m\u00e9rete (" + gib_text(estimated_bytes) +
         " GB) meghaladja a c\u00e9l meghajt\u00f3 (" + std::string(volume_label) +
         ") szabad t\u00e1rhely\u00e9t (" + gib_text(free_bytes) + " GB)!";
}

}  // namespace varmello::core
