#include "sync/engine/serve_phase.h"

#include <optional>

#include "sync/config/ignore.h"
#include "sync/engine/file_stream.h"

namespace varmello::sync {

boost::asio::awaitable<base::Result<void>> serve_pull_phase(ServeInputs in) {
  while (true) {
    auto message = co_await recv_control(in.recv, in.timeouts);
    if (!message) co_return std::unexpected(message.error());

    std::string path;
    std::uint64_t offset = 0;
    std::optional<std::string> expected_hash;
    if (const auto* request = std::get_if<control::RequestFile>(&*message)) {
      path = request->path;
    } else if (const auto* from = std::get_if<control::RequestFileFrom>(&*message)) {
      path = from->path;
      offset = from->offset;
      expected_hash = from->expected_sha256;
    } else if (std::holds_alternative<control::PhaseDone>(*message)) {
      co_return base::ok();
    } else if (const auto* error = std::get_if<control::Error>(&*message)) {
      co_return std::unexpected(base::Error::io("Peer aborted with error: " + error->message));
    } else {
      co_return std::unexpected(base::Error::invalid(
          "Unexpected control message during serve phase: " + control_msg_debug_text(*message)));
    }

    auto entry = in.local.entries.find(path);
    bool servable = in.permissions.can_peer_read(path, in.peer_id) && !should_ignore(path) &&
                    entry != in.local.entries.end();
    if (!servable) {
      ControlMsg not_found = control::FileNotFound{path};
      auto sent = co_await send_control(in.send, not_found, in.timeouts);
      if (!sent) co_return sent;
      continue;
    }
    auto served = co_await send_file_stream(in.send, in.node.config().sync_dir, path, entry->second,
                                            expected_hash, offset, in.peer_name,
                                            in.node.progress_slot(), in.timeouts);
    if (!served) co_return served;
    in.peer_entries[path] = entry->second;
  }
}

}  // namespace varmello::sync
