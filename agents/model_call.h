#pragma once
// One live call of a registered agent's model server: an Ollama server (its generate call) or
// an OpenAI-compatible chat-completions server (provider "mlx"), under the AI guard. Every
// failure becomes the outcome's status and text; the call never fails.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vault/agents/agent_records.h"
#include "vault/vault_manager.h"

namespace varmello::auth {
class EgressGuard;
}

namespace varmello::agents {

inline constexpr std::string_view kAgentUserAgent = "Quendrial/2.32.0";
// The most of a model server's or model list's answer that is read (a generated text, a model
// list): far above what either holds, and a server that keeps writing cannot fill the memory. A
// longer answer counts as an unreadable one.
inline constexpr std::uint64_t kModelServerAnswerMaxBytes = 16 * 1024 * 1024;

std::string default_ollama_url();
std::string default_mlx_url();
// Trims white space, then removes every trailing "/".
std::string clean_server_address(std::string_view address);
// The address as the outcome texts show it: a user name and password before the host
// ("http://user:secret@host") are left out and the values of query parameters ("?key=...") are
// shown as "***", since the texts are posted in chat rooms that other machines receive.
// Everything else stays as given.
std::string shown_server_address(std::string_view address);
// The address as the agent list shows it: as shown_server_address, except that a user name and
// password before the host are shown masked instead of left out ("http://user:***@host", or
// "http://***@host" for a name alone), so that the form sent back unchanged is told apart from
// an address whose credentials were removed.
std::string listed_server_address(std::string_view address);
// Whether `given` is the stored address as listed_server_address shows it, masking something:
// the stored address, credentials and all, stays then.
bool is_listed_form_of(std::string_view stored, std::string_view given);
// The agents as the lists show them: each endpoint address as listed_server_address shows it.
std::vector<vault::AgentDto> listed_agents(std::vector<vault::AgentDto> agents);
// Whether an agent of `provider` is called live: exactly "ollama" or "mlx".
bool is_live_provider(std::string_view provider);

struct AgentCallOutcome {
  std::string status;  // "completed", "queued_mcp", "error" or "blocked"
  std::string response_text;
};

struct ModelCallOptions {
  // Null: the process's egress guard.
  std::shared_ptr<const auth::EgressGuard> egress_guard;
  std::chrono::milliseconds timeout{30'000};
};

boost::asio::awaitable<AgentCallOutcome> call_agent_model(vault::VaultManager vault,
                                                          vault::AgentDto agent,
                                                          std::string session_id,
                                                          std::string prompt,
                                                          ModelCallOptions options = {});

}  // namespace varmello::agents
