// The e-signature state of a real quendrial-service over loopback, on its real store file:
// without page parameters it answers every envelope as before; with `offset` / `limit` one
// page of them in the store's order, with their count. The store file stays the one source:
// a version another writer puts in its place is read, and a damaged one is set aside.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "base/file_io.h"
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
namespace fs = std::filesystem;

TEST(EnvelopesPagingTest, PagesTheEnvelopesAndReadsTheStoreFileAnotherWriterReplaced) {
  TempDir dir;
  const fs::path config = dir.path() / "config";
  ServiceProcess service({"--config-dir", config.string(), "--bind", "127.0.0.1:0", "--isolated"},
                         dir.path() / "stderr.txt", {{"HOME", (dir.path() / "home").string()}});
  ASSERT_TRUE(service.wait_until_listening()) << service.stderr_text();

  // Nine envelopes in one batch, then two more one at a time.
  json rows = json::array();
  for (int index = 0; index < 9; ++index) {
    rows.push_back({{"name", "Signer " + std::to_string(index)},
                    {"email", "s" + std::to_string(index) + "@example.com"}});
  }
  const json batch = call(service, "POST", "/api/tessorin/bulk-send",
                          {{"template_id", "tpl_nda_hu"}, {"rows", rows}});
  ASSERT_EQ(batch["created_count"], 9);
  call(service, "POST", "/api/tessorin/envelopes", {{"title", "Lease"}});
  call(service, "POST", "/api/tessorin/envelopes", {{"title", "Offer"}});

  const json whole = call(service, "GET", "/api/tessorin/state");
  ASSERT_EQ(whole["store"]["envelopes"].size(), 11u);
  EXPECT_FALSE(whole.contains("envelopes_total"));

  std::vector<std::string> paged;
  for (int offset = 0; offset < 12; offset += 4) {
    const json page =
        call(service, "GET", "/api/tessorin/state?offset=" + std::to_string(offset) + "&limit=4");
    EXPECT_EQ(page["envelopes_total"], 11);
    EXPECT_EQ(page["envelopes_offset"], offset);
    EXPECT_EQ(page["envelopes_limit"], 4);
    EXPECT_EQ(page["store"]["templates"], whole["store"]["templates"]);
    for (const auto& id : ids_of(page["store"]["envelopes"])) paged.push_back(id);
  }
  EXPECT_EQ(paged, ids_of(whole["store"]["envelopes"]));
  EXPECT_EQ(send(service, "GET", "/api/tessorin/state?limit=some").status, 400u);

  // Another writer replaces the file, in place, with an envelope renamed: the service reads it.
  const fs::path store = config / "tessorin-store.json";
  ASSERT_TRUE(fs::exists(store));
  json file = json::parse(base::read_file(store).value());
  ASSERT_EQ(file["envelopes"].size(), 11u);
  file["envelopes"][0]["title"] = "Renamed";
  file["envelopes"].erase(file["envelopes"].begin() + 1);
  ASSERT_TRUE(base::write_file(store, file.dump(2)));
  const json replaced = call(service, "GET", "/api/tessorin/state?limit=1");
  EXPECT_EQ(replaced["envelopes_total"], 10);
  EXPECT_EQ(replaced["store"]["envelopes"][0]["title"], "Renamed");
  // A change goes on from that version, not from one the service held before.
  call(service, "POST", "/api/tessorin/envelopes", {{"title", "After"}});
  EXPECT_EQ(call(service, "GET", "/api/tessorin/state")["store"]["envelopes"].size(), 11u);

  // A damaged file is set aside and the store starts empty, with the notice.
  ASSERT_TRUE(base::write_file(store, "{ not json"));
  const json damaged = call(service, "GET", "/api/tessorin/state");
  EXPECT_TRUE(damaged["store"]["envelopes"].empty());
  EXPECT_TRUE(damaged.contains("damaged_file_notice"));
  bool set_aside = false;
  for (const auto& entry : fs::directory_iterator(config)) {
    if (entry.path().filename().string().starts_with("tessorin-store.json.corrupt-"))
      set_aside = true;
  }
  EXPECT_TRUE(set_aside);
}

}  // namespace
}  // namespace varmello::daemon
