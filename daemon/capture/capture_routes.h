#pragma once
// The routes of the screen-capture module: the displays of this machine, a JPEG capture of one
// or every display into the captures folder, saving an image the page sends, and the newest
// image of the captures folder.

namespace varmello::daemon {

class RouteTable;

void mount_capture_routes(RouteTable& table);

}  // namespace varmello::daemon
