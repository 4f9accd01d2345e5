// The directory route of a real quendrial-service over loopback, on a real database: without
// page parameters it answers every person as before; with `offset`, `limit`, `q` or a filter it
// answers one page of the people not merged into another that the filters keep, in the list's
// order (rail letter, then the name as the language sorts it), with the counts the list shows.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "daemon/core/service_calls_test_support.h"
#include "daemon/core/service_test_support.h"

namespace varmello::daemon {
namespace {

using nlohmann::json;
using testing::call;
using testing::send;
using testing::ServiceProcess;
using testing::TempDir;

// Keeps the order of the answer, so comparing the result with a list checks the sorting as well as
// the membership.
std::vector<std::string> names_of(const json& answer) {
  std::vector<std::string> names;
  for (const auto& person : answer["people"]) names.push_back(person["name"]);
  return names;
}

TEST(DirectoryPagingTest, PagesTheDirectoryAndKeepsTheWholeAnswerForOtherCallers) {
  TempDir dir;
  // Port 0 lets the system pick a free port, so tests can run side by side. The directory is
  // declared before the service and is therefore destroyed after it, once the process object that
  // uses its files is gone.
  ServiceProcess service(
      {"--config-dir", (dir.path() / "config").string(), "--bind", "127.0.0.1:0", "--isolated"},
      dir.path() / "stderr.txt", {{"HOME", (dir.path() / "home").string()}});
  ASSERT_TRUE(service.wait_until_listening()) << service.stderr_text();

  // 25 people imported out of name order, three of them found by "anna" (one only by e-mail,
  // one written in capitals), one with an accented name.
  json people = json::array();
  // Counting down makes the import order the reverse of the number order, so a page that merely
  // followed insertion would fail. The zero padding makes "Person 02" sort before "Person 10" as
  // plain text.
  for (int index = 24; index >= 0; --index) {
    const std::string number = (index < 10 ? "0" : "") + std::to_string(index);
    json person = {{"name", "Person " + number}, {"email", "p" + number + "@example.hu"}};
    if (index == 3) person["name"] = "Kiss Anna";
    if (index == 7) person["name"] = "ANNA Varga";
    // Only the e-mail changes here: the name stays "Person 11", so a search for "anna" can find
    // this person through the address alone.
    if (index == 11) person["email"] = "anna.toth@example.hu";
    if (index == 19) person["name"] = "Ács Ödön";
    people.push_back(person);
  }
  // Deduplication is off, so the totals of 25 below do not depend on which people the import would
  // take for the same.
  call(service, "POST", "/api/contacts/import", {{"people", people}, {"deduplicate", false}});

  const json whole = call(service, "GET", "/api/contacts/directory");
  ASSERT_EQ(whole["people"].size(), 25u);
  EXPECT_TRUE(whole.contains("duplicates_count"));
  // Fields that belong to a page must be absent from the whole answer, not null or zero;
  // `contains` tells these apart.
  for (const char* key : {"people_total", "offset", "limit"}) EXPECT_FALSE(whole.contains(key));

  // The pages, read one after another, give every person once, in lower-cased name order.
  std::vector<std::string> paged;
  // Offsets 0, 10 and 20 give pages of 10, 10 and 5 people; the total stays 25 on each of them.
  for (int offset = 0; offset < 30; offset += 10) {
    const json page = call(
        service, "GET", "/api/contacts/directory?offset=" + std::to_string(offset) + "&limit=10");
    EXPECT_EQ(page["people_total"], 25);
    EXPECT_EQ(page["offset"], offset);
    EXPECT_EQ(page["limit"], 10);
    EXPECT_FALSE(page.contains("duplicates_count"));
    EXPECT_EQ(page["people"].size(), offset < 20 ? 10u : 5u);
    // Companies and tags describe the whole directory, so a page must carry the same lists as the
    // full answer, whoever is on it.
    EXPECT_EQ(page["companies"], whole["companies"]);
    EXPECT_EQ(page["all_tags"], whole["all_tags"]);
    for (const auto& name : names_of(page)) paged.push_back(name);
  }
  ASSERT_EQ(paged.size(), 25u);
  // Hungarian order: "Á" is listed under "A", and "Ács" before "ANNA".
  EXPECT_EQ(paged.front(), "Ács Ödön");
  EXPECT_EQ(paged[1], "ANNA Varga");
  EXPECT_EQ(paged[2], "Kiss Anna");
  // Indexes 3, 7 and 19 lost their "Person" names, which leaves 22 of them after the three renamed
  // people: "Person 00" comes fourth and "Person 24" last.
  EXPECT_EQ(paged[3], "Person 00");
  EXPECT_EQ(paged.back(), "Person 24");
  // The size check above could pass with one person repeated and another lost. The set drops
  // repeats, so 25 distinct names rule that out.
  EXPECT_EQ(std::set<std::string>(paged.begin(), paged.end()).size(), 25u);

  // `total` counts the matches before offset and limit are applied; `names` is only what the page
  // holds. With "anna" and offset 2 the total is still 3, but one name is left.
  struct Case {
    std::string query;
    std::uint64_t total;
    std::vector<std::string> names;
  };
  // The second query decodes to " ANNA " and must find the same three people, so spaces around the
  // search and its case do not matter. "áCS" finds "Ács", so accented letters are compared without
  // case too. A limit of 0 is a real value: nobody is listed, yet the total is 25.
  const std::vector<Case> cases = {
      {"q=anna", 3, {"ANNA Varga", "Kiss Anna", "Person 11"}},
      {"q=%20ANNA%20&limit=2", 3, {"ANNA Varga", "Kiss Anna"}},
      {"q=anna&offset=2", 3, {"Person 11"}},
      {"q=%C3%A1CS", 1, {"Ács Ödön"}},
      {"q=nobody", 0, {}},
      {"offset=100", 25, {}},
      {"limit=0", 25, {}},
  };
  for (const auto& [query, total, names] : cases) {
    SCOPED_TRACE(query);
    const json page = call(service, "GET", "/api/contacts/directory?" + query);
    EXPECT_EQ(page["people_total"], total);
    EXPECT_EQ(names_of(page), names);
  }
  // A limit that is too large is lowered, not refused, and the answer reports the limit really
  // used.
  EXPECT_EQ(call(service, "GET", "/api/contacts/directory?limit=5000")["limit"], 1000);
  EXPECT_EQ(send(service, "GET", "/api/contacts/directory?limit=many").status, 400u);

  // A person merged into another leaves the pages and the count, not the whole answer.
  std::string target;
  std::string source;
  // The import gave no ids, so they are looked up by name in the whole answer read earlier.
  for (const auto& person : whole["people"]) {
    if (person["name"] == "Kiss Anna") target = person["id"];
    if (person["name"] == "ANNA Varga") source = person["id"];
  }
  // "ANNA Varga" goes into "Kiss Anna", so the search for "anna" drops from 3 matches to 2.
  call(service, "POST", "/api/contacts/merge",
       {{"entity_kind", "person"}, {"target_id", target}, {"source_ids", {source}}});
  const json merged = call(service, "GET", "/api/contacts/directory?q=anna");
  EXPECT_EQ(merged["people_total"], 2);
  EXPECT_EQ(names_of(merged), (std::vector<std::string>{"Kiss Anna", "Person 11"}));
  EXPECT_EQ(call(service, "GET", "/api/contacts/directory")["people"].size(), 25u);
}

// Gives the first match, or an empty string when nobody has the name; the test below uses the
// empty result to show that a person is absent.
std::string person_id(const json& answer, const std::string& name) {
  for (const auto& person : answer["people"]) {
    if (person["name"] == name) return person["id"];
  }
  return "";
}

// What an ordinary person is given, each one a field or two more.
json directory_person(const std::string& id, const std::string& name,
                      json fields = json::object()) {
  // The id and name are written last, so they win over any given in `fields`. The parameter is a
  // copy, and its default is an empty object, ready for these keys.
  fields["id"] = id;
  fields["name"] = name;
  return fields;
}

// Imports ten people with fixed ids, each carrying the field that one or more filters look for,
// merges one away, and then checks filters, counts, letters and refusals against the remaining
// nine.
TEST(DirectoryPagingTest, FiltersCountsAndLettersComeFromTheService) {
  TempDir dir;
  ServiceProcess service(
      {"--config-dir", (dir.path() / "config").string(), "--bind", "127.0.0.1:0", "--isolated"},
      dir.path() / "stderr.txt", {{"HOME", (dir.path() / "home").string()}});
  ASSERT_TRUE(service.wait_until_listening()) << service.stderr_text();

  // The company comes first because its id is assigned by the service and is needed both in a
  // person's record and in the filter query.
  const json company = call(service, "POST", "/api/companies", {{"name", "Kft"}});
  const std::string company_id = company["id"];
  // A follow-up at 1 ms is long past and one at 32503680000000 ms is far in the future, so only
  // "Cukor Béla" is overdue. His department has spaces around it on purpose: the filter "Sales"
  // must find him, and the department list must show "Sales" once.
  const json people = {
      directory_person("p_agnes", "Ágnes Bíró",
                       {{"role_tag", "client"},
                        {"tags", {"vip"}},
                        {"department", "Sales"},
                        {"crm_stage", "lead"}}),
      directory_person(
          "p_cukor", "Cukor Béla",
          {{"company_id", company_id}, {"department", " Sales "}, {"next_followup_ms", 1}}),
      directory_person(
          "p_csaba", "Csaba Kovács",
          {{"groups", {"board"}}, {"organization_ids", {"org1"}}, {"email", "csaba@example.hu"}}),
      directory_person("p_eva", "Éva Fekete",
                       {{"role_tag", "supplier"},
                        {"notes", "kedvenc szállító"},
                        {"next_followup_ms", 32503680000000}}),
      directory_person("p_oszkar", "Oszkár Kis", {{"crm_stage", "vip"}, {"tags", {"vip", "x"}}}),
      directory_person("p_odon", "Ödön Ács",
                       {{"title", "Igazgató"}, {"manager_contact_id", "p_eva"}}),
      directory_person("p_zoltan", "Zoltán Szabó", {{"quendrial_id", "q-zoli"}}),
      directory_person("p_zsofia", "Zsófia Tóth", {{"org_position", "CTO"}}),
      directory_person("p_bond", "007 Bond"),
      directory_person("p_mary", "Merged Mary"),
  };
  call(service, "POST", "/api/contacts/import", {{"people", people}, {"deduplicate", false}});
  // "Merged Mary" leaves the pages but stays reachable by id and as a child of "Ágnes Bíró", as
  // checked below.
  call(service, "POST", "/api/contacts/merge",
       {{"entity_kind", "person"}, {"target_id", "p_agnes"}, {"source_ids", {"p_mary"}}});

  // The percent-encoded JSON array ["p_eva","p_bond"]. The stars travel with each request instead
  // of being fields of the imported people.
  const std::string starred = "starred=%5B%22p_eva%22,%22p_bond%22%5D";
  struct Case {
    std::string query;
    std::vector<std::string> names;
  };
  // Language changes the order but not the rail letter: "Ödön" is under O either way, yet it
  // precedes "Oszkár" in English, where ö sorts as o, and follows it in Hungarian, where ö is a
  // letter of its own. The order `kind` sorts by name alone, so "007 Bond" comes first there,
  // while the default order puts "#" last. The two holders match by different fields, one by
  // `quendrial_id` and one by e-mail.
  const std::vector<Case> cases = {
      // Letter by letter, "#" last; Hungarian: "c" before "cs", "o" before "ö", "z" before "zs".
      {"limit=50",
       {"Ágnes Bíró", "Cukor Béla", "Csaba Kovács", "Éva Fekete", "Oszkár Kis", "Ödön Ács",
        "Zoltán Szabó", "Zsófia Tóth", "007 Bond"}},
      {"lang=en-GB&letter=C", {"Csaba Kovács", "Cukor Béla"}},
      {"lang=en-GB&letter=O", {"Ödön Ács", "Oszkár Kis"}},
      {"letter=C", {"Cukor Béla", "Csaba Kovács"}},
      {"letter=O", {"Oszkár Kis", "Ödön Ács"}},
      {"letter=%23", {"007 Bond"}},
      {"letter=A&offset=1", {}},
      {"role=client", {"Ágnes Bíró"}},
      {"company=" + company_id, {"Cukor Béla"}},
      {"manager=p_eva", {"Ödön Ács"}},
      {"department=Sales", {"Ágnes Bíró", "Cukor Béla"}},
      {"tag=vip", {"Ágnes Bíró", "Oszkár Kis"}},
      {"group=board", {"Csaba Kovács"}},
      {"stage=vip", {"Oszkár Kis"}},
      {"stage=lead&tag=vip", {"Ágnes Bíró"}},
      {"overdue=true", {"Cukor Béla"}},
      {"org_only=true", {"Csaba Kovács"}},
      {starred + "&starred_only=true", {"Éva Fekete", "007 Bond"}},
      {starred + "&letter=%E2%98%85", {"Éva Fekete", "007 Bond"}},
      {starred + "&sort=starred&limit=4", {"007 Bond", "Éva Fekete", "Ágnes Bíró", "Cukor Béla"}},
      {"sort=kind&limit=3", {"007 Bond", "Ágnes Bíró", "Cukor Béla"}},
      {"holders=%5B%22q-zoli%22,%22csaba@example.hu%22%5D", {"Csaba Kovács", "Zoltán Szabó"}},
      {"q=IGAZGAT%C3%93", {"Ödön Ács"}},              // the title, lower-cased in full
      {"q=sz%C3%A1ll%C3%ADt%C3%B3", {"Éva Fekete"}},  // the notes
      {"q=%C3%BCgyf%C3%A9l", {"Ágnes Bíró"}},         // the role's name, shown without a position
      {"q=cto", {"Zsófia Tóth"}},
      {"q=kft", {"Cukor Béla"}},  // the linked company's name
      {"q=%25", {}},              // "%" is the text searched for, not a wildcard
      {"ids=%5B%22p_mary%22%5D", {"Merged Mary"}},
  };
  for (const auto& [query, names] : cases) {
    SCOPED_TRACE(query);
    const json page = call(service, "GET", "/api/contacts/directory?" + query);
    EXPECT_EQ(names_of(page), names);
    // Where a query has an offset or a limit, the listed names may be only part of the matches, so
    // the total is compared only for the other queries.
    if (query.find("offset") == std::string::npos && query.find("limit") == std::string::npos) {
      EXPECT_EQ(page["people_total"], names.size());
    }
  }

  // One filtered page shows which counts follow the filter. Two people have the tag "vip", so the
  // total is 2 and the letters are theirs plus the star. The count of 9 covers everyone not
  // merged, and the company count includes "Cukor Béla", who lacks the tag.
  const json counted =
      call(service, "GET", "/api/contacts/directory?limit=1&tag=vip&starred=%5B%22p_oszkar%22%5D");
  EXPECT_EQ(counted["people_total"], 2);
  EXPECT_EQ(counted["people_count"], 9);
  EXPECT_EQ(counted["people_starred"], 1);
  EXPECT_EQ(counted["people_letters"], json({"★", "A", "O"}));
  EXPECT_EQ(counted["people_departments"], json({"Sales"}));
  EXPECT_EQ(counted["people_by_company"], json({{company_id, 1}}));
  EXPECT_EQ(counted["all_tags"], json({"vip", "x"}));
  // "board" belongs to "Csaba Kovács", who does not match the tag filter, so the group list is
  // that of the whole directory.
  EXPECT_EQ(counted["all_groups"], json({"board"}));
  ASSERT_EQ(counted["people"].size(), 1u);
  EXPECT_EQ(counted["people"][0]["name"], "Ágnes Bíró");
  // The merged person is still shown, nested under the person she was merged into.
  ASSERT_EQ(counted["people"][0]["merged_children"].size(), 1u);
  EXPECT_EQ(counted["people"][0]["merged_children"][0]["name"], "Merged Mary");
  // A look-up by id or manager answers its people without the list's counts.
  for (const char* lookup : {"ids=%5B%22p_odon%22%5D", "manager=p_eva"}) {
    SCOPED_TRACE(lookup);
    const json found = call(service, "GET", std::string("/api/contacts/directory?") + lookup);
    EXPECT_EQ(names_of(found), std::vector<std::string>{"Ödön Ács"});
    EXPECT_EQ(found["people_total"], 1);
    EXPECT_FALSE(found.contains("people_count"));
    EXPECT_FALSE(found.contains("people_letters"));
  }
  // Each page names its people who manage another: a dossier asks for reports only there.
  EXPECT_EQ(call(service, "GET", "/api/contacts/directory?letter=E")["people_managers"],
            json({"p_eva"}));
  // "Ödön Ács" has a manager but manages nobody. The list is then present and empty, which differs
  // from being left out.
  EXPECT_EQ(call(service, "GET", "/api/contacts/directory?letter=O")["people_managers"],
            json::array());
  // Choosing a letter narrows the people but not the rail: Z matches 2, while the other letters
  // stay available. No star appears because the query names no starred people.
  const json letters = call(service, "GET", "/api/contacts/directory?letter=Z&limit=1");
  EXPECT_EQ(letters["people_letters"], json({"A", "C", "E", "O", "Z", "#"}));
  EXPECT_EQ(letters["people_total"], 2);

  // A page holds the same records as the whole directory.
  const json whole = call(service, "GET", "/api/contacts/directory");
  // A limit of 50 holds all nine people, so this one page can stand for the full set.
  const json page = call(service, "GET", "/api/contacts/directory?limit=50");
  for (const auto& paged : page["people"]) {
    SCOPED_TRACE(paged["name"].get<std::string>());
    // Without this flag, a paged person whose id is missing from the whole directory would skip
    // the comparison and pass unnoticed.
    bool found = false;
    for (const auto& person : whole["people"]) {
      if (person["id"] != paged["id"]) continue;
      found = true;
      EXPECT_EQ(person, paged);
    }
    EXPECT_TRUE(found);
  }
  EXPECT_EQ(person_id(page, "Merged Mary"), "");

  // Each query is paired with the key its refusal must name. "%5B1%5D" is an array holding a
  // number, "%7B%7D" is JSON but not an array, and "p_eva" is not JSON at all. The bad `limit` and
  // `overdue` values fail while the query is parsed, the others in page_query, and the client must
  // see the same form from both.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"letter=AA", "letter"},      {"letter=a", "letter"},         {"sort=random", "sort"},
      {"starred=p_eva", "starred"}, {"holders=%5B1%5D", "holders"}, {"lang=x%20y", "lang"},
      {"ids=%7B%7D", "ids"},        {"limit=many", "limit"},        {"overdue=maybe", "overdue"},
  };
  for (const auto& [query, key] : refused) {
    SCOPED_TRACE(query);
    const auto reply = send(service, "GET", "/api/contacts/directory?" + query);
    EXPECT_EQ(reply.status, 400u);
    EXPECT_TRUE(reply.body.starts_with("Failed to deserialize query string: " + key)) << reply.body;
  }
}

}  // namespace
}  // namespace varmello::daemon
