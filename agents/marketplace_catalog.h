#pragma once
// The agent marketplace: a fixed catalogue of 34 building blocks an agent blueprint is put
// together from (context files and folders, memories, graphs, MCP servers, model APIs, tools,
// skills, guardrails, evaluations, persona prompts, human-loop modes, orchestration patterns,
// sub-agents). It is part of the program: nothing of it is stored or fetched.

#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace varmello::agents {

struct AgentMarketplaceItemDto {
  std::string id;  // "mkt_<position>_<category>", the position in the whole catalogue
  std::string category;
  std::string name;
  std::string description;
  std::string spec_value;
  std::string badge;
  std::string source;
};
VARMELLO_RECORD(AgentMarketplaceItemDto, JREQ(id), JREQ(category), JREQ(name), JREQ(description),
                JREQ(spec_value), JREQ(badge), JREQ(source));

// All 34 items in catalogue order.
std::vector<AgentMarketplaceItemDto> builtin_marketplace_catalog();

// The items of `category` (empty or "all": every one) whose name, description or spec value
// (ASCII capitals lowered) or category holds `q`; both are trimmed and ASCII-lowered first.
std::vector<AgentMarketplaceItemDto> search_marketplace(std::string_view category,
                                                        std::string_view q);

}  // namespace varmello::agents
