/*
 * Checks the guard's verdict codes through a table of item counts and tags, then the exact wording
 * of two of its messages. Documents are built from hotlist entries alone, so each count in the
 * table is the total that the guard sees.
 */
#include "profile/overwrite_guard.h"

#include <gtest/gtest.h>

namespace varmello::profile {
namespace {

VuradProfileConfig with_items(std::size_t hotlist) {
  VuradProfileConfig document;
  // A new document already lists two installed apps; clearing them leaves the hotlist to set the
  // total.
  document.sections.general.installed_apps.clear();
  document.sections.hotlist.resize(hotlist);
  return document;
}

TEST(OverwriteGuard, FirstRuleThatHoldsDecides) {
  using Tag = std::optional<std::string>;
  struct Case {
    std::size_t local;
    std::size_t cloud;
    Tag local_etag;
    Tag cloud_etag;
    std::string_view code;  // "" when the upload goes ahead
  };
  // Rows sit at the edges of the rules: 1 against 3 is below half while 2 against 3 is not, and a
  // blank local tag counts as none. An empty cloud needs no local tag, yet differing tags are
  // refused even with nothing on either side.
  const Case cases[] = {
      {0, 2, "\"1\"", "\"1\"", "EMPTY_OVERWRITE"},
      {0, 2, std::nullopt, std::nullopt, "EMPTY_OVERWRITE"},
      {1, 3, "\"1\"", "\"1\"", "DATA_LOSS_SHRINK"},
      {2, 3, "\"1\"", "\"1\"", ""},
      {2, 3, std::nullopt, "\"1\"", "UNSYNCED_LOCAL_OVER_EXISTING_CLOUD"},
      {2, 3, "  ", "\"1\"", "UNSYNCED_LOCAL_OVER_EXISTING_CLOUD"},
      {0, 0, std::nullopt, "\"1\"", ""},
      {0, 0, "\"1\"", "\"2\"", "ETAG_MISMATCH"},
      {5, 3, " \"2\" ", "\"2\"", ""},
      {5, 3, "\"1\"", std::nullopt, ""},
  };
  for (const auto& [local, cloud, local_etag, cloud_etag, code] : cases) {
    SCOPED_TRACE(std::to_string(local) + " vs " + std::to_string(cloud) + " " +
                 local_etag.value_or("-") + " " + cloud_etag.value_or("-"));
    auto verdict = evaluate_cloud_push_overwrite_guard(with_items(local), with_items(cloud),
                                                       local_etag, cloud_etag);
    EXPECT_EQ(verdict ? verdict->first : "", code);
  }
  // One item on each side passes the count rules, so the tags decide; the message shows the local
  // tag without its padding.
  auto mismatch =
      evaluate_cloud_push_overwrite_guard(with_items(1), with_items(1), " \"a\" ", "\"b\"");
  EXPECT_EQ(mismatch->second,
            "A Quendrial Cloud felhő mentés időközben módosult egy másik eszközről (helyi ETag: "
            "\"a\", felhő ETag: \"b\"). A biztonság kedvéért előbb töltsd le a friss felhő "
            "verziót!");
  // The total is 4 while the five named kinds are 0, because hotlist entries belong to none of
  // them.
  auto empty = evaluate_cloud_push_overwrite_guard(with_items(0), with_items(4), {}, {});
  EXPECT_EQ(empty->second,
            "Üres felülírás blokkolva! A helyi profil jelenleg üres, míg a Quendrial Cloud "
            "felhőben 4 elem található (0 munkaterület, 0 jegyzet, 0 projekt, 0 ügynök, 0 "
            "meghajtó). Előbb töltsd le a felhőt, vagy válaszd a kényszerített feltöltést!");
}

}  // namespace
}  // namespace varmello::profile
