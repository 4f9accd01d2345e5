// The company save of a real quendrial-service over loopback, on a real database: two windows
// that save the same company from one copy do not undo each other (the second is refused with
// 409 and the first's record stays), and a save that names no revision is stored as before.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

#include "daemon/core/service_calls_test_support.h"
#include "daemon/core/service_test_support.h"

namespace varmello::daemon {
namespace {

using nlohmann::json;
using testing::call;
using testing::send;
using testing::ServiceProcess;
using testing::TempDir;

json stored_company(ServiceProcess& service, const std::string& id) {
  for (const auto& company : call(service, "GET", "/api/companies")) {
    if (company["id"] == id) return company;
  }
  return nullptr;
}

TEST(CompanySavesServiceTest, TheSecondSaveFromOneCopyIsRefusedAndSavesWithoutRevisionWork) {
  TempDir dir;
  ServiceProcess service(
      {"--config-dir", (dir.path() / "config").string(), "--bind", "127.0.0.1:0", "--isolated"},
      dir.path() / "stderr.txt", {{"HOME", (dir.path() / "home").string()}});
  ASSERT_TRUE(service.wait_until_listening()) << service.stderr_text();

  const json created =
      call(service, "POST", "/api/companies", {{"name", "Acme Kft."}, {"phone", "+36 1 111"}});
  const std::string id = created["id"];
  const std::uint64_t loaded = created["updated_at_ms"];

  // Both windows opened the company at `loaded`; each saves the whole record.
  const json first = call(service, "PUT", "/api/companies/" + id,
                          {{"name", "Acme Kft."},
                           {"phone", "+36 1 222"},
                           {"industry", "IT"},
                           {"expected_updated_at_ms", loaded}});
  const std::uint64_t after_first = first["updated_at_ms"];
  EXPECT_GT(after_first, loaded);
  const auto second =
      send(service, "PUT", "/api/companies/" + id,
           {{"name", "Acme Zrt."}, {"phone", "+36 1 111"}, {"expected_updated_at_ms", loaded}});
  EXPECT_EQ(second.status, 409u) << second.body;
  const json refusal = json::parse(second.body);
  EXPECT_EQ(refusal["error"], "A rekordot időközben egy másik ablak módosította. Töltsd újra.");
  EXPECT_EQ(refusal["error_en"],
            "This record was changed in another window since you opened it. Reload to see the "
            "change.");
  json stored = stored_company(service, id);
  EXPECT_EQ(stored["name"], "Acme Kft.");
  EXPECT_EQ(stored["phone"], "+36 1 222");
  EXPECT_EQ(stored["industry"], "IT");
  EXPECT_EQ(stored["updated_at_ms"], after_first);

  // A caller that never sends a revision replaces the record as it always did.
  call(service, "PUT", "/api/companies/" + id, {{"name", "Acme Zrt."}, {"phone", "+36 1 333"}});
  stored = stored_company(service, id);
  EXPECT_EQ(stored["name"], "Acme Zrt.");
  EXPECT_EQ(stored["phone"], "+36 1 333");
  EXPECT_GT(stored["updated_at_ms"].get<std::uint64_t>(), after_first);
}

}  // namespace
}  // namespace varmello::daemon
