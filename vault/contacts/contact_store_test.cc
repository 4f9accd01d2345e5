/*
 * Exercises the contact store and its neighbours (people, companies, custom fields, interactions,
 * agents) on a vault opened by each test. States that normal saves do not produce, such as a
 * foreign source, broken JSON columns or drive sightings, are written with raw SQL through exec.
 * Results are mostly checked through the listing calls, so saving, identity keys, merging and sort
 * order are tested together. The fixture's clock is moved by hand where times matter.
 */
#include "vault/contacts/contact_store.h"

#include <gtest/gtest.h>

#include "vault/agents/agents.h"
#include "vault/contacts/agents_read.h"
#include "vault/contacts/companies.h"
#include "vault/contacts/contacts_test_support.h"
#include "vault/contacts/crm_catalogs.h"
#include "vault/contacts/interactions.h"
#include "vault/quendrial_auth.h"

namespace varmello::vault {
namespace {

class ContactStoreTest : public testing::VaultTest {
 protected:
  // A failed save is reported with its error and yields an empty contact, so the test runs on and
  // later checks may fail as a consequence.
  ContactDto save(VaultManager& vault, UpsertContactReq request) {
    auto saved = upsert_contact(vault, request);
    EXPECT_TRUE(saved) << saved.error();
    return saved.value_or(ContactDto{});
  }

  std::vector<std::string> names(VaultManager& vault, MergedContacts merged) {
    std::vector<std::string> out;
    // Kept in a local so that the loop does not walk records belonging to a temporary result.
    const auto listed = list_contacts_with_options(vault, merged).value();
    for (const auto& contact : listed) {
      out.push_back(contact.name + "/" + contact.source);
    }
    return out;
  }
};

TEST_F(ContactStoreTest, SavesListsByteOrderAndKeepsSourceAndCreationTime) {
  auto vault = open_vault();
  EXPECT_TRUE(list_contacts(vault).value().empty());
  const ContactDto anna = save(vault, {.name = "  anna  ", .email = "a@x.hu"});
  EXPECT_TRUE(anna.id.starts_with("cnt_")) << anna.id;
  EXPECT_EQ(anna.name, "anna");
  EXPECT_EQ(anna.source, "manual");
  // The spaces around the id are deliberate: it is stored and matched exactly, so the second save
  // updates this row instead of adding one.
  save(vault, {.id = " x ", .name = "Zoe"});
  exec(vault, "UPDATE contacts SET source='import' WHERE name='Zoe'");
  // With the clock moved on by 10 ms, a creation time still equal to kStartMs proves that the
  // update kept the first one.
  clock().advance(std::chrono::milliseconds(10));
  const ContactDto zoe = save(vault, {.id = " x ", .name = "Zoe", .phone = "1"});
  EXPECT_EQ(zoe.id, " x ");
  EXPECT_EQ(zoe.source, "import");  // the stored row, not a made-up "manual"
  EXPECT_EQ(zoe.created_at_ms, testing::kStartMs);
  // Byte order puts Z (0x5A) before a (0x61), where an order that ignores case would put anna
  // first.
  EXPECT_EQ(names(vault, MergedContacts::left_out),
            (std::vector<std::string>{"Zoe/import", "anna/manual"}));

  auto blank = upsert_contact(vault, {.name = "   "});
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().message(), "Contact name cannot be empty");
  EXPECT_TRUE(delete_contact(vault, " x ").value());
  // The row is already gone, so a repeated delete reports false rather than an error.
  EXPECT_FALSE(delete_contact(vault, " x ").value());
}

TEST_F(ContactStoreTest, SyntheticEntriesAreSuppressedByStoredIdentitiesUnderUnicodeCase) {
  auto vault = open_vault();
  QuendrialAuthConfig login;
  login.connected = true;
  // The first d is written \x64, since "\x81d" would be read as a single hex escape.
  login.account_email = "\xC3\x81\x64\xC3\xA1m@Example.hu";  // Ádám@Example.hu
  login.subject_id = "sub1";
  ASSERT_TRUE(set_quendrial_auth(vault, login));
  // The first sighting has no subject, so its key is the label, "peter". The other two share the
  // subject u-1 on different machines and reach the listing as two rows that must fold into one
  // entry.
  exec(vault,
       "INSERT INTO drive_sightings VALUES ('s1','d1','Laptop','linux','','Peter','/m',5,0);"
       "INSERT INTO drive_sightings VALUES ('s2','d1','Desk','linux','u-1','u@x.hu','/m',7,0);"
       "INSERT INTO drive_sightings VALUES ('s3','d2','Laptop','linux','u-1','u@x.hu','/m',9,0);");
  auto listed = list_contacts(vault).value();
  // One account entry and two drive users; nothing is stored yet.
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].id, "qv_sub1");
  EXPECT_EQ(listed[0].name, "\xC3\x81\x64\xC3\xA1m");
  EXPECT_EQ(listed[0].created_at_ms, 0u);
  // The drive users are counted by id, not by position, because their query sets no order.
  int peter = 0, user = 0;
  for (const auto& entry : listed) {
    if (entry.id == "drv_peter") {
      ++peter;
      EXPECT_EQ(entry.email, "");
      EXPECT_EQ(entry.source, "cobrelane");
    }
    if (entry.id == "drv_u-1") ++user;
  }
  EXPECT_EQ(peter, 1);
  EXPECT_EQ(user, 1);  // one entry for a user seen on two machines

  // A stored contact whose address differs only in the case of Á (not ASCII) holds the same
  // identity under the full Unicode mapping, and a merged one still counts.
  save(vault, {.name = "Adam", .email = "\xC3\xA1\x64\xC3\xA1m@example.hu"});
  // The email PETER lowers to "peter", the key of the drive user without a subject. A key is
  // matched against the stored ids, emails and quendrial ids alike, so the value need not be a
  // real address.
  save(vault, {.id = "c2", .name = "Peter", .email = "PETER"});
  exec(vault, "UPDATE contacts SET merged_into_id='x' WHERE id='c2'");
  auto after = list_contacts(vault).value();
  // Adam hides the account entry. c2 hides drv_peter although, being merged, it is not listed
  // itself. That leaves Adam and drv_u-1.
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0].name, "Adam");
  EXPECT_EQ(after[1].id, "drv_u-1");
}

