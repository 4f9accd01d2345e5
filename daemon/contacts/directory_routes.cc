// GET "/api/contacts/directory": the people directory with companies and agents (its write
// routes are in person_directory_routes.cc). The directory answers every person, or, when the
// query asks for a page (`offset`, `limit`, a search `q` or any filter of the list), one page of
// the people not merged into another that the filters keep, in the list's order, read from the
// database page by page, with the counts the list shows (the people that match, every person,
// the starred ones, the rail's letters, the departments and the people of each company) and
// without the duplicate count.

#include <nlohmann/json.hpp>

#include <algorithm>
#include <expected>
#include <map>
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
#include "vault/contacts/directory_order.h"
#include "vault/contacts/duplicates.h"
#include "vault/contacts/people_directory.h"
#include "vault/contacts/people_directory_page.h"

namespace varmello::daemon {
namespace {

// One agent as the directory shows it, joined by agent_entries from the agent itself and its
// contact details. The order of the fields matters, because that function fills them by position.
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

// Serves both the whole directory and a page. The optional fields tell the two apart: one that is
// not set is left out of the JSON, so a client can test for its presence.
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
  // The offset and limit really used, after the default and the cap, not the raw text of the
  // query.
  std::optional<std::uint64_t> offset;
  std::optional<std::uint64_t> limit;
  // This field and those down to `people_by_company` are set only when the vault reports the page
  // as counted; a look-up by id or manager has none of them.
  std::optional<std::uint64_t> people_count;
  std::optional<std::uint64_t> people_starred;
  std::optional<std::vector<std::string>> people_letters;
  std::optional<std::vector<std::string>> people_departments;
  std::optional<std::map<std::string, std::uint64_t>> people_by_company;
  // The page's people who manage another person.
  std::optional<std::vector<std::string>> people_managers;
};
VARMELLO_RECORD(DirectoryAnswer, JREQ(companies), JREQ(people), JREQ(agents), JREQ(all_tags),
                JREQ(all_groups), JREQ(custom_field_defs), JREQ(group_catalog),
                JOMIT(duplicates_count), JOMIT(people_total), JOMIT(offset), JOMIT(limit),
                JOMIT(people_count), JOMIT(people_starred), JOMIT(people_letters),
                JOMIT(people_departments), JOMIT(people_by_company), JOMIT(people_managers));

// The page's query: its place, the search and the list's filters. Lists of ids and keys come as
// JSON arrays of strings.
struct DirectoryQuery {
  // Every field is optional because presence alone turns the request into a page request. A field
  // added here also has to be added to the record list and to asks_for_page, or a query with only
  // that key would get the whole directory.
  std::optional<std::uint64_t> offset;
  std::optional<std::uint64_t> limit;
  std::optional<std::string> q;
  std::optional<std::string> role;
  std::optional<std::string> company;
  std::optional<std::string> manager;
  std::optional<std::string> department;
  std::optional<std::string> tag;
  std::optional<std::string> group;
  std::optional<std::string> stage;
  std::optional<bool> overdue;
  std::optional<bool> org_only;
  std::optional<std::string> letter;
  // `starred`, `holders` and `ids` arrive as text and are parsed by text_list, so bad JSON in them
  // is refused there and not by the query parser.
  std::optional<std::string> starred;
  std::optional<bool> starred_only;
  std::optional<std::string> holders;
  std::optional<std::string> ids;
  std::optional<std::string> sort;
  std::optional<std::string> lang;
};
VARMELLO_RECORD(DirectoryQuery, JDEF(offset), JDEF(limit), JDEF(q), JDEF(role), JDEF(company),
                JDEF(manager), JDEF(department), JDEF(tag), JDEF(group), JDEF(stage), JDEF(overdue),
                JDEF(org_only), JDEF(letter), JDEF(starred), JDEF(starred_only), JDEF(holders),
                JDEF(ids), JDEF(sort), JDEF(lang));

constexpr std::uint64_t kDefaultPageSize = 200;
constexpr std::uint64_t kMaxPageSize = 1000;

// Joins the two lists by agent id and keeps the order of `agents`. An agent without contact
// details is still listed, with empty company, organizations, tags and groups; details whose agent
// is not in the list are dropped.
std::vector<AgentDirectoryEntryDto> agent_entries(std::vector<vault::AgentDto> agents,
                                                  std::vector<vault::AgentContactMetaDto> metas) {
  std::unordered_map<std::string, vault::AgentContactMetaDto> by_agent;
  // The key is copied before the record is moved, since std::move is only a cast and the pair
  // builds its key first. If two records had the same agent id, emplace would keep the first.
  for (auto& meta : metas) by_agent.emplace(meta.agent_id, std::move(meta));
  std::vector<AgentDirectoryEntryDto> entries;
  for (auto& agent : agents) {
    // The four empty braces stand for company, organizations, tags and groups. Several neighbours
    // have the same type, so a swapped pair would compile and put values under the wrong names.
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
      // Notes from the contact details replace the agent's own only when there are some; an empty
      // note does not erase the agent's.
      if (!found->second.notes.empty()) entry.notes = found->second.notes;
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

// Trimming only decides whether a value is blank. The value is stored as it was written, so "vip"
// and " vip " would be two entries.
void add_vocabulary(std::set<std::string>& set, const std::vector<std::string>& values) {
  for (const std::string& value : values) {
    if (!base::trim_white_space(value).empty()) set.insert(value);
  }
}

// Tests whether a key was given, not what it says: `limit=0`, `overdue=false` or `lang` alone each
// ask for a page. Only a query with none of these keys gets the whole directory.
bool asks_for_page(const DirectoryQuery& query) {
  return query.offset || query.limit || query.q || query.role || query.company || query.manager ||
         query.department || query.tag || query.group || query.stage || query.overdue ||
         query.org_only || query.letter || query.starred || query.starred_only || query.holders ||
         query.ids || query.sort || query.lang;
}

// A JSON array of strings given as one query value; the refusal names the key.
std::expected<std::vector<std::string>, std::string> text_list(std::string_view key,
                                                               const std::string& value) {
  // With exceptions switched off, malformed text parses to a discarded value, which is not an
  // array. Broken JSON and JSON of another type thus end in the same refusal.
  const auto parsed = nlohmann::json::parse(value, nullptr, false);
  const std::string refusal = std::string(key) + ": expected a JSON array of strings";
  if (!parsed.is_array()) return std::unexpected(refusal);
  std::vector<std::string> out;
  for (const auto& item : parsed) {
    // One item that is not a string refuses the whole list, so a filter is never applied with part
    // of its values missing. An empty array is accepted.
    if (!item.is_string()) return std::unexpected(refusal);
    out.push_back(item.get<std::string>());
  }
  return out;
}

// An empty letter means no letter filter. The star takes several bytes in UTF-8, so it is compared
// as a whole string; only A to Z can be tested as a single char. Lower case is refused, not
// converted.
bool is_rail_letter(std::string_view letter) {
  return letter.empty() || letter == "#" || letter == "★" ||
         (letter.size() == 1 && letter[0] >= 'A' && letter[0] <= 'Z');
}

// The page query of the request, or the refusal's reason.
std::expected<vault::PeoplePageQuery, std::string> page_query(DirectoryQuery query) {
  // Parsing has already fixed the types; this step applies defaults and checks the values. The
  // first bad value ends it, so a query with several mistakes is told about one. Each reason
  // starts with the key, which the refusal text relies on.
  vault::PeoplePageQuery page;
  page.offset = query.offset.value_or(0);
  // No limit gives 200, 5000 becomes 1000, and 0 stays 0 because it was given.
  page.limit = std::min(query.limit.value_or(kDefaultPageSize), kMaxPageSize);
  page.search = query.q.value_or("");
  // From here to `stage` the optionals are handed over whole, so a filter given with an empty
  // value stays distinct from one that was not given.
  page.role_tag = std::move(query.role);
  page.company_id = std::move(query.company);
  page.manager_id = std::move(query.manager);
  page.department = std::move(query.department);
  page.tag = std::move(query.tag);
  page.group = std::move(query.group);
  page.stage = std::move(query.stage);
  page.overdue = query.overdue.value_or(false);
  page.in_organization = query.org_only.value_or(false);
  page.starred_only = query.starred_only.value_or(false);
  page.letter = query.letter.value_or("");
  if (!is_rail_letter(page.letter)) {
    return std::unexpected("letter: unknown letter `" + page.letter +
                           "`, expected one of A-Z, # or ★");
  }
  if (query.starred) {
    auto list = text_list("starred", *query.starred);
    if (!list) return std::unexpected(std::move(list).error());
    page.starred = std::move(*list);
  }
  if (query.holders) {
    auto list = text_list("holders", *query.holders);
    if (!list) return std::unexpected(std::move(list).error());
    page.holders = std::move(*list);
  }
  if (query.ids) {
    auto list = text_list("ids", *query.ids);
    if (!list) return std::unexpected(std::move(list).error());
    page.ids = std::move(*list);
  }
  // `kind` selects plain name order: the service does no grouping by kind here. Any other word is
  // refused by name rather than falling back to `alpha`.
  const std::string sort = query.sort.value_or("alpha");
  if (sort == "alpha") {
    page.order = vault::PeopleOrder::alphabet;
  } else if (sort == "starred") {
    page.order = vault::PeopleOrder::starred_first;
  } else if (sort == "kind") {
    page.order = vault::PeopleOrder::name;
  } else {
    return std::unexpected("sort: unknown sort `" + sort +
                           "`, expected one of `alpha`, `starred`, `kind`");
  }
  // Hungarian is the default. The tag is checked here, before it reaches the vault, so a bad one
  // is answered as a query mistake and not as a failed read.
  page.language = query.lang.value_or("hu");
  if (!vault::is_directory_language(page.language)) {
    return std::unexpected("lang: `" + page.language + "` is not a language tag");
  }
  return page;
}

// Reads everything for one answer; an empty `page` means the whole directory. Companies, people
// and agents are essential, so a failure there fails the answer. Custom fields, the group catalog
// and the duplicate count are extras that fall back to empty or 0.
base::Result<DirectoryAnswer> read_directory(vault::VaultManager& vault,
                                             const std::optional<vault::PeoplePageQuery>& page) {
  DirectoryAnswer answer;
  answer.companies = TRY(vault::list_companies(vault));
  std::optional<vault::PeoplePage> people_page;
  if (page) {
    // The query is copied because `page` is const and the current time must be added. The time
    // comes from the vault's clock at the moment of reading, not from the client.
    vault::PeoplePageQuery query = *page;
    query.now_ms = vault.now_ms();
    people_page = TRY(vault::read_people_page(vault, query));
    // Only the people are moved out here; the page's tags, groups and counts are still needed
    // further down.
    answer.people = std::move(people_page->people);
  } else {
    answer.people = TRY(vault::list_people_directory(vault));
  }
  auto agents = TRY(vault::list_agents_by_name(vault));
  auto metas = TRY(vault::list_agent_contact_meta(vault));
  answer.agents = agent_entries(std::move(agents), std::move(metas));
  answer.custom_field_defs =
      vault::list_custom_field_defs(vault).value_or(std::vector<vault::ContactCustomFieldDefDto>{});
  answer.group_catalog =
      vault::list_contact_groups(vault).value_or(std::vector<vault::ContactGroupCatalogDto>{});
  if (!page) {
    auto clusters = vault::detect_contact_duplicates(vault, std::nullopt);
    // The number of clusters, not of people in them. When detection fails the answer says 0, the
    // same as when there are no duplicates.
    answer.duplicates_count = clusters ? clusters->size() : 0;
  }
  // Sets give each value once and in byte order, unlike the people, who are sorted by language: an
  // accented tag comes after the plain ASCII ones.
  std::set<std::string> tags;
  std::set<std::string> groups;
  for (const auto& company : answer.companies) {
    add_vocabulary(tags, company.tags);
    add_vocabulary(groups, company.groups);
  }
  if (people_page) {
    // The page's people are among these: the vocabulary is that of every person.
    add_vocabulary(tags, people_page->tags);
    add_vocabulary(groups, people_page->groups);
  } else {
    // Without a page, `answer.people` holds the merged people too, so their tags and groups are
    // gathered as well.
    for (const auto& person : answer.people) {
      add_vocabulary(tags, person.tags);
      add_vocabulary(groups, person.groups);
    }
  }
  for (const auto& agent : answer.agents) {
    add_vocabulary(tags, agent.tags);
    add_vocabulary(groups, agent.groups);
  }
  // A catalog group is listed even when no company, person or agent is in it yet.
  for (const auto& group : answer.group_catalog) {
    if (!base::trim_white_space(group.name).empty()) groups.insert(group.name);
  }
  answer.all_tags.assign(tags.begin(), tags.end());
  answer.all_groups.assign(groups.begin(), groups.end());
  if (people_page) {
    answer.people_total = people_page->total;
    answer.people_managers = std::move(people_page->managers);
    // `page` can be dereferenced here because `people_page` is only ever filled when `page` is
    // set.
    answer.offset = page->offset;
    answer.limit = page->limit;
  }
  // Skipping this block leaves the counts out of the JSON. Filling them regardless would present
  // counts that the vault did not mark as made.
  if (people_page && people_page->counted) {
    answer.people_count = people_page->count;
    answer.people_starred = people_page->starred_count;
    answer.people_letters = std::move(people_page->letters);
    answer.people_departments = std::move(people_page->departments);
    answer.people_by_company = std::move(people_page->by_company);
  }
  return answer;
}

}  // namespace

// Refuses a bad query before any work is queued, then reads and serializes in one blocking task.
// With no page keys `page` stays empty and read_directory takes the whole-directory path.
http::HandlerResult contacts_directory_handler(AppState& state, http::Request& request) {
  auto query = http::query<DirectoryQuery>(request);
  if (!query) co_return std::move(query).error();
  std::optional<vault::PeoplePageQuery> page;
  if (asks_for_page(*query)) {
    auto asked = page_query(std::move(*query));
    // Wraps the reason so that it reads like a refusal from the query parser itself; the client
    // need not know which of the two steps objected.
    if (!asked) co_return http::query_refusal(asked.error());
    page = std::move(*asked);
  }
  // The answer's text is made on the blocking thread too: for a large directory its records,
  // their JSON and the sorted copy are megabytes that are all freed there, in one arena.
  auto task = [vault = state.vault.clone(),
               page = std::move(page)]() mutable -> base::Result<http::Response> {
    // A failed read leaves the task here as an error, before any JSON is made.
    auto answer = TRY(read_directory(vault, page));
    return sorted_json_response(answer);
  };
  // The task already yields a finished response, so blocking_value is awaited and its value
  // returned as it is. The 500 goes with failures of the read, since query mistakes were answered
  // above.
  auto answer = co_await blocking_value(std::move(task), 500);
  if (!answer) co_return std::move(answer).error();
  co_return std::move(*answer);
}

}  // namespace varmello::daemon
