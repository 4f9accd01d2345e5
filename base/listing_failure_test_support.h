#pragma once
// A folder whose listing breaks off part-way, the way a failing disk or a network share that
// drops its connection breaks it: readdir(3) returns no entry and sets errno to EIO. Programs
// linking this support have readdir go through it; while no failure is armed it only passes
// each call on.

#include <cstddef>
#include <filesystem>

namespace varmello::base::testing {

// While it lives, every listing of `folder` hands out `entries` entries (besides "." and "..")
// and then fails. One folder at a time.
class ListingFailure {
 public:
  ListingFailure(const std::filesystem::path& folder, std::size_t entries);
  ~ListingFailure();
  ListingFailure(const ListingFailure&) = delete;
  ListingFailure& operator=(const ListingFailure&) = delete;

  // How many listings of the folder it broke off.
  std::size_t failures() const;
};

}  // namespace varmello::base::testing