TEST_F(ContactStoreTest, PeopleDirectoryWidensContactsAndGroupsMergedChildren) {
  auto vault = open_vault();
  // A blank stage is replaced by "active" on saving, and an unset consent status by "unknown".
  auto boss = testing::save_person(vault, {.name = "Boss", .tags = {"VIP"}, .crm_stage = " "});
  EXPECT_EQ(boss.crm_stage, "active");
  EXPECT_EQ(boss.gdpr_consent_status, "unknown");
  // The worker names itself as manager, with spaces around the id. The id is recognised despite
  // them and cleared, so a person cannot be their own manager.
  auto worker = testing::save_person(
      vault,
      {.id = "w1", .name = "Worker", .manager_contact_id = " w1 ", .merged_into_id = boss.id});
  EXPECT_EQ(worker.manager_contact_id, "");
  // The first value is not JSON at all, and the second is valid JSON but an array where an object
  // is needed. Both must read as empty without failing the whole listing.
  exec(vault, "UPDATE contacts SET tags_json='not json', custom_fields_json='[1]' WHERE id='w1'");
  const auto people = list_people_directory(vault).value();
  // The merged worker stays in this list as a profile of its own and also appears under Boss,
  // whereas list_contacts leaves merged contacts out.
  ASSERT_EQ(people.size(), 2u);
  const auto* listed_boss = testing::find_person(people, boss.id);
  ASSERT_TRUE(listed_boss);
  EXPECT_EQ(listed_boss->tags, std::vector<std::string>{"VIP"});
  ASSERT_EQ(listed_boss->merged_children.size(), 1u);
  EXPECT_EQ(listed_boss->merged_children[0].id, "w1");
  const auto* listed_worker = testing::find_person(people, "w1");
  ASSERT_TRUE(listed_worker);
  EXPECT_TRUE(listed_worker->tags.empty());
  EXPECT_EQ(listed_worker->custom_fields.text(), "{}");
}

