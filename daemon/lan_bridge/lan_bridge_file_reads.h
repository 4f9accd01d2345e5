#pragma once
// A bridge session's file reads (GET "/api/vfs/raw"). The bridge answers them itself instead of
// handing the judged location on to the local route, which would open it by its path a second
// time: the location the file wall judged is opened once, beneath the bridge location that holds
// it, with the guarded open (base/guarded_open.h), and the answer is read from that descriptor
// alone. A file or folder swapped for a link since the wall judged it, and another name (a hard
// link) of one of the service's files, are refused.

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <string>
#include <string_view>

#include "daemon/http/response.h"
#include "daemon/lan_bridge/lan_bridge_file_wall.h"

namespace varmello::daemon {

inline constexpr std::string_view kFileChangedText =
    "A fájl a vizsgálata óta megváltozott (hivatkozás került a helyére vagy az útjára), a LAN "
    "Web-Hídon nem érhető el. (The file changed since it was checked: a link stands in its place "
    "or on its way.)";

// The answer to a read of `location`, a local location or an archive member that
// vet_bridge_location passed (its canonical text): the file whole, up to the raw view's limit,
// or the member. Refused with 403: one of the service's own files under any name
// (kServiceFilesRefusedText), a link met where the judged path was (kFileChangedText), a path
// outside every location (kOutsideLocationsText); with 400 and the raw route's texts otherwise.
// Blocking.
http::Response read_bridge_file(const BridgeFileWall& wall, std::string_view location);

// The raw route's request as the wall handed it on (`target`: path and query, the locations
// replaced by the judged ones), read from the query as that route reads it (its refusals for a
// missing or repeated "uri") and answered by read_bridge_file on the blocking pool.
boost::asio::awaitable<http::Response> answer_bridge_read(
    std::shared_ptr<const BridgeFileWall> wall, std::string target);

}  // namespace varmello::daemon
