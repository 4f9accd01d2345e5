#include "vault/anonymisation/entity_contact_sync.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "vault/anonymisation/anon_codes.h"
#include "vault/contacts/companies.h"
#include "vault/contacts/people_directory.h"
#include "vault/privacy/pii_sessions.h"
#include "vault/vault_test_support.h"

namespace varmello::vault {
namespace {

class EntityContactSyncTest : public testing::VaultTest {
 protected:
  VaultManager unlocked_vault() {
    VaultManager vault = open_vault();
    EXPECT_TRUE(vault.init("correct horse").has_value());
    return vault;
  }
  static std::string code(VaultManager& vault, std::string_view prefix, std::string_view value) {
    return stable_anon_code(prefix, value, pii_session_salt(vault).array());
  }
  static std::vector<PersonDirectoryDto> people(VaultManager& vault) {
    auto all = list_people_directory(vault).value();
    std::erase_if(all, [](const PersonDirectoryDto& p) { return p.source == "synthetic"; });
    return all;
  }
  static std::vector<std::string> kinds(const EntityContactSync& sync) {
    std::vector<std::string> out;
    for (const auto& mapping : sync.mappings) out.push_back(mapping.field_kind);
    return out;
  }
};

TEST_F(EntityContactSyncTest, EmptyOrDetailOnlyEntitiesWriteNothing) {
  VaultManager vault = unlocked_vault();
  const std::size_t people_before = list_people_directory(vault)->size();
  for (const std::vector<ExtractedEntityInput>& entities :
       {std::vector<ExtractedEntityInput>{},
        std::vector<ExtractedEntityInput>{{.title = "CEO"}, {.address = "Budapest, Fő utca 1."},
                                          {.website = "https://example.hu"},
                                          {.name = "   ", .company = "\t"}}}) {
    auto sync = sync_anonymized_entities_to_contacts(vault, entities).value();
    EXPECT_TRUE(sync.mappings.empty());
    EXPECT_EQ(sync.created, 0u);
  }
  EXPECT_TRUE(list_companies(vault)->empty());
  EXPECT_EQ(list_people_directory(vault)->size(), people_before);
}

TEST_F(EntityContactSyncTest, NewCompanyAndPersonAreMarkedGroupedAndMappedInFieldOrder) {
  VaultManager vault = unlocked_vault();
  auto sync = sync_anonymized_entities_to_contacts(
                  vault, {{.name = " Kovács Anna ",
                           .title = "pénzügyi vezető",
                           .company = "Acme Kft.",
                           .email = "anna@acme.hu",
                           .phone = "+36 30 123 4567",
                           .address = "1051 Budapest, Fő utca 1.",
                           .website = "acme.hu"}})
                  .value();
  EXPECT_EQ(sync.created, 2u);
  EXPECT_EQ(kinds(sync), (std::vector<std::string>{"COMPANY", "PERSON", "TITLE", "EMAIL", "PHONE",
                                                   "ADDRESS", "WEBSITE"}));
  const std::string org = code(vault, "QV-ORG", "Acme Kft.");
  const std::string cid = code(vault, "QV-CID", "anna@acme.hu");
  EXPECT_EQ(sync.mappings[0].token, "[[QV:ORG:" + org + "]]");
  EXPECT_EQ(sync.mappings[0].masked_preview, "Ac***t.");

  auto companies = list_companies(vault).value();
  ASSERT_EQ(companies.size(), 1u);
  EXPECT_EQ(companies[0].name, "Acme Kft.");
  EXPECT_EQ(companies[0].company_type, "partner");
  EXPECT_EQ(companies[0].tags, (std::vector<std::string>{"palquinder", org}));
  EXPECT_EQ(companies[0].notes, "Palquinder Auto-ID: " + org);
  EXPECT_EQ(companies[0].email, "");  // the person carries the contact details

  auto all = people(vault);
  auto anna = std::find_if(all.begin(), all.end(),
                           [](const PersonDirectoryDto& p) { return p.name == "Kovács Anna"; });
  ASSERT_NE(anna, all.end());
  EXPECT_EQ(anna->groups, (std::vector<std::string>{"Palquinder Vault"}));
  EXPECT_EQ(anna->tags, (std::vector<std::string>{"palquinder", cid}));
  EXPECT_EQ(anna->company_id, companies[0].id);
  EXPECT_EQ(anna->org_position, "pénzügyi vezető");
  EXPECT_EQ(anna->notes,
            "Palquinder ID: " + cid + "\nLakcím / Cím: 1051 Budapest, Fő utca 1.\nWeb: acme.hu");
  for (std::size_t i = 1; i < sync.mappings.size(); ++i) {
    EXPECT_EQ(sync.mappings[i].anon_id, cid);
    EXPECT_EQ(sync.mappings[i].contact_id, anna->id);
    EXPECT_EQ(sync.mappings[i].company_id, companies[0].id);
    EXPECT_TRUE(sync.mappings[i].token.starts_with("[[QV:" + sync.mappings[i].field_kind + ":"));
  }
}

TEST_F(EntityContactSyncTest, KnownCompanyAndPersonAreFoundAndMarkedOnlyOnce) {
  VaultManager vault = unlocked_vault();
  auto acme = upsert_company(vault, UpsertCompanyReq{.name = "Acme Kft."}).value();
  auto stored = upsert_person_directory(
                    vault, UpsertPersonDirectoryReq{.name = "Kiss Péter",
                                                    .email = "PETER@acme.hu",
                                                    .notes = "régi ügyfél",
                                                    .org_position = "igazgató"})
                    .value();
  const ExtractedEntityInput entity{.name = "Kiss Péter",
                                    .title = "tanácsadó",
                                    .company = "  ACME KFT.  ",
                                    .email = "peter@acme.hu",
                                    .address = "Szeged"};
  for (int round = 0; round < 2; ++round) {
    auto sync = sync_anonymized_entities_to_contacts(vault, {entity}).value();
    EXPECT_EQ(sync.created, 0u);
    EXPECT_EQ(sync.mappings[0].company_id, acme.id);
    EXPECT_EQ(sync.mappings[1].contact_id, stored.id);
  }
  EXPECT_EQ(list_companies(vault)->size(), 1u);
  auto all = people(vault);
  auto peter = std::find_if(all.begin(), all.end(),
                            [&](const PersonDirectoryDto& p) { return p.id == stored.id; });
  ASSERT_NE(peter, all.end());
  const std::string cid = code(vault, "QV-CID", "peter@acme.hu");
  EXPECT_EQ(peter->notes, "régi ügyfél\nPalquinder ID: " + cid + "\nLakcím / Cím: Szeged");
  EXPECT_EQ(peter->tags, (std::vector<std::string>{"palquinder", cid}));
  EXPECT_EQ(peter->email, "PETER@acme.hu");  // a stored address is kept as written
  EXPECT_EQ(peter->title, "tanácsadó");
  EXPECT_EQ(peter->org_position, "igazgató");  // a stored position is kept
  EXPECT_EQ(peter->company_id, acme.id);
  EXPECT_TRUE(peter->groups.empty());  // the group marks created people only
}

// A file names a known person with an e-mail and a phone of its own: the directory takes them
// only where it has none, so a document cannot redirect what is later sent to that person.
TEST_F(EntityContactSyncTest, AFoundPersonKeepsTheStoredEmailAndPhone) {
  struct Case {
    std::string_view label;
    UpsertPersonDirectoryReq stored;
    ExtractedEntityInput entity;
    std::string_view email;
    std::string_view phone;
  };
  const Case cases[] = {
      {"found by name, both stored",
       {.name = "Kovács Anna", .email = "anna@ceg.hu", .phone = "+36 1 111 1111"},
       {.name = "Kovács Anna", .email = "anna@masik.example", .phone = "+36 30 999 9999"},
       "anna@ceg.hu",
       "+36 1 111 1111"},
      {"found by phone, e-mail stored",
       {.name = "Nagy Béla", .email = "bela@ceg.hu", .phone = "+36 1 222 2222"},
       {.email = "bela@masik.example", .phone = "+36 1 222 2222"},
       "bela@ceg.hu",
       "+36 1 222 2222"},
      {"found by e-mail, no phone stored",
       {.name = "Tóth Emese", .email = "emese@ceg.hu"},
       {.name = "Tóth Emese", .email = "emese@ceg.hu", .phone = "+36 20 333 3333"},
       "emese@ceg.hu",
       "+36 20 333 3333"},
  };
  VaultManager vault = unlocked_vault();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto stored = upsert_person_directory(vault, c.stored).value();
    auto sync = sync_anonymized_entities_to_contacts(vault, {c.entity}).value();
    EXPECT_EQ(sync.created, 0u);
    for (const auto& mapping : sync.mappings) EXPECT_EQ(mapping.contact_id, stored.id);
    auto all = people(vault);
    auto found = std::find_if(all.begin(), all.end(),
                              [&](const PersonDirectoryDto& p) { return p.id == stored.id; });
    ASSERT_NE(found, all.end());
    EXPECT_EQ(found->email, c.email);
    EXPECT_EQ(found->phone, c.phone);
    // The file's values are still replaced in its text by the person's tokens.
    const bool maps_entity_email =
        std::any_of(sync.mappings.begin(), sync.mappings.end(),
                    [&](const auto& mapping) { return mapping.original == c.entity.email; });
    EXPECT_TRUE(maps_entity_email);
  }
}

TEST_F(EntityContactSyncTest, KeysNamesAndMergedPeople) {
  VaultManager vault = unlocked_vault();
  auto merged = upsert_person_directory(
                    vault, UpsertPersonDirectoryReq{.name = "Régi Rekord",
                                                    .email = "old@example.hu",
                                                    .merged_into_id = "someone_else"})
                    .value();
  // No name: the e-mail's local part names the new person, and there is no PERSON mapping; a
  // merged record with the same address is passed over.
  auto by_mail =
      sync_anonymized_entities_to_contacts(vault, {{.email = "old@example.hu"}}).value();
  EXPECT_EQ(by_mail.created, 1u);
  EXPECT_EQ(kinds(by_mail), (std::vector<std::string>{"EMAIL"}));
  EXPECT_NE(by_mail.mappings[0].contact_id, merged.id);
  auto all = people(vault);
  EXPECT_TRUE(std::any_of(all.begin(), all.end(),
                          [](const PersonDirectoryDto& p) { return p.name == "old"; }));

  // Phones: the key is made of the digits, so two spellings share the id.
  auto one = sync_anonymized_entities_to_contacts(vault, {{.phone = "+36 1 234 5678"}}).value();
  auto two = sync_anonymized_entities_to_contacts(vault, {{.phone = "+36-1-234-5678"}}).value();
  EXPECT_EQ(one.mappings[0].anon_id, two.mappings[0].anon_id);
  EXPECT_EQ(two.created, 1u);  // phones are compared as written

  // A phone without digits gives no person.
  auto none = sync_anonymized_entities_to_contacts(vault, {{.phone = "n/a"}}).value();
  EXPECT_TRUE(none.mappings.empty());

  // An address that starts with the at sign leaves no display name: the call fails.
  auto blank = sync_anonymized_entities_to_contacts(vault, {{.email = "@example.hu"}});
  ASSERT_FALSE(blank.has_value());
  EXPECT_EQ(blank.error().message(), "Contact name cannot be empty");
}

TEST_F(EntityContactSyncTest, AccentCaseMakesTheSameIdButAnotherCompany) {
  VaultManager vault = unlocked_vault();
  auto first = sync_anonymized_entities_to_contacts(vault, {{.company = "Ékes Bt."}}).value();
  auto second = sync_anonymized_entities_to_contacts(vault, {{.company = "ékes Bt."}}).value();
  EXPECT_EQ(first.mappings[0].anon_id, second.mappings[0].anon_id);
  EXPECT_EQ(second.created, 1u);
  EXPECT_EQ(list_companies(vault)->size(), 2u);
}

TEST_F(EntityContactSyncTest, ACompanyOrPersonCreatedInTheCallIsFoundByTheNextEntity) {
  VaultManager vault = unlocked_vault();
  auto sync = sync_anonymized_entities_to_contacts(
                  vault, {{.company = "Fénysugár Zrt."},
                          {.name = "Szabó Katalin", .company = "Fénysugár Zrt."},
                          {.name = "Szabó Katalin", .email = "kati@pelda.hu"}})
                  .value();
  EXPECT_EQ(sync.created, 2u);
  EXPECT_EQ(list_companies(vault)->size(), 1u);
  ASSERT_EQ(sync.mappings.size(), 5u);  // the company twice, then PERSON, PERSON and EMAIL
  EXPECT_EQ(sync.mappings[0].company_id, sync.mappings[1].company_id);
  EXPECT_EQ(sync.mappings[2].contact_id, sync.mappings[4].contact_id);
}

}  // namespace
}  // namespace varmello::vault
