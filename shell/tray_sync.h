#pragma once
// What the tray asks of the folder-sync service: synchronise now, toggle the pause, and the
// folder "open sync folder" shows. The requests run on the local service's runtime, never on
// the window system's thread.

#include <chrono>
#include <filesystem>
#include <functional>

#include "base/result.h"

namespace boost::asio {
class io_context;
}

namespace varmello::sync {
class SyncService;
}

namespace varmello::shell {

enum class TraySyncRequest { SyncNow, TogglePause };

// Starts a detached task on `runtime` that sends the request to `service` and returns at once.
// The tray drops the outcome (a switched-off or failed service answers with an error);
// `answered`, when given, receives it.
void request_tray_sync(boost::asio::io_context& runtime, const sync::SyncService& service,
                       TraySyncRequest request,
                       std::function<void(base::Result<void>)> answered = {});

// "Varmello" in the home folder (HOME, else USERPROFILE, else the current folder): the sync
// folder when the service names none.
std::filesystem::path default_sync_folder();

// The folder the tray opens: the sync folder the service's dashboard names, waited for on
// `runtime` at most `limit` (the caller's thread is the menu's); without one, "Varmello" in the
// home folder (HOME, else USERPROFILE, else the current folder).
std::filesystem::path tray_sync_folder(boost::asio::io_context& runtime,
                                       const sync::SyncService& service,
                                       std::chrono::milliseconds limit);

}  // namespace varmello::shell
