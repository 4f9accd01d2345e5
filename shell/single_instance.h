#pragma once
// One running copy per user session: the first launch listens on a socket in the user's
// runtime folder; a later launch hands its arguments to it and exits. Only a peer of the same
// user is listened to.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace varmello::shell {

// "$XDG_RUNTIME_DIR/quendrial-zozuz/instance.sock" (GLib's runtime folder when unset).
std::filesystem::path instance_socket_path();

// Sends the arguments to the running copy; true when one received them. The arguments that the
// command line's reading takes as paths or as the destination are made absolute first, because
// the running copy has another working directory.
bool hand_over_to_running_instance(const std::vector<std::string>& arguments);

// Listens for later launches; `receive` runs on the listener's thread with their arguments.
// Answers false when another copy already listens, the socket cannot be made, or its folder
// is not this user's own (another user's, a link, or inside a folder others may change).
bool listen_for_later_launches(std::function<void(std::vector<std::string>)> receive);
// The same on `socket_path` (tests).
bool listen_for_later_launches(const std::filesystem::path& socket_path,
                               std::function<void(std::vector<std::string>)> receive);
bool hand_over_to_running_instance(const std::filesystem::path& socket_path,
                                   const std::vector<std::string>& arguments);

}  // namespace varmello::shell