TEST_F(ContactStoreTest, SeatOnASyntheticEntryStoresThePersonFirst) {
  auto vault = open_vault();
  // The sighting gives the listing an entry drv_peter that has no row in contacts, so the seat has
  // nothing to update until the person is stored.
  exec(vault,
       "INSERT INTO drive_sightings VALUES ('s1','d1','Laptop','linux','','Peter','/m',5,0)");
  auto seated = set_person_organigram_seat(
      vault, "drv_peter",
      {.manager_contact_id = "m1", .department = " IT ", .org_position = "Dev"});
  ASSERT_TRUE(seated) << seated.error();
  EXPECT_EQ(seated->department, "IT");
  // The row is read directly to show that it now exists. It keeps the source cobrelane instead of
  // "manual", and the department is trimmed.
  EXPECT_EQ(query_text(vault,
                       "SELECT department || '/' || manager_contact_id || '/' || source "
                       "FROM contacts WHERE id='drv_peter'"),
            "IT/m1/cobrelane");
  // This id belongs to neither a stored contact nor a synthetic entry, so there is nothing to
  // store first.
  auto missing = set_person_organigram_seat(vault, "nobody", {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "Contact not found: nobody");
}

TEST_F(ContactStoreTest, CompaniesListSortsByBytesAndGroupsDirectChildren) {
  auto vault = open_vault();
  // Zero days counts as not given and becomes 30.
  auto a = testing::save_company(vault, {.name = "Alpha", .payment_terms_days = 0});
  EXPECT_EQ(a.payment_terms_days, 30);
  EXPECT_EQ(a.company_type, "client");
  auto b = testing::save_company(vault, {.name = "beta", .merged_into_id = a.id});
  // Builds a chain: this company is merged into beta, which is merged into Alpha. The spaces
  // around the parent id must not break the match. Its name starts with the byte 0xC3, so it sorts
  // after beta.
  testing::save_company(vault, {.name = "\xC3\x81rvíz", .merged_into_id = " " + b.id + " "});
  auto blank = upsert_company(vault, {.name = "  "});
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().message(), "A cég neve kötelező.");
  // Damages one row in four ways: tags that are not JSON, a negative follow-up time, a signatory
  // with a null name, and a blank owners column. The listing must still return the company, with 0
  // for the time and empty lists.
  exec(vault,
       "UPDATE companies SET tags_json='oops', next_followup_ms=-5, "
       "authorized_signatories_json='[{\"name\":\"Ok\"},{\"name\":null}]', "
       "owners_ubo_json='  ' WHERE id='" +
           a.id + "'");
  const auto companies = list_companies(vault).value();
  ASSERT_EQ(companies.size(), 3u);
  EXPECT_EQ(companies[0].name, "Alpha");
  EXPECT_EQ(companies[1].name, "beta");
  EXPECT_EQ(companies[0].next_followup_ms, 0u);
  EXPECT_TRUE(companies[0].authorized_signatories.empty());  // one bad entry empties the column
  EXPECT_TRUE(companies[0].owners_ubo.empty());
  EXPECT_EQ(companies[0].name, "Alpha");
  // Alpha holds beta alone; the company merged into beta appears under beta and is not lifted to
  // the top of the chain.
  ASSERT_EQ(companies[0].merged_children.size(), 1u);
  EXPECT_EQ(companies[0].merged_children[0].source, "company");
  ASSERT_EQ(companies[1].merged_children.size(), 1u);
  // The child carries its parent's id without the spaces it was saved with.
  EXPECT_EQ(companies[1].merged_children[0].merged_into_id, b.id);
  EXPECT_TRUE(delete_company(vault, a.id).value());
  EXPECT_FALSE(delete_company(vault, a.id).value());
}

// Rows that tie on their order keep the order they were made in: people and companies of one
// name and custom fields of one label and place oldest first (those lists go by name or by
// place), entries of one moment on a profile newest first.
TEST_F(ContactStoreTest, RowsThatTieKeepTheOrderTheyWereMadeIn) {
  auto vault = open_vault();
  // The names are all equal, so the listing has to fall back on its second sort key.
  const auto people = testing::make_rows_in_shared_milliseconds(
      clock(), 100, 3, [&](int) { return save(vault, {.name = "Kovács Anna"}).id; });
  const auto contacts = list_contacts(vault).value();
  std::vector<std::string> listed_people;
  for (const auto& person : contacts) {
    if (person.name == "Kovács Anna") listed_people.push_back(person.id);
  }
  EXPECT_EQ(listed_people, people);

  const auto companies = testing::make_rows_in_shared_milliseconds(clock(), 100, 3, [&](int) {
    return upsert_company(vault, {.name = "Acme Kft."}).value().id;
  });
  EXPECT_EQ(testing::ids_of(list_companies(vault).value()), companies);

  // The keys differ but the label is shared, so sorting by label cannot separate the three
  // definitions.
  const auto fields = testing::make_rows_in_shared_milliseconds(clock(), 100, 3, [&](int k) {
    return upsert_custom_field_def(vault, {.key = "level_" + std::to_string(k), .label = "Szint"})
        .value()
        .id;
  });
  EXPECT_EQ(testing::ids_of(list_custom_field_defs(vault).value()), fields);

  // occurred_at_ms is fixed at 5 for all entries, so the moment cannot decide. The subject just
  // tells them apart.
  const auto entries = testing::make_rows_in_shared_milliseconds(clock(), 100, 3, [&](int k) {
    return add_contact_interaction(
               vault, {.entity_id = people[0], .subject = std::to_string(k), .occurred_at_ms = 5})
        .value()
        .id;
  });
  EXPECT_EQ(testing::ids_of(list_contact_interactions(vault, "person", people[0]).value()),
            testing::newest_made_first(entries));
}

// Agents of one name come in the agent list's order, newest first, whatever their ids.
TEST_F(ContactStoreTest, AgentsOfOneNameListNewestMadeFirst) {
  auto vault = open_vault();
  const auto made = testing::make_rows_in_shared_milliseconds(clock(), 100, 3, [&](int) {
    return upsert_agent(vault, {.name = "Twin", .provider = "codex"}).value().id;
  });
  // Alpha is made last and must still come first, which shows that the name outranks the time of
  // creation.
  upsert_agent(vault, {.name = "Alpha", .provider = "codex"}).value();
  const auto listed = list_agents_by_name(vault).value();
  // Stops the test here on an empty list, because front() on an empty vector is undefined.
  ASSERT_FALSE(listed.empty());
  EXPECT_EQ(listed.front().name, "Alpha");
  std::vector<std::string> twins;
  for (const auto& agent : listed) {
    if (agent.name == "Twin") twins.push_back(agent.id);
  }
  EXPECT_EQ(twins, testing::newest_made_first(made));
}

}  // namespace
}  // namespace varmello::vault
