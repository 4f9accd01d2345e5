// The directory route of a real quendrial-service over loopback, on a real database: without
// page parameters it answers every person as before; with `offset`, `limit` and `q` it answers
// one page of the people not merged into another, in name order, with the count that matches.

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

std::vector<std::string> names_of(const json& answer) {
  std::vector<std::string> names;
  for (const auto& person : answer["people"]) names.push_back(person["name"]);
  return names;
}

TEST(DirectoryPagingTest, PagesTheDirectoryAndKeepsTheWholeAnswerForOtherCallers) {
  TempDir dir;
  ServiceProcess service(
      {"--config-dir", (dir.path() / "config").string(), "--bind", "127.0.0.1:0", "--isolated"},
      dir.path() / "stderr.txt", {{"HOME", (dir.path() / "home").string()}});
  ASSERT_TRUE(service.wait_until_listening()) << service.stderr_text();

  // 25 people imported out of name order, three of them found by "anna" (one only by e-mail,
  // one written in capitals), one with an accented name.
  json people = json::array();
  for (int index = 24; index >= 0; --index) {
    const std::string number = (index < 10 ? "0" : "") + std::to_string(index);
    json person = {{"name", "Person " + number}, {"email", "p" + number + "@example.hu"}};
    if (index == 3) person["name"] = "Kiss Anna";
    if (index == 7) person["name"] = "ANNA Varga";
    if (index == 11) person["email"] = "anna.toth@example.hu";
    if (index == 19) person["name"] = "Ács Ödön";
    people.push_back(person);
  }
  call(service, "POST", "/api/contacts/import", {{"people", people}, {"deduplicate", false}});

  const json whole = call(service, "GET", "/api/contacts/directory");
  ASSERT_EQ(whole["people"].size(), 25u);
  EXPECT_TRUE(whole.contains("duplicates_count"));
  for (const char* key : {"people_total", "offset", "limit"}) EXPECT_FALSE(whole.contains(key));

  // The pages, read one after another, give every person once, in lower-cased name order.
  std::vector<std::string> paged;
  for (int offset = 0; offset < 30; offset += 10) {
    const json page = call(
        service, "GET", "/api/contacts/directory?offset=" + std::to_string(offset) + "&limit=10");
    EXPECT_EQ(page["people_total"], 25);
    EXPECT_EQ(page["offset"], offset);
    EXPECT_EQ(page["limit"], 10);
    EXPECT_FALSE(page.contains("duplicates_count"));
    EXPECT_EQ(page["people"].size(), offset < 20 ? 10u : 5u);
    EXPECT_EQ(page["companies"], whole["companies"]);
    EXPECT_EQ(page["all_tags"], whole["all_tags"]);
    for (const auto& name : names_of(page)) paged.push_back(name);
  }
  ASSERT_EQ(paged.size(), 25u);
  EXPECT_EQ(paged.front(), "ANNA Varga");
  EXPECT_EQ(paged[1], "Kiss Anna");
  EXPECT_EQ(paged[2], "Person 00");
  EXPECT_EQ(paged.back(), "Ács Ödön");  // bytes order: the accented letter after "z"
  EXPECT_EQ(std::set<std::string>(paged.begin(), paged.end()).size(), 25u);

  struct Case {
    std::string query;
    std::uint64_t total;
    std::vector<std::string> names;
  };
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
  EXPECT_EQ(call(service, "GET", "/api/contacts/directory?limit=5000")["limit"], 1000);
  EXPECT_EQ(send(service, "GET", "/api/contacts/directory?limit=many").status, 400u);

  // A person merged into another leaves the pages and the count, not the whole answer.
  std::string target;
  std::string source;
  for (const auto& person : whole["people"]) {
    if (person["name"] == "Kiss Anna") target = person["id"];
    if (person["name"] == "ANNA Varga") source = person["id"];
  }
  call(service, "POST", "/api/contacts/merge",
       {{"entity_kind", "person"}, {"target_id", target}, {"source_ids", {source}}});
  const json merged = call(service, "GET", "/api/contacts/directory?q=anna");
  EXPECT_EQ(merged["people_total"], 2);
  EXPECT_EQ(names_of(merged), (std::vector<std::string>{"Kiss Anna", "Person 11"}));
  EXPECT_EQ(call(service, "GET", "/api/contacts/directory")["people"].size(), 25u);
}

}  // namespace
}  // namespace varmello::daemon
