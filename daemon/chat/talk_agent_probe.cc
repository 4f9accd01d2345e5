/*
 * Decides which agents are live in two steps that meet in a map keyed by base URL. The first step
 * collects the distinct addresses of local model servers and asks them concurrently; the second
 * judges one agent at a time, looking up its server in that map or, for a remote agent, reading
 * its stored fields. Both steps derive the URL with the same function, so they need the same
 * defaults: with different ones the lookup misses and the agent counts as not live.
 */
#include "daemon/chat/talk_agent_probe.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <cstdlib>

#include "agents/model_probe.h"
#include "base/text.h"

namespace varmello::daemon {
namespace {

namespace asio = boost::asio;

// Common form for comparing stored names: " Ollama " becomes "ollama". Only ASCII letters change
// case.
std::string folded(std::string_view text) {
  return base::ascii_lowercase(base::trim_white_space(text));
}

std::string without_trailing_slashes(std::string_view text) {
  std::string out(base::trim_white_space(text));
  while (out.ends_with('/')) out.pop_back();
  return out;
}

// An unset variable, or one that is blank after trimming, leaves the built-in address in place.
void override_from_env(std::string& target, const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return;
  std::string url = without_trailing_slashes(value);
  if (!url.empty()) target = std::move(url);
}

// The kind alone is enough, so an agent with an unlisted provider can be a candidate, but it then
// needs its own endpoint because no default exists for it.
bool is_local_candidate(const vault::AgentDto& agent) {
  return is_local_llm_provider(agent.provider) || folded(agent.kind) == "local_llm";
}

// "llama3:8b" gives "llama3"; a name without a colon is returned whole.
std::string model_base(std::string_view name) {
  return std::string(name.substr(0, name.find(':')));
}

using ProbeOutcome = std::pair<std::string, std::pair<bool, std::vector<std::string>>>;

// The arguments are taken by value because the coroutine is started later than the call that
// creates it.
asio::awaitable<ProbeOutcome> probe_one(std::string base_url, std::string provider) {
  agents::ProbeOptions options{.egress_guard = nullptr, .timeout = std::chrono::milliseconds(500)};
  agents::ModelServerProbe probe;
  if (provider == "ollama") {
    auto asking = agents::probe_ollama_models(base_url, std::move(options));
    probe = co_await std::move(asking);
  } else {
    auto asking = agents::probe_openai_models(base_url, std::move(options));
    probe = co_await std::move(asking);
  }
  co_return ProbeOutcome{std::move(base_url), {probe.online, std::move(probe.models)}};
}

}  // namespace

LocalModelServerDefaults configured_model_server_defaults() {
  LocalModelServerDefaults defaults;
  override_from_env(defaults.ollama, "QUENDRIAL_LOCAL_OLLAMA_URL");
  override_from_env(defaults.lmstudio, "QUENDRIAL_LOCAL_LMSTUDIO_URL");
  override_from_env(defaults.mlx, "QUENDRIAL_LOCAL_MLX_URL");
  return defaults;
}

bool is_local_llm_provider(std::string_view provider) {
  const std::string key = folded(provider);
  return key == "mlx" || key == "vllm" || key == "ollama" || key == "lmstudio" ||
         key == "llamafile" || key == "openai_compat";
}

std::string default_endpoint_for_provider(std::string_view provider, std::string_view endpoint_url,
                                          const LocalModelServerDefaults& defaults) {
  std::string url = without_trailing_slashes(endpoint_url);
  if (!url.empty()) return url;
  const std::string key = folded(provider);
  if (key == "ollama") return defaults.ollama;
  if (key == "lmstudio") return defaults.lmstudio;
  if (key == "mlx") return defaults.mlx;
  // The remaining providers, "vllm", "llamafile" and "openai_compat" among them, have no default
  // address.
  return "";
}

asio::awaitable<TalkProbeResults> probe_live_talk_agents(std::vector<vault::AgentDto> agents,
                                                         LocalModelServerDefaults defaults) {
  std::map<std::string, std::string> candidates;
  for (const vault::AgentDto& agent : agents) {
    if (!is_local_candidate(agent)) continue;
    const std::string provider = folded(agent.provider);
    std::string url = default_endpoint_for_provider(provider, agent.endpoint_url, defaults);
    if (url.empty()) continue;
    // The first agent with a URL decides how it is asked: if an "ollama" and a "vllm" agent share
    // an address, in that order, there is one probe and it uses the Ollama form.
    candidates.try_emplace(std::move(url), provider);
  }
  TalkProbeResults results;
  if (candidates.empty()) co_return results;
  auto executor = co_await asio::this_coro::executor;
  using Operation = decltype(asio::co_spawn(executor, probe_one({}, {}), asio::deferred));
  std::vector<Operation> operations;
  for (const auto& [url, provider] : candidates) {
    // Deferred operations do not run yet; the group below starts them together, so the total wait
    // is about that of the slowest server and not the sum.
    operations.push_back(asio::co_spawn(executor, probe_one(url, provider), asio::deferred));
  }
  // Waits for all probes, without cancelling the rest when one fails. Failures and outcomes are
  // indexed in the order the operations were added, not the order they finished.
  auto [order, failures, outcomes] =
      co_await asio::experimental::make_parallel_group(std::move(operations))
          .async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
  (void)order;
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    // A probe that ended with an exception leaves no entry, which the evaluation reads as a server
    // that is not live.
    if (failures[i]) continue;
    results.insert(std::move(outcomes[i]));
  }
  co_return results;
}

