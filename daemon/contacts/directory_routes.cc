// GET "/api/contacts/directory": the people directory with companies and agents (its write
// routes are in person_directory_routes.cc). The directory answers every person, or, when the
// query asks for a page (`offset`, `limit`, optionally a search `q`), one page of the people not
// merged into another, in name order, with the number of people that match (and without the
// duplicate count).

#include <algorithm>
#include <set>
#include <unordered_map>

#include "base/text.h"
#include "daemon/contacts/contact_answers.h"
#include "daemon/contacts/contact_events.h"
#include "daemon/contacts/contacts_handlers.h"
#include "daemon/contacts/record_patch.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_answer.h"
#include "daemon/core/blocking_task.h"
#include "daemon/core/stale_record_answer.h"
#include "daemon/http/extract.h"
#include "vault/contacts/agents_read.h"
#include "vault/contacts/companies.h"
#include "vault/contacts/contact_updates.h"
#include "vault/contacts/crm_catalogs.h"
#include "vault/contacts/duplicates.h"
#include "vault/contacts/people_directory.h"

namespace varmello::daemon {
namespace {

struct AgentDirectoryEntryDto {
  std::string id;
  std::string name;
  std::string provider;
  std::string kind;
  std::string model_name;
  std::string status;
  std::vector<std::string> capabilities;
  std::string company_id;
  std::vector<std::string> organization_ids;
  std::vector<std::string> tags;
  std::vector<std::string> groups;
  std::string notes;
};
VARMELLO_RECORD(AgentDirectoryEntryDto, JREQ(id), JREQ(name), JREQ(provider), JREQ(kind),
                JREQ(model_name), JREQ(status), JREQ(capabilities), JREQ(company_id),
                JREQ(organization_ids), JREQ(tags), JREQ(groups), JREQ(notes));

struct DirectoryAnswer {
  std::vector<vault::CompanyDto> companies;
  std::vector<vault::PersonDirectoryDto> people;
  std::vector<AgentDirectoryEntryDto> agents;
  std::vector<std::string> all_tags;
  std::vector<std::string> all_groups;
  std::vector<vault::ContactCustomFieldDefDto> custom_field_defs;
  std::vector<vault::ContactGroupCatalogDto> group_catalog;
  // Left out of a page: finding the duplicates reads the whole directory again.
  std::optional<std::uint64_t> duplicates_count;
  // Set only for a page.
  std::optional<std::uint64_t> people_total;
  std::optional<std::uint64_t> offset;
  std::optional<std::uint64_t> limit;
};
VARMELLO_RECORD(DirectoryAnswer, JREQ(companies), JREQ(people), JREQ(agents), JREQ(all_tags),
                JREQ(all_groups), JREQ(custom_field_defs), JREQ(group_catalog),
                JOMIT(duplicates_count), JOMIT(people_total), JOMIT(offset), JOMIT(limit));

struct DirectoryQuery {
  std::optional<std::uint64_t> offset;
  std::optional<std::uint64_t> limit;
  std::optional<std::string> q;
};
VARMELLO_RECORD(DirectoryQuery, JDEF(offset), JDEF(limit), JDEF(q));

constexpr std::uint64_t kDefaultPageSize = 200;
constexpr std::uint64_t kMaxPageSize = 1000;

std::vector<AgentDirectoryEntryDto> agent_entries(std::vector<vault::AgentDto> agents,
                                                  std::vector<vault::AgentContactMetaDto> metas) {
  std::unordered_map<std::string, vault::AgentContactMetaDto> by_agent;
  for (auto& meta : metas) by_agent.emplace(meta.agent_id, std::move(meta));
  std::vector<AgentDirectoryEntryDto> entries;
  for (auto& agent : agents) {
    AgentDirectoryEntryDto entry{agent.id,
                                 agent.name,
                                 agent.provider,
                                 agent.kind,
                                 agent.model_name,
                                 agent.status,
                                 agent.capabilities,
                                 {},
                                 {},
                                 {},
                                 {},
                                 agent.notes};
    if (auto found = by_agent.find(agent.id); found != by_agent.end()) {
      entry.company_id = found->second.company_id;
      entry.organization_ids = found->second.organization_ids;
      entry.tags = found->second.tags;
      entry.groups = found->second.groups;
      if (!found->second.notes.empty()) entry.notes = found->second.notes;
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

void add_vocabulary(std::set<std::string>& set, const std::vector<std::string>& values) {
  for (const std::string& value : values) {
    if (!base::trim_white_space(value).empty()) set.insert(value);
  }
}

// Whether the lower-cased search text is in the person's name, e-mail, phone, company,
// department, position or title.
bool person_matches(const vault::PersonDirectoryDto& person, std::string_view needle) {
  if (needle.empty()) return true;
  for (const std::string* field : {&person.name, &person.email, &person.phone, &person.company,
                                   &person.department, &person.org_position, &person.title}) {
    if (base::unicode_lowercase(*field).find(needle) != std::string::npos) return true;
  }
  return false;
}

// Keeps one page of the people not merged into another, ordered by lower-cased name (then id).
void keep_page(DirectoryAnswer& answer, const DirectoryQuery& query) {
  const std::string needle =
      base::unicode_lowercase(base::trim_white_space(query.q.value_or(std::string())));
  struct Keyed {
    std::string key;
    std::size_t index;
  };
  std::vector<Keyed> matching;
  for (std::size_t index = 0; index < answer.people.size(); ++index) {
    const auto& person = answer.people[index];
    if (!person.merged_into_id.empty() || !person_matches(person, needle)) continue;
    matching.push_back({base::unicode_lowercase(person.name), index});
  }
  const std::uint64_t offset = query.offset.value_or(0);
  const std::uint64_t limit = std::min(query.limit.value_or(kDefaultPageSize), kMaxPageSize);
  const std::size_t begin = std::min<std::uint64_t>(offset, matching.size());
  const std::size_t end = std::min<std::uint64_t>(begin + limit, matching.size());
  const auto before = [&](const Keyed& a, const Keyed& b) {
    if (a.key != b.key) return a.key < b.key;
    return answer.people[a.index].id < answer.people[b.index].id;
  };
  std::partial_sort(matching.begin(), matching.begin() + static_cast<std::ptrdiff_t>(end),
                    matching.end(), before);
  std::vector<vault::PersonDirectoryDto> page;
  page.reserve(end - begin);
  for (std::size_t at = begin; at < end; ++at) {
    page.push_back(std::move(answer.people[matching[at].index]));
  }
  answer.people = std::move(page);
  answer.people_total = matching.size();
  answer.offset = offset;
  answer.limit = limit;
}

base::Result<DirectoryAnswer> read_directory(vault::VaultManager& vault,
                                             const std::optional<DirectoryQuery>& page) {
  DirectoryAnswer answer;
  answer.companies = TRY(vault::list_companies(vault));
  answer.people = TRY(vault::list_people_directory(vault));
  auto agents = TRY(vault::list_agents_by_name(vault));
  auto metas = TRY(vault::list_agent_contact_meta(vault));
  answer.agents = agent_entries(std::move(agents), std::move(metas));
  answer.custom_field_defs =
      vault::list_custom_field_defs(vault).value_or(std::vector<vault::ContactCustomFieldDefDto>{});
  answer.group_catalog =
      vault::list_contact_groups(vault).value_or(std::vector<vault::ContactGroupCatalogDto>{});
  if (!page) {
    auto clusters = vault::detect_contact_duplicates(vault, std::nullopt);
    answer.duplicates_count = clusters ? clusters->size() : 0;
  }
  std::set<std::string> tags;
  std::set<std::string> groups;
  for (const auto& company : answer.companies) {
    add_vocabulary(tags, company.tags);
    add_vocabulary(groups, company.groups);
  }
  for (const auto& person : answer.people) {
    add_vocabulary(tags, person.tags);
    add_vocabulary(groups, person.groups);
  }
  for (const auto& agent : answer.agents) {
    add_vocabulary(tags, agent.tags);
    add_vocabulary(groups, agent.groups);
  }
  for (const auto& group : answer.group_catalog) {
    if (!base::trim_white_space(group.name).empty()) groups.insert(group.name);
  }
  answer.all_tags.assign(tags.begin(), tags.end());
  answer.all_groups.assign(groups.begin(), groups.end());
  if (page) keep_page(answer, *page);
  return answer;
}

}  // namespace

http::HandlerResult contacts_directory_handler(AppState& state, http::Request& request) {
  auto query = http::query<DirectoryQuery>(request);
  if (!query) co_return std::move(query).error();
  std::optional<DirectoryQuery> page;
  if (query->offset || query->limit || query->q) page = std::move(*query);
  // The answer's text is made on the blocking thread too: for a large directory its records,
  // their JSON and the sorted copy are megabytes that are all freed there, in one arena.
  auto task = [vault = state.vault.clone(),
               page = std::move(page)]() mutable -> base::Result<http::Response> {
    auto answer = TRY(read_directory(vault, page));
    return sorted_json_response(answer);
  };
  auto answer = co_await blocking_value(std::move(task), 500);
  if (!answer) co_return std::move(answer).error();
  co_return std::move(*answer);
}

}  // namespace varmello::daemon
