#pragma once
// What the automation engine needs from the service around it, as one value the service builds
// from its state: the vault, the machine's readings, the audit log, the local event channel,
// folder sync, the chat identity and broadcast, the messaging dispatcher, the set of running
// automations, and the slots of modules that may not be part of the program (agents, the job
// queue). An empty slot makes its step fail with a clear text; nothing else is assumed.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "automation/system_provider.h"
#include "base/async.h"
#include "base/result.h"
#include "connect/dispatch_context.h"
#include "vault/chat/chat_records.h"
#include "vault/vault_manager.h"

namespace varmello::automation {

// The ids of the automations that have a background run under way, shared by every copy of the
// services (the service keeps it in its state).
struct RunningAutomations {
  std::shared_ptr<base::AsyncRwLock> lock = std::make_shared<base::AsyncRwLock>();
  std::shared_ptr<std::set<std::string>> ids = std::make_shared<std::set<std::string>>();
  // Guarded by `lock` too: when a background run of an automation ended without its record
  // being stored (storage refused the write, a full disk say), by automation id. Its stored last
  // and next run did not move, so the scheduler paces it from here; a stored run clears it.
  std::shared_ptr<std::map<std::string, std::uint64_t>> unrecorded =
      std::make_shared<std::map<std::string, std::uint64_t>>();
  // Guarded by `lock` too: how many background runs of each automation have ended, counted
  // before the id leaves the running set.
  std::shared_ptr<std::map<std::string, std::uint64_t>> ended =
      std::make_shared<std::map<std::string, std::uint64_t>>();
};

struct AgentPromptRequest {
  std::string agent_id;
  std::string project_id;
  std::string title;
  std::string prompt;
};
struct AgentPromptReply {
  std::string status;
  std::string response_text;
};

struct QueueJobRequest {
  std::string title;
  std::string job_type;
  std::string distribution_mode;
  std::string source_folder_uri;
};
struct QueueJobCreated {
  std::string id;
  std::uint64_t total_shards = 0;
};

// Whether the local user is shown a chat room (true for every room the user may post into).
using ChatRoomFilter = std::function<bool(const vault::TalkChannelDto&)>;

inline constexpr std::string_view kAgentsUnavailable = "agents are not available";
inline constexpr std::string_view kQueueUnavailable = "the job queue is not available";

struct AutomationServices {
  vault::VaultManager vault;
  std::shared_ptr<SystemProvider> system = real_system_provider();
  // Where background runs are spawned.
  boost::asio::any_io_executor executor;
  RunningAutomations running;
  // Appends one audit entry (action, target, details); never fails towards the step.
  std::function<boost::asio::awaitable<void>(std::string, std::string, nlohmann::json)> audit;
  // Sends one JSON text on the local event channel.
  std::function<void(std::string)> publish_event;
  // Asks folder sync for an immediate pass; empty: sync is switched off.
  std::function<boost::asio::awaitable<base::Result<void>>()> sync_now;
  // Fills the sender's device fields of a chat message written here.
  std::function<boost::asio::awaitable<void>(vault::CreateTalkMessageReq&)> stamp_chat_message;
  // The rooms the local user sees, taken once per chat step: a private room of other people's
  // (replicated from their machines) is never written into. Empty: every room.
  std::function<boost::asio::awaitable<ChatRoomFilter>()> visible_chat_rooms;
  // Hands a stored chat message to the chat's local listeners and peers.
  std::function<boost::asio::awaitable<void>(const vault::TalkMessageDto&)> broadcast_chat_message;
  connect::DispatchContext dispatch;
  // Agents: the most recently updated agent's id (blocking; empty when none) and the dispatch.
  std::function<std::string(vault::VaultManager&)> default_agent_id;
  std::function<boost::asio::awaitable<base::Result<AgentPromptReply>>(AgentPromptRequest)>
      agent_prompt;
  // The job queue (blocking).
  std::function<base::Result<QueueJobCreated>(vault::VaultManager&, QueueJobRequest)>
      create_queue_job;
};

}  // namespace varmello::automation