std::optional<TalkAgentEntryDto> evaluate_talk_agent_live(
    const vault::AgentDto& agent, const TalkProbeResults& probes, const std::string& machine_name,
    const LocalModelServerDefaults& defaults) {
  const std::string provider = folded(agent.provider);
  const std::string kind = folded(agent.kind);
  const std::string status = folded(agent.status);
  // Used for remote agents only; a local agent is judged by its server. Capabilities are compared
  // exactly, without folding.
  bool chat_capable = std::ranges::any_of(agent.capabilities, [](const std::string& capability) {
    return capability == "chat" || capability == "live_dispatch";
  });
  bool live = false;
  if (is_local_llm_provider(provider) || kind == "local_llm") {
    const std::string url = default_endpoint_for_provider(provider, agent.endpoint_url, defaults);
    auto probe = probes.find(url);
    if (!url.empty() && probe != probes.end() && probe->second.first) {
      const std::string model = folded(agent.model_name);
      const auto& reported = probe->second.second;
      // An online server is enough when the agent names no model or the server lists none.
      // Otherwise the tag after the colon is ignored: "llama3:8b" matches an offered "llama3:70b",
      // but not "mistral:8b".
      live = model.empty() || reported.empty() ||
             std::ranges::any_of(reported, [&](const std::string& name) {
               const std::string offered = folded(name);
               return offered == model || model_base(offered) == model_base(model);
             });
    }
  } else {
    // These kinds count as able to chat even when their capabilities do not say so.
    if (kind == "api" || kind == "mcp" || kind == "http" || kind == "webhook" ||
        kind == "cloud_llm") {
      chat_capable = true;
    }
    const bool reachable = !base::trim_white_space(agent.endpoint_url).empty() ||
                           !base::trim_white_space(agent.binary_path).empty();
    // All three are needed: an "active" agent with chat ability but neither an endpoint nor a
    // binary path is left out.
    live = (status == "online" || status == "active") && chat_capable && reachable;
  }
  if (!live) return std::nullopt;
  // The status is always written as "online", replacing a stored "active" or, for a local agent,
  // whatever was stored, since its server has just answered for it.
  return TalkAgentEntryDto{.id = agent.id,
                           .name = agent.name,
                           .provider = agent.provider,
                           .kind = agent.kind,
                           .model_name = agent.model_name,
                           .status = "online",
                           .machine_name = machine_name};
}

}  // namespace varmello::daemon
