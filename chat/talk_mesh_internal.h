#pragma once
// What the talk mesh's units share: one exchange with a peer under a time limit, tasks started
// together and awaited in start order, and small naming helpers.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sync/remote/remote_p2p_node.h"

namespace varmello::vault {
class VaultManager;
}

namespace varmello::chat::mesh_internal {

using boost::asio::awaitable;

bool blank(std::string_view text);

// The checks started together, each awaited in start order: its answer, or none when it threw.
awaitable<std::vector<std::optional<bool>>> run_all(boost::asio::any_io_executor executor,
                                                    std::vector<awaitable<bool>> tasks);

// One exchange under a time limit: the answer text, or none.
awaitable<std::optional<std::string>> exchange(std::shared_ptr<sync::RemoteP2pNode> node,
                                               std::string node_id, sync::TalkP2pEnvelope envelope,
                                               std::chrono::milliseconds limit);
awaitable<bool> delivered(std::shared_ptr<sync::RemoteP2pNode> node, std::string node_id,
                          sync::TalkP2pEnvelope envelope, std::chrono::milliseconds limit);

std::string peer_label(const sync::DiscoveredRemotePeer& peer);
std::string channel_name_of(vault::VaultManager& vault, const std::string& channel_id);
std::uint64_t pull_window_start();

}  // namespace varmello::chat::mesh_internal
