#pragma once
// One page of the people directory, read from the database as the contacts view lists it: the
// people not merged into another that every filter keeps, in the view's order, and the counts the
// view shows beside them (the rail's letters, the tabs' numbers, the departments and the people
// of each company). Only the page's rows are made into records; the filters, counts and order
// are the database's, with every value the user chose bound as a parameter.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "vault/contacts/contact_records.h"

namespace varmello::vault {

class VaultManager;

enum class PeopleOrder {
  // By rail letter ("#" last), then by name.
  alphabet,
  // Starred people first, then by name.
  starred_first,
  // By name.
  name,
};

struct PeoplePageQuery {
  std::uint64_t offset = 0;
  std::uint64_t limit = 200;
  // Looked for, lower-cased, in the name, e-mails, phones, company, department, position, the
  // role's name, tags, groups, organisations, messenger handles and notes.
  std::string search;
  std::optional<std::string> role_tag;
  std::optional<std::string> company_id;
  // The people whose manager this person is (a look-up: the page then counts only its matches).
  std::optional<std::string> manager_id;
  std::optional<std::string> department;
  std::optional<std::string> tag;
  std::optional<std::string> group;
  std::optional<std::string> stage;
  // Only people whose follow-up time has come (at `now_ms`).
  bool overdue = false;
  // Only people in at least one organisation.
  bool in_organization = false;
  // "A".."Z", "#", "★" (the starred people) or "" for every letter.
  std::string letter;
  // The ids of the people the user starred.
  std::vector<std::string> starred;
  bool starred_only = false;
  // With a value, only people one of whose keys (id, e-mail, name, Quendrial id, trimmed and
  // lower-cased) is in it: the holders of a role.
  std::optional<std::vector<std::string>> holders;
  // With a value, only these people, merged ones too, and no other filter (a look-up too).
  std::optional<std::vector<std::string>> ids;
  PeopleOrder order = PeopleOrder::alphabet;
  std::string language = "hu";
  std::uint64_t now_ms = 0;
};

struct PeoplePage {
  std::vector<PersonDirectoryDto> people;
  // The ids of the page's people who are the manager of another person (not merged).
  std::vector<std::string> managers;
  // The people every filter keeps.
  std::uint64_t total = 0;
  // Whether the counts below were made (a look-up leaves them out).
  bool counted = false;
  // Every person not merged into another, and those of them starred.
  std::uint64_t count = 0;
  std::uint64_t starred_count = 0;
  // The rail letters of the people the filters keep, the letter left out ("★" when one of them
  // is starred), in rail order.
  std::vector<std::string> letters;
  // The trimmed departments of every person not merged into another.
  std::vector<std::string> departments;
  // The number of people (not merged) of each company id.
  std::map<std::string, std::uint64_t> by_company;
  // The tags and groups of every person, merged ones included.
  std::vector<std::string> tags;
  std::vector<std::string> groups;
};

base::Result<PeoplePage> read_people_page(VaultManager& vault, const PeoplePageQuery& query);

}  // namespace varmello::vault
