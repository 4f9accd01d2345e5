#pragma once
// The file routes: folder listings and signatures, previews and raw reads, edits, inspection,
// bulk rename, compares, folder sync execution, Git and zip archives.

namespace varmello::daemon {

class RouteTable;

void mount_files_routes(RouteTable& table);

}  // namespace varmello::daemon
