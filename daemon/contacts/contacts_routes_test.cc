/*
 * Sends requests through a RouteHarness to the contact, company and organigram routes and checks
 * the status codes and JSON answers. Each test gets its own fixture and counts on a store without
 * contacts at the start, since many checks compare exact counts or whole lists. Within a test the
 * steps build on each other: ids and revisions from one answer go into the next request, so their
 * order matters. Devices are put straight into the store through the harness's state, and the
 * routes are then asked about them.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>

#include "base/sandbox_test_support.h"
#include "daemon/chat/hidden_room_test_support.h"
#include "daemon/core/route_test_support.h"
#include "vault/devices/device_directory.h"

namespace varmello::daemon {
namespace {

using nlohmann::json;
using testing::json_of;

class ContactsRoutesTest : public base::testing::SandboxedTest {
 protected:
  // The base class is constructed first, so root() can be used in this initialiser, and the
  // harness is destroyed before the base.
  testing::RouteHarness api_{root() / "config"};
};

TEST_F(ContactsRoutesTest, ContactsListSavesAndRefusesBadInput) {
  EXPECT_EQ(api_.get("/api/contacts").body, "[]");
  // "yes" is not accepted as a boolean, so the query is refused before the list is read.
  EXPECT_EQ(api_.get("/api/contacts?include_merged=yes").status, 400u);
  // A body without the required name does not fit the record and gives 422. The blank name below
  // fits the record, so it gets as far as the store's own check and gives 400 with a text.
  EXPECT_EQ(api_.post("/api/contacts", json{{"email", "a@b"}}).status, 422u);
  auto blank = api_.post("/api/contacts", json{{"name", "  "}});
  EXPECT_EQ(blank.status, 400u);
  EXPECT_EQ(testing::error_of(blank), "Contact name cannot be empty");
  // The path's id wins over the id in the body, and a PUT without a revision creates the contact
  // when none has that id. The missing source is filled in as "manual".
  auto saved = api_.put("/api/contacts/abc", json{{"id", "other"}, {"name", "Anna"}});
  ASSERT_EQ(saved.status, 200u) << saved.body;
  EXPECT_EQ(json_of(saved)["id"], "abc");
  EXPECT_EQ(json_of(saved)["source"], "manual");
  EXPECT_EQ(json_of(api_.del("/api/contacts/abc")), json({{"ok", true}}));
  // The second delete finds nothing and says so in the flag, not with an error.
  EXPECT_EQ(json_of(api_.del("/api/contacts/abc")), json({{"ok", false}}));
}

// Two windows load one contact; the first saves a new phone number, the second a new e-mail
// address from its stale copy: refused, the phone kept. A save of only the e-mail address
// without a revision keeps the phone and every other field. Both update routes of a contact.
TEST_F(ContactsRoutesTest, StaleContactSaveFromAnotherWindowIsRefused) {
  // Both routes edit the same stored record, so the same steps must give the same answers. Each
  // pass creates its own person and deletes it near the end.
  for (const std::string route : {"/api/contacts/", "/api/contacts/person/"}) {
    SCOPED_TRACE(route);
    auto created = api_.post(
        "/api/contacts/person",
        json{{"name", "Anna"}, {"phone", "+36 1 111"}, {"email", "anna@old.hu"}, {"title", "Dr."}});
    ASSERT_EQ(created.status, 200u) << created.body;
    const std::string id = json_of(created)["id"];
    // The list is copied into a variable first. A range-for straight over the "people" element of
    // a temporary document would, before C++23, walk through memory that is already released.
    auto listed = json_of(api_.get("/api/contacts/directory"))["people"];
    json copy;
    for (const auto& person : listed) {
      if (person["id"] == id) copy = person;
    }
    // If the person is not listed, copy stays null and the test stops here, before the number is
    // read from it.
    ASSERT_TRUE(copy.is_object());
    const std::uint64_t loaded = copy["updated_at_ms"];
    EXPECT_GT(loaded, 0u);

    // The revision matches, so the save goes through. The body has just the phone, so the name
    // must survive, and the changed stamp is what makes `loaded` stale for the next request.
    auto first =
        api_.put(route + id, json{{"phone", "+36 1 222"}, {"expected_updated_at_ms", loaded}});
    ASSERT_EQ(first.status, 200u) << first.body;
    EXPECT_EQ(json_of(first)["phone"], "+36 1 222");
    EXPECT_EQ(json_of(first)["name"], "Anna");
    EXPECT_NE(json_of(first)["updated_at_ms"], loaded);

    // This window changes a field the first one did not touch and is still refused: the revision
    // covers the whole record, not single fields.
    auto stale =
        api_.put(route + id, json{{"email", "anna@new.hu"}, {"expected_updated_at_ms", loaded}});
    EXPECT_EQ(stale.status, 409u) << stale.body;
    EXPECT_EQ(testing::error_of(stale),
              "A rekordot időközben egy másik ablak módosította. Töltsd újra.");

    // Without expected_updated_at_ms there is no revision to compare, and the same change is
    // merged into the stored record.
    auto email_only = api_.put(route + id, json{{"email", "anna@new.hu"}});
    ASSERT_EQ(email_only.status, 200u) << email_only.body;
    json stored;
    const json people = json_of(api_.get("/api/contacts/directory"))["people"];
    for (const auto& person : people) {
      if (person["id"] == id) stored = person;
    }
    // The phone comes from the first save and the title from the creation; neither was in the last
    // body.
    EXPECT_EQ(stored["phone"], "+36 1 222");
    EXPECT_EQ(stored["email"], "anna@new.hu");
    EXPECT_EQ(stored["title"], "Dr.");
    EXPECT_EQ(stored["name"], "Anna");

    // Deleted in another window: the edit of the window that still shows it is stale, not a
    // person without a name, and makes nothing again.
    ASSERT_EQ(json_of(api_.del("/api/contacts/" + id)), json({{"ok", true}}));
    // The revision sent is the latest one stored, so the 409 comes from the missing record and not
    // from an old stamp.
    auto gone = api_.put(route + id, json{{"phone", "+36 1 333"},
                                          {"expected_updated_at_ms", stored["updated_at_ms"]}});
    EXPECT_EQ(gone.status, 409u) << gone.body;
    EXPECT_EQ(testing::error_of(gone),
              "A rekordot időközben egy másik ablak módosította. Töltsd újra.");
    const json directory = json_of(api_.get("/api/contacts/directory"));
    // Reading a missing key of a const json with operator[] is undefined behaviour, so the key is
    // checked before the loop uses it.
    ASSERT_TRUE(directory.contains("people")) << directory.dump();
    for (const auto& person : directory["people"]) {
      EXPECT_NE(person["id"], id);
    }
  }
  // A body that does not fit the record is refused before the store is touched.
  EXPECT_EQ(api_.put("/api/contacts/person/x", json{{"phone", 5}}).status, 422u);
  // The revision is type-checked like the other keys: text where a number belongs gives 422, not a
  // save without a check.
  EXPECT_EQ(api_.put("/api/contacts/x", json{{"expected_updated_at_ms", "soon"}}).status, 422u);
}

TEST_F(ContactsRoutesTest, ImportDuplicatesMergeAndUnmergeThroughTheRoutes) {
  // With "deduplicate" false both entries with the same address are created, which gives the three
  // people the later steps need. The company "acme" of the first person matches the imported
  // "Acme" despite the case, so companies_created stays 1.
  auto imported = api_.post("/api/contacts/import", json::parse(R"({
    "companies": [{"name": "Acme"}],
    "people": [
      {"name": "Anna Kiss", "email": "anna@x.hu", "company": "acme"},
      {"name": "Kiss Anna", "email": "ANNA@x.hu "},
      {"name": "Bob", "phone": "+36 30 123 4567"}
    ], "deduplicate": false})"));
  ASSERT_EQ(imported.status, 200u) << imported.body;
  EXPECT_EQ(json_of(imported), json::parse(R"({"people_created":3,"people_updated":0,
      "companies_created":1,"companies_updated":0,"skipped":0,"failed":0})"));

  auto directory = json_of(api_.get("/api/contacts/directory"));
  EXPECT_EQ(directory["duplicates_count"], 1);
  EXPECT_EQ(directory["people"].size(), 3u);
  // The link was made from the company's name during the import, as the input carries no company
  // id.
  EXPECT_EQ(directory["people"][0]["company_id"], directory["companies"][0]["id"]);

  auto clusters = json_of(api_.get("/api/contacts/duplicates?kind=person"));
  ASSERT_EQ(clusters.size(), 1u);
  EXPECT_EQ(clusters[0]["match_reason"], "email");
  const std::string first = clusters[0]["items"][0]["id"];
  const std::string second = clusters[0]["items"][1]["id"];

  // {second} becomes a JSON array with one element, the list form that source_ids needs.
  auto merged =
      api_.post("/api/contacts/merge", json{{"target_id", first}, {"source_ids", {second}}});
  ASSERT_EQ(merged.status, 200u) << merged.body;
  EXPECT_EQ(json_of(merged)["merged_children"][0]["id"], second);
  EXPECT_EQ(json_of(api_.get("/api/contacts/duplicates")).size(), 0u);
  // Three people were imported and one is now merged into another, so the plain list has 2 entries
  // and include_merged=true brings back the third.
  EXPECT_EQ(json_of(api_.get("/api/contacts")).size(), 2u);
  EXPECT_EQ(json_of(api_.get("/api/contacts?include_merged=true")).size(), 3u);
  // The same pair the other way round: the target is already merged into the first contact and
  // cannot take it in, so the answer is 400.
  EXPECT_EQ(
      api_.post("/api/contacts/merge", json{{"target_id", second}, {"source_ids", {first}}}).status,
      400u);
  // Unmerging names just the child. Both records stand alone again, so the duplicate group is
  // back.
  EXPECT_EQ(json_of(api_.post("/api/contacts/unmerge", json{{"child_id", second}})),
            json({{"ok", true}}));
  EXPECT_EQ(json_of(api_.get("/api/contacts/duplicates")).size(), 1u);
}

TEST_F(ContactsRoutesTest, CataloguesAndBulkEdits) {
  auto group = api_.post("/api/contacts/groups", json{{"name", "VIP"}});
  ASSERT_EQ(group.status, 200u) << group.body;
  // The group is addressed by its id, so a rename keeps the entry. The catalogue still holds one
  // group at the end of the test.
  auto renamed = api_.put("/api/contacts/groups/" + json_of(group)["id"].get<std::string>(),
                          json{{"name", "VIPs"}});
  EXPECT_EQ(json_of(renamed)["name"], "VIPs");
  EXPECT_EQ(api_.post("/api/contacts/custom-fields", json{{"label", " "}}).status, 400u);
  // The key is derived from the label: "Shoe size" becomes "shoe_size", in lower case with the
  // blank replaced by an underscore.
  EXPECT_EQ(json_of(api_.post("/api/contacts/custom-fields", json{{"label", "Shoe size"}}))["key"],
            "shoe_size");
  auto person = json_of(api_.post("/api/contacts/person", json{{"name", "Anna"}}));
  // The bulk edit names the group by its new name, and `updated` counts the people changed, here
  // one.
  auto bulk =
      api_.post("/api/contacts/bulk", json{{"ids", {person["id"]}}, {"add_groups", {"VIPs"}}});
  EXPECT_EQ(json_of(bulk), json({{"updated", 1}}));
  auto directory = json_of(api_.get("/api/contacts/directory"));
  EXPECT_EQ(directory["all_groups"], json({"VIPs"}));
  EXPECT_EQ(directory["custom_field_defs"].size(), 1u);
  EXPECT_EQ(directory["group_catalog"].size(), 1u);
}

TEST_F(ContactsRoutesTest, AccountOrganisationsListEachIdOnce) {
  EXPECT_EQ(api_.get("/api/companies/quendrial-orgs").body, "[]");
  api_.post("/api/companies", json{{"name", "Beta"}, {"quendrial_org_id", "org1"}});
  api_.post(
      "/api/companies",
      json{{"name", "Alpha"}, {"quendrial_org_id", "org1"}, {"quendrial_org_name", "Org One"}});
  // An organisation id made of blanks counts as none, so Gamma adds no entry to the list.
  api_.post("/api/companies", json{{"name", "Gamma"}, {"quendrial_org_id", "  "}});
  auto orgs = json_of(api_.get("/api/companies/quendrial-orgs"));
  ASSERT_EQ(orgs.size(), 1u) << orgs.dump();
  // Beta was saved first and has no organisation name, but Alpha sorts before it.
  EXPECT_EQ(orgs[0]["org_name"], "Org One");  // the first company by name supplies it
  EXPECT_EQ(orgs[0]["source"], "linked_company");
}

// Two windows load one company and both save the whole record from that copy: the second is
// refused with 409 and the stored company is the first's. A save without a revision (older pages,
// imports) still replaces the record, and a company deleted in another window is stale too.
TEST_F(ContactsRoutesTest, StaleCompanySaveFromAnotherWindowIsRefused) {
  auto created =
      api_.post("/api/companies", json{{"name", "Acme"}, {"phone", "+36 1 111"}, {"notes", "n"}});
  ASSERT_EQ(created.status, 200u) << created.body;
  const std::string id = json_of(created)["id"];
  // The answer to the creation already carries the revision, so no separate read is needed before
  // the first save.
  const std::uint64_t loaded = json_of(created)["updated_at_ms"];
  EXPECT_GT(loaded, 0u);

  // A company save replaces the whole record, so the unchanged notes are sent again.
  auto first = api_.put("/api/companies/" + id, json{{"name", "Acme"},
                                                     {"phone", "+36 1 222"},
                                                     {"notes", "n"},
                                                     {"expected_updated_at_ms", loaded}});
  ASSERT_EQ(first.status, 200u) << first.body;
  const std::uint64_t after_first = json_of(first)["updated_at_ms"];
  // The stamp has to grow strictly, even when two saves follow each other quickly. With an equal
  // stamp the other window's old revision would still match and its save would go through.
  EXPECT_GT(after_first, loaded);

  auto stale = api_.put("/api/companies/" + id, json{{"name", "Acme"},
                                                     {"phone", "+36 1 111"},
                                                     {"notes", "other window"},
                                                     {"expected_updated_at_ms", loaded}});
  EXPECT_EQ(stale.status, 409u) << stale.body;
  EXPECT_EQ(testing::error_of(stale),
            "A rekordot időközben egy másik ablak módosította. Töltsd újra.");
  // The answer carries the text in two languages: `error` in Hungarian and `error_en` in English.
  EXPECT_EQ(json_of(stale)["error_en"],
            "This record was changed in another window since you opened it. Reload to see the "
            "change.");
  // Gives the stored company with this id, or a null value when there is none. Both returns must
  // have the type json for the lambda's return type to be deduced, so `return nullptr` would not
  // compile here.
  auto find = [&](const std::string& wanted) {
    for (const auto& company : json_of(api_.get("/api/companies"))) {
      if (company["id"] == wanted) return company;
    }
    return json();
  };
  // Read again from the list, because the refused save must have left the first window's phone,
  // notes and stamp untouched.
  json stored = find(id);
  EXPECT_EQ(stored["phone"], "+36 1 222");
  EXPECT_EQ(stored["notes"], "n");
  EXPECT_EQ(stored["updated_at_ms"], after_first);

  // The POST save of a named company checks the same revision.
  auto stale_post = api_.post(
      "/api/companies", json{{"id", id}, {"name", "Acme"}, {"expected_updated_at_ms", loaded}});
  // The id in the body picks the stored company here, so saving by POST is no way round the
  // revision check.
  EXPECT_EQ(stale_post.status, 409u) << stale_post.body;

  // No revision is sent, so the record is replaced although this body knows nothing of the earlier
  // saves. The stamp still moves on, which makes older copies stale.
  auto unversioned =
      api_.put("/api/companies/" + id, json{{"name", "Acme Kft."}, {"phone", "+36 1 333"}});
  ASSERT_EQ(unversioned.status, 200u) << unversioned.body;
  stored = find(id);
  EXPECT_EQ(stored["name"], "Acme Kft.");
  EXPECT_EQ(stored["phone"], "+36 1 333");
  EXPECT_GT(stored["updated_at_ms"].get<std::uint64_t>(), after_first);

  ASSERT_EQ(json_of(api_.del("/api/companies/" + id)), json({{"ok", true}}));
  auto gone = api_.put("/api/companies/" + id,
                       json{{"name", "Acme"}, {"expected_updated_at_ms", stored["updated_at_ms"]}});
  // The revision is the last one stored, so it is the deleted company that causes the 409. The
  // next check makes sure the refused save did not create the company again.
  EXPECT_EQ(gone.status, 409u) << gone.body;
  EXPECT_TRUE(find(id).is_null());
  // The company no longer exists at this point, yet the answer is 422 and not 409: the body is
  // read before the store is asked.
  EXPECT_EQ(
      api_.put("/api/companies/" + id, json{{"name", "A"}, {"expected_updated_at_ms", "x"}}).status,
      422u);
}

TEST_F(ContactsRoutesTest, OrganigramSeatsAndDevices) {
  auto boss = json_of(api_.post("/api/contacts/person", json{{"name", "Boss"}}));
  auto worker = json_of(api_.post("/api/contacts/person", json{{"name", "Worker"}}));
  auto company =
      json_of(api_.post("/api/companies", json{{"name", "Acme"}, {"org_department", " IT "}}));
  // No type was sent, so this is the default for a new company.
  EXPECT_EQ(company["company_type"], "client");

  EXPECT_EQ(api_.post("/api/organigram/set-manager", json{{"person_id", " "}}).status, 400u);
  // An id that is not blank but unknown is refused with a text that names it.
  auto missing = api_.post("/api/organigram/set-manager", json{{"person_id", "nobody"}});
  EXPECT_EQ(testing::error_of(missing), "Contact not found: nobody");
  auto seat = api_.post("/api/organigram/set-manager", json{{"person_id", worker["id"]},
                                                            {"manager_contact_id", boss["id"]},
                                                            {"department", "IT"},
                                                            {"company_id", company["id"]}});
  ASSERT_EQ(seat.status, 200u) << seat.body;
  EXPECT_EQ(json_of(seat)["person"]["manager_contact_id"], boss["id"]);

  // Saved without an owner, the device counts as unassigned until the assignment below.
  ASSERT_TRUE(vault::upsert_device(api_.state().vault, {.id = "dev1", .device_name = "Laptop"}));
  EXPECT_EQ(json_of(api_.get("/api/organigram"))["unassigned_devices_count"], 1);
  auto assigned = api_.post("/api/organigram/assign-device",
                            json{{"id", "dev1"}, {"owner_contact_id", worker["id"]}});
  ASSERT_EQ(assigned.status, 200u) << assigned.body;
  // The request carried just the owner's contact id; the name in the answer is looked up from that
  // person.
  EXPECT_EQ(json_of(assigned)["device"]["owner_name"], "Worker");

  auto snapshot = json_of(api_.get("/api/organigram"));
  // One department, although the company was saved with " IT " and the seat with "IT".
  EXPECT_EQ(snapshot["departments"], json({"IT"}));
  EXPECT_EQ(snapshot["unassigned_devices_count"], 0);
  EXPECT_EQ(snapshot["devices"][0]["owner_contact_id"], worker["id"]);
  EXPECT_EQ(snapshot.begin().key(), "assignments");  // keys in byte order
  EXPECT_FALSE(snapshot["roles"].empty());           // the built-in roles, seeded on first read
  // Roles exist from the first read, but nobody holds one until the grant below.
  EXPECT_TRUE(snapshot["assignments"].empty());
  auto granted = api_.post("/api/roles/assignments", json{{"role_id", snapshot["roles"][0]["id"]},
                                                          {"subject_id", worker["id"]},
                                                          {"subject_label", "Worker"}});
  ASSERT_EQ(granted.status, 200u) << granted.body;
  // The snapshot is read again, and the checks at the end of the test compare the worker's role
  // with this newer copy.
  snapshot = json_of(api_.get("/api/organigram"));
  ASSERT_EQ(snapshot["assignments"].size(), 1u);
  EXPECT_EQ(snapshot["assignments"][0]["subject_id"], worker["id"]);
  // The worker's seat names this company. Deleting it must not break the activity view requested
  // below.
  EXPECT_EQ(json_of(api_.del("/api/companies/" + company["id"].get<std::string>())),
            json({{"ok", true}}));

  // The worker's activity: the machine and the seat's audit entry; a logged call.
  auto logged = api_.post("/api/contacts/interactions",
                          json{{"entity_id", worker["id"]}, {"kind", " CALL "}, {"subject", "Hi"}});
  ASSERT_EQ(logged.status, 200u) << logged.body;
  // The kind is stored trimmed and in lower case: " CALL " becomes "call".
  EXPECT_EQ(json_of(logged)["kind"], "call");
  auto activity =
      json_of(api_.get("/api/contacts/activity?kind=person&id=" + worker["id"].get<std::string>()));
  EXPECT_EQ(activity["display_name"], "Worker");
  EXPECT_EQ(activity["devices"].size(), 1u);
  EXPECT_EQ(activity["interactions"][0]["subject"], "Hi");
  EXPECT_EQ(activity["touched_apps"][0]["app_id"], "kelvastrope");
  // At least one entry, from the seat change; the test does not fix how many other steps are
  // logged.
  EXPECT_GE(activity["audit_history"].size(), 1u);
  ASSERT_EQ(activity["roles"].size(), 1u);
  // The grant named a role id and no role name, so the view has to find the name among the roles.
  EXPECT_EQ(activity["roles"][0]["role_id"], snapshot["roles"][0]["id"]);
  EXPECT_EQ(activity["roles"][0]["role_name"], snapshot["roles"][0]["name"]);
}

// The activity view and the interaction list name one entity: a query without `id` is refused by
// the query reader; a blank `id` asks for no view (400 with its text) and lists no interaction.
TEST_F(ContactsRoutesTest, ActivityAndInteractionsNeedAnId) {
  for (const std::string route : {"/api/contacts/activity", "/api/contacts/interactions"}) {
    // No query at all, a query with just the kind, and one with two ids: a repeated id is refused
    // as well, rather than one of the two being picked.
    for (const std::string query : {"", "?kind=company", "?kind=person&id=a&id=b"}) {
      SCOPED_TRACE(route + query);
      EXPECT_EQ(api_.get(route + query).status, 400u);
    }
  }
  // Three forms of a blank id: empty, two encoded spaces, and "+%09", which decodes to a space and
  // a tab.
  for (const std::string query : {"?id=", "?id=%20%20", "?kind=company&id=+%09"}) {
    SCOPED_TRACE(query);
    auto activity = api_.get("/api/contacts/activity" + query);
    EXPECT_EQ(activity.status, 400u) << activity.body;
    EXPECT_EQ(testing::error_of(activity), "Contact/Company id is required.");
    auto listed = api_.get("/api/contacts/interactions" + query);
    EXPECT_EQ(listed.status, 200u) << listed.body;
    EXPECT_EQ(json_of(listed), json::array());
  }
  // The id has to be present and not blank, but it need not belong to a stored contact.
  auto named = api_.get("/api/contacts/activity?id=nobody");
  EXPECT_EQ(named.status, 200u) << named.body;
}

// The assignment keeps the details of the machine it overwrites: a name that differs from the
// stored one in letter case, or an id and a name of two machines, carry over the details of the
// machine the directory matches (the most recently updated), not of another one or of none.
TEST_F(ContactsRoutesTest, AssignmentKeepsTheOverwrittenMachinesDetails) {
  auto& vault = api_.state().vault;
  // The custom name and the notes are the details that the assignment requests below leave out, so
  // a lost value shows up as a difference.
  ASSERT_TRUE(vault::update_device_details(
      vault, {.id = "dev1", .device_name = "Laptop", .custom_name = "Anna's", .notes = "keep"}));
  // "laptop" finds the stored "Laptop" without regard to case, and no id is sent. The answer must
  // therefore name "dev1" and not a new device.
  auto assigned = api_.post("/api/organigram/assign-device",
                            json{{"device_name", "laptop"}, {"owner_name", "A"}});
  ASSERT_EQ(assigned.status, 200u) << assigned.body;
  EXPECT_EQ(json_of(assigned)["device"]["id"], "dev1");
  EXPECT_EQ(json_of(assigned)["device"]["custom_name"], "Anna's");
  EXPECT_EQ(json_of(assigned)["device"]["notes"], "keep");

  // "Desk" ("dev2") is seen last, so listed first; "Laptop" ("dev1") changed last, so the
  // directory overwrites it for a request naming both, and its own details are the ones kept.
  ASSERT_TRUE(vault::upsert_device(vault, {.id = "dev2",
                                           .device_name = "Desk",
                                           .custom_name = "Desk PC",
                                           .last_seen_ms = 9'000'000'000'000,
                                           .notes = "desk",
                                           .updated_at_ms = 1'000}));
  // The id points to one machine and the name to the other. With details taken from the wrong one,
  // "dev1" would end up with "Desk PC" and "desk".
  assigned = api_.post("/api/organigram/assign-device",
                       json{{"id", "dev2"}, {"device_name", "Laptop"}, {"owner_name", "B"}});
  ASSERT_EQ(assigned.status, 200u) << assigned.body;
  std::map<std::string, json> by_id;
  const auto answer = api_.get("/api/organigram");
  ASSERT_EQ(answer.status, 200u) << answer.body;
  const json snapshot = json_of(answer);
  for (const json& entry : snapshot["devices"]) {
    // Filed by id, so the checks do not depend on the order of the list. A device missing from the
    // answer would read as null below and fail its comparison.
    by_id[entry["id"].get<std::string>()] = entry;
  }
  EXPECT_EQ(by_id["dev1"]["custom_name"], "Anna's");
  EXPECT_EQ(by_id["dev1"]["notes"], "keep");
  EXPECT_EQ(by_id["dev2"]["custom_name"], "Desk PC");
  EXPECT_EQ(by_id["dev2"]["notes"], "desk");
}

// The activity view shows the chat rooms the local user is shown: a private room of other
// people that replicated here lends none of its messages to it, an open room does.
TEST_F(ContactsRoutesTest, ActivityLeavesOutMessagesOfAPrivateRoomHiddenFromThisUser) {
  // The person's name is the link: it appears in the messages of both rooms posted below, so both
  // would match if rooms were not filtered.
  const auto person = api_.post("/api/contacts/person", json{{"name", "Zsófia Kertész"}});
  ASSERT_EQ(person.status, 200u) << person.body;
  const std::string person_id = json_of(person)["id"];
  const std::string open_room = testing::post_room_with_message(
      api_, json{{"name", "Nyílt"}}, "Zsófia Kertész hozza a szerződést");
  const std::string hidden =
      testing::post_someone_elses_room(api_, "Zárt tárgyalás", "Zsófia Kertész fizetése titkos");

  const auto answer = api_.get("/api/contacts/activity?kind=person&id=" + person_id);
  ASSERT_EQ(answer.status, 200u) << answer.body;
  const json activity = json_of(answer);
  // Two rooms mention the person, and one of them may be shown.
  ASSERT_EQ(activity["conversations"].size(), 1u) << activity["conversations"].dump();
  EXPECT_EQ(activity["conversations"][0]["channel_id"], open_room);
  // Searching the raw answer text covers every field at once, so a word from the hidden message or
  // the room's name fails the test wherever it turns up.
  EXPECT_EQ(answer.body.find("titkos"), std::string::npos);
  EXPECT_EQ(answer.body.find("Zárt tárgyalás"), std::string::npos);
  for (const json& badge : activity["touched_apps"]) {
    if (badge["app_id"] == "murrowen") {
      // One message counts, not two: the hidden room must not show through in the number either.
      EXPECT_EQ(badge["count"], 1u);
    }
  }
}

}  // namespace
}  // namespace varmello::daemon
