/*
 * Counts the items of the outgoing and cloud documents, then compares their ETags, and returns at
 * the first rule that refuses. The two count rules come before the tag rules, so matching ETags do
 * not let an empty or heavily shrunken document through. Nothing is stored between calls.
 */
#include "profile/overwrite_guard.h"

#include "base/text.h"
#include "profile/history.h"

namespace varmello::profile {

namespace {

std::string trimmed(const std::optional<std::string>& text) {
  return text ? std::string(base::trim_white_space(*text)) : std::string();
}

std::string n(std::uint64_t value) { return std::to_string(value); }

}  // namespace

std::optional<std::pair<std::string, std::string>> evaluate_cloud_push_overwrite_guard(
    const VuradProfileConfig& outgoing, const VuradProfileConfig& cloud,
    const std::optional<std::string>& local_etag, const std::optional<std::string>& cloud_etag) {
  auto local = summarize_profile_content(outgoing);
  auto remote = summarize_profile_content(cloud);
  const auto l = local.total_items;
  const auto r = remote.total_items;
  if (r > 0 && l == 0) {
    return std::pair{
        std::string("EMPTY_OVERWRITE"),
        "Üres felülírás blokkolva! A helyi profil jelenleg üres, míg a Quendrial Cloud felhőben " +
            n(r) + " elem található (" + n(remote.workspaces) + " munkaterület, " +
            n(remote.notes) + " jegyzet, " + n(remote.projects) + " projekt, " + n(remote.agents) +
            " ügynök, " + n(remote.drives) +
            " meghajtó). Előbb töltsd le a felhőt, vagy válaszd a kényszerített feltöltést!"};
  }
  // Doubling `l` avoids the rounding of `r / 2`: 1 against 3 gives 2 < 3 and is refused, 2 against
  // 3 gives 4 and passes. With one or two cloud items only an empty local side is below half, and
  // the rule above has already taken that.
  if (r >= 3 && 2 * l < r) {
    return std::pair{
        std::string("DATA_LOSS_SHRINK"),
        "Adatvesztés elleni védelem: a helyi állapot jóval kevesebb adatot tartalmaz (" + n(l) +
            " elem), mint a Quendrial Cloud felhő (" + n(r) + " elem: " + n(remote.workspaces) +
            " munkaterület, " + n(remote.notes) + " jegyzet, " + n(remote.projects) + " projekt, " +
            n(remote.agents) + " ügynök). Előbb ellenőrizd vagy töltsd le a felhő mentést!"};
  }
  // Missing and blank tags both become empty text, so the two rules below treat them alike.
  auto local_tag = trimmed(local_etag);
  auto cloud_tag = trimmed(cloud_etag);
  if (local_tag.empty() && r > 0) {
    return std::pair{
        std::string("UNSYNCED_LOCAL_OVER_EXISTING_CLOUD"),
        "Ezen a gépen még nem volt letöltve a meglévő Quendrial Cloud felhő mentés (" + n(r) +
            " elem: " + n(remote.notes) + " jegyzet, " + n(remote.projects) + " projekt, " +
            n(remote.workspaces) +
            " munkaterület), ezért a feltöltést megállítottuk felülírás előtt. Előbb töltsd le "
            "a felhőt, vagy erősítsd meg a felülírást!"};
  }
  // Needs both tags, so an absent cloud tag lets the upload pass. Quotes are part of the compared
  // text; only surrounding white space is dropped.
  if (!local_tag.empty() && !cloud_tag.empty() && local_tag != cloud_tag) {
    return std::pair{std::string("ETAG_MISMATCH"),
                     "A Quendrial Cloud felhő mentés időközben módosult egy másik eszközről "
                     "(helyi ETag: " +
                         local_tag + ", felhő ETag: " + cloud_tag +
                         "). A biztonság kedvéért előbb töltsd le a friss felhő verziót!"};
  }
  return std::nullopt;
}

}  // namespace varmello::profile
