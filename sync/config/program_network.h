#pragma once
// The program's one network mode. The sovereignty routes save the profile in the application's
// configuration directory; the outbound egress guard, the peer RPC node and the folder-sync
// engine all take their mode and endpoints from that profile through this function, so none of
// them can run in another mode than the one the user chose.
//
// The sync settings may carry a mode of their own (VARMELLO_NETWORK_MODE in their ".env", or a
// "network_sovereignty.json" in the sync settings directory), left from a sync service set up
// on its own. Such a mode never opens anything up, but a local-only mode there still holds: it
// wins over the saved profile, so that the kill switch set in either place holds for every part.

#include <filesystem>

#include "sync/config/environment.h"
#include "sync/config/sovereignty.h"

namespace varmello::sync {

// The profile of `app_config_dir` with the environment's overrides; its mode is "local_only"
// when the sync settings directory (config_dir of `env`) says so. Never fails.
NetworkSovereigntyProfile load_program_network_profile(const std::filesystem::path& app_config_dir,
                                                       const Environment& env);

// Whether the sync settings directory holds a local-only mode (its ".env" or its profile file).
bool sync_settings_say_local_only(const Environment& env);

}  // namespace varmello::sync
