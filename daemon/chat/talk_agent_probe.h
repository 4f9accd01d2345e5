#pragma once
// Which registered AI agents can answer now. Agents of a local model server (Ollama, LM Studio,
// MLX and similar) are live when their server lists its models, all servers asked at once with
// short time-outs; remote agents are judged from their stored status and capabilities alone.
// The default server addresses can be moved with QUENDRIAL_LOCAL_OLLAMA_URL,
// QUENDRIAL_LOCAL_LMSTUDIO_URL and QUENDRIAL_LOCAL_MLX_URL.

#include <boost/asio/awaitable.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "daemon/chat/talk_directory_records.h"
#include "vault/agents/agent_records.h"

namespace varmello::daemon {

struct LocalModelServerDefaults {
  std::string ollama = "http://127.0.0.1:11434";
  std::string lmstudio = "http://127.0.0.1:1234";
  std::string mlx = "http://127.0.0.1:8080";
};
// The defaults with the environment's overrides.
LocalModelServerDefaults configured_model_server_defaults();

// "mlx", "vllm", "ollama", "lmstudio", "llamafile", "openai_compat" (trimmed, any case).
bool is_local_llm_provider(std::string_view provider);

// The endpoint without trailing "/" when given, else the provider's default (empty: none).
std::string default_endpoint_for_provider(std::string_view provider, std::string_view endpoint_url,
                                          const LocalModelServerDefaults& defaults = {});

// Base URL to (live, reported model names).
using TalkProbeResults = std::map<std::string, std::pair<bool, std::vector<std::string>>>;

// One concurrent probe per distinct base URL ("/api/tags" for "ollama", else "/v1/models"),
// 350 ms to connect and 500 ms in all. Never fails.
boost::asio::awaitable<TalkProbeResults> probe_live_talk_agents(std::vector<vault::AgentDto> agents,
                                                                LocalModelServerDefaults defaults);

std::optional<TalkAgentEntryDto> evaluate_talk_agent_live(
    const vault::AgentDto& agent, const TalkProbeResults& probes, const std::string& machine_name,
    const LocalModelServerDefaults& defaults = {});

}  // namespace varmello::daemon
