#pragma once
// The places the file commander offers to browse: this machine's volumes (the home folder, the
// mounted disks, the media folders), the folder of the peer-to-peer sync after the first of them,
// and the cloud-storage connections mounted as local folders. Never fails: a source that cannot
// be read contributes nothing. The volumes route answers this list; the LAN bridge keeps its
// sessions inside it.

#include <boost/asio/awaitable.hpp>

#include <vector>

#include "core/listing.h"

namespace varmello::daemon {

struct AppState;

boost::asio::awaitable<std::vector<core::VolumeInfo>> offered_volumes(AppState& state);

}  // namespace varmello::daemon
