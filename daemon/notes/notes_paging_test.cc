// The note list of a real quendrial-service over loopback, on a real database: without page
// parameters it answers every note as before; with `offset` / `limit` one page in the same
// order (not archived, pinned, most recently changed first) with the number of notes.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "daemon/core/service_calls_test_support.h"
#include "daemon/core/service_test_support.h"

namespace varmello::daemon {
namespace {

using nlohmann::json;
using testing::call;
using testing::ids_of;
using testing::send;
using testing::ServiceProcess;
using testing::TempDir;

TEST(NotesPagingTest, PagesTheNotesInTheBoardsOrderAndKeepsTheWholeListForOtherCallers) {
  TempDir dir;
  ServiceProcess service(
      {"--config-dir", (dir.path() / "config").string(), "--bind", "127.0.0.1:0", "--isolated"},
      dir.path() / "stderr.txt", {{"HOME", (dir.path() / "home").string()}});
  ASSERT_TRUE(service.wait_until_listening()) << service.stderr_text();

  // 14 notes: every fifth pinned, the first archived: the order mixes the three keys.
  std::string archived;
  std::string pinned_last;
  for (int index = 0; index < 14; ++index) {
    const json note =
        call(service, "POST", "/api/notes",
             {{"title", "Note " + std::to_string(index)}, {"pinned", index % 5 == 0}});
    if (index == 0) archived = note["id"];
    if (index == 10) pinned_last = note["id"];
  }
  call(service, "PUT", "/api/notes/" + archived, {{"archived", true}});

  const json whole = call(service, "GET", "/api/notes");
  ASSERT_TRUE(whole.is_array());
  ASSERT_EQ(whole.size(), 14u);
  EXPECT_EQ(whole[0]["id"], pinned_last);
  EXPECT_EQ(whole[13]["id"], archived);

  std::vector<std::string> paged;
  for (int offset = 0; offset < 15; offset += 4) {
    const json page =
        call(service, "GET", "/api/notes?offset=" + std::to_string(offset) + "&limit=4");
    EXPECT_EQ(page["total"], 14);
    EXPECT_EQ(page["offset"], offset);
    EXPECT_EQ(page["limit"], 4);
    for (const auto& id : ids_of(page["items"])) paged.push_back(id);
  }
  EXPECT_EQ(paged, ids_of(whole));

  EXPECT_EQ(call(service, "GET", "/api/notes?limit=2")["items"][1]["title"], whole[1]["title"]);
  EXPECT_EQ(call(service, "GET", "/api/notes?offset=12")["items"].size(), 2u);
  EXPECT_EQ(call(service, "GET", "/api/notes?offset=18446744073709551615")["items"].size(), 0u);
  EXPECT_EQ(call(service, "GET", "/api/notes?limit=100000")["limit"], 1000);
  EXPECT_EQ(send(service, "GET", "/api/notes?offset=x").status, 400u);
}

}  // namespace
}  // namespace varmello::daemon
