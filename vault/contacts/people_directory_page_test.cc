#include "vault/contacts/people_directory_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "vault/contacts/contacts_test_support.h"
#include "vault/contacts/directory_order.h"
#include "vault/quendrial_auth.h"

namespace varmello::vault {
namespace {

class PeopleDirectoryPageTest : public testing::VaultTest {};

std::vector<std::string> ids_of(const PeoplePage& page) {
  std::vector<std::string> ids;
  for (const auto& person : page.people) ids.push_back(person.id);
  return ids;
}

// The entries the list adds (the account, the users seen on drives) are paged with the stored
// people, and left out where a stored person, merged ones too, has their key; a damaged list
// column neither hides its person nor fails the filters of the others.
TEST_F(PeopleDirectoryPageTest, PagesHoldTheAddedEntriesAsTheWholeListDoes) {
  auto vault = open_vault();
  QuendrialAuthConfig login;
  login.connected = true;
  login.account_email = "zeno@example.hu";
  login.subject_id = "sub1";
  ASSERT_TRUE(set_quendrial_auth(vault, login));
  exec(vault,
       "INSERT INTO drive_sightings VALUES ('s1','d1','Laptop','linux','','Peter','/m',5,0);"
       "INSERT INTO drive_sightings VALUES ('s2','d1','Desk','linux','u-1','u@x.hu','/m',7,0);");
  testing::save_person(vault, {.id = "adam", .name = "Ádám", .tags = {"VIP"}});
  testing::save_person(vault, {.id = "c2", .name = "Peter", .email = "PETER"});
  testing::save_person(vault, {.id = "bea", .name = "Bea", .tags = {"VIP"}});
  exec(vault, "UPDATE contacts SET merged_into_id='adam' WHERE id='c2'");
  exec(vault, "UPDATE contacts SET tags_json='not json' WHERE id='bea'");

  // The whole list's people not merged into another, as the page should order them.
  std::vector<std::string> whole;
  const std::vector<PersonDirectoryDto> listed = list_people_directory(vault).value();
  for (const auto& person : listed) {
    if (person.merged_into_id.empty()) whole.push_back(person.id);
  }
  ASSERT_EQ(whole.size(), 4u);

  struct Case {
    PeoplePageQuery query;
    std::vector<std::string> ids;
  };
  const std::vector<Case> cases = {
      {{}, {"adam", "bea", "drv_u-1", "qv_sub1"}},
      {{.limit = 2, .language = "en"}, {"adam", "bea"}},
      {{.offset = 2}, {"drv_u-1", "qv_sub1"}},
      {{.search = "meghajtón"}, {"drv_u-1"}},  // the drive user's note
      {{.search = "ZENO"}, {"qv_sub1"}},
      {{.tag = "VIP"}, {"adam"}},
      {{.letter = "A"}, {"adam"}},
      {{.ids = std::vector<std::string>{"c2", "qv_sub1"}}, {"c2", "qv_sub1"}},
  };
  for (const auto& [query, ids] : cases) {
    SCOPED_TRACE(ids.empty() ? "" : ids.front());
    auto page = read_people_page(vault, query);
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ(ids_of(*page), ids);
  }
  const PeoplePage page = read_people_page(vault, {}).value();
  EXPECT_EQ(page.total, 4u);
  EXPECT_EQ(page.count, 4u);
  EXPECT_EQ(page.letters, (std::vector<std::string>{"A", "B", "U", "Z"}));  // "u@x.hu"
  EXPECT_EQ(page.tags, std::vector<std::string>{"VIP"});
  std::vector<std::string> paged = ids_of(page);
  std::sort(paged.begin(), paged.end());
  std::sort(whole.begin(), whole.end());
  EXPECT_EQ(paged, whole);
  ASSERT_EQ(page.people[0].merged_children.size(), 1u);
  EXPECT_EQ(page.people[0].merged_children[0].id, "c2");
  EXPECT_EQ(page.people[2].source, "cobrelane");
  EXPECT_EQ(page.people[2].crm_stage, "active");
}

TEST_F(PeopleDirectoryPageTest, TheRailLetterIsTheFirstLetterWithoutAccents) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Ödön", "O"},
      {"  őz", "O"},
      {"Zsófia", "Z"},
      {"élő", "E"},
      {"007", "#"},
      {"", "#"},
      {"Łukasz", "#"},
      {"Ωmega", "#"},
      {"\xCC\x81"
       "Anna",
       "A"},
  };
  for (const auto& [name, letter] : cases) EXPECT_EQ(directory_letter(name), letter) << name;
}

// Profiles of one name merged into a person hang under it in the order they were saved, whatever
// their ids (here made to sort the other way).
TEST_F(PeopleDirectoryPageTest, MergedProfilesOfOneNameKeepTheOrderTheyWereSavedIn) {
  auto vault = open_vault();
  testing::save_person(vault, {.id = "adam", .name = "Ádám"});
  std::vector<std::string> saved;
  for (int k = 0; k < 300; ++k) {
    saved.push_back("c" + std::to_string(1000 - k));
    testing::save_person(vault, {.id = saved.back(), .name = "Ádám Kovács"});
  }
  exec(vault, "UPDATE contacts SET merged_into_id='adam' WHERE id != 'adam'");
  const auto page = read_people_page(vault, {}).value();
  const auto adam = std::find_if(page.people.begin(), page.people.end(),
                                 [](const auto& person) { return person.id == "adam"; });
  ASSERT_NE(adam, page.people.end());
  EXPECT_EQ(testing::ids_of(adam->merged_children), saved);
}

}  // namespace
}  // namespace varmello::vault
