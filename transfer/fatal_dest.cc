/*
 * Sorts a failure into one of two pause reasons or none. The test for a full drive reads only the
 * error chain and comes first, so its text wins even when the mount root is gone too. The second
 * test asks the file system at the time of the call.
 */
#include "transfer/fatal_dest.h"

#include <array>
#include <string_view>

#include "base/syscall.h"
#include "base/text.h"
#include "core/dest_volume.h"
#include "transfer/planning.h"

namespace varmello::transfer {
namespace {

// Searched for in lowercased text, so an entry with a capital letter would never match.
constexpr std::array<std::string_view, 5> kFullNeedles = {
    "no space left on device", "os error 28", "os error 112",
    "there is not enough space on the disk", "disk full"};

// A different code, or none, does not settle the matter: the text is still searched, so "No space
// left on device" without a code counts as full.
bool is_full(const base::Error& failure) {
  // The raw code of the first system error along the cause chain.
  std::optional<int> code = base::os_error_code(failure);
  if (code == 28 || code == 112) return true;
  std::string lowered = base::ascii_lowercase(failure_text(failure));
  for (std::string_view needle : kFullNeedles) {
    if (lowered.find(needle) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> detect_fatal_dest_error(const base::Error& failure,
                                                   const std::filesystem::path& dest_path) {
  if (is_full(failure)) {
    return "A c\u00e9l meghajt\u00f3 (" + core::volume_bucket(dest_path) +
           ") megtelt \u2014 nincs el\u00e9g szabad hely (ENOSPC / os error 28). "
           "Szabad\u00edts fel helyet vagy v\u00e1lassz m\u00e1sik c\u00e9lmapp\u00e1t a "
           "Folytat\u00e1shoz!";
  }
  // Without a known mount root there is nothing to probe, and the failure stays ordinary.
  if (std::optional<std::string> root = dest_volume_mount_root(dest_path)) {
    if (!base::sys::stat(*root)) {
      return "A c\u00e9l meghajt\u00f3 (" + *root +
             ") lev\u00e1lt vagy nem el\u00e9rhet\u0151. Csatlakoztasd \u00fajra \u00e9s "
             "kattints a Folytat\u00e1sra!";
    }
  }
  return std::nullopt;
}

}  // namespace varmello::transfer
