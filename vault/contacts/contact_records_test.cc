/*
 * Reads literal JSON text into request records and sub-records, writes default and parsed records
 * back, and compares both with expected values. The last test calls the key functions of
 * matching_keys.h with accented, blank and punctuated input. No vault or database is opened, so a
 * failure here points at the record definitions or the key rules.
 */
#include "vault/contacts/contact_records.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "vault/contacts/matching_keys.h"

namespace varmello::vault {
namespace {

TEST(ContactRecords, PersonRequestReadsDefaultsAndRefusesNulls) {
  // An absent key takes the member's default. The null is accepted for id because it is optional
  // and reads as unset.
  auto only_name = base::json::read_json<UpsertPersonDirectoryReq>(
      R"({"name":"Anna","source":"x","created_at_ms":5,"merged_children":[1],"id":null})");
  ASSERT_TRUE(only_name);
  EXPECT_FALSE(only_name->id);
  EXPECT_EQ(only_name->role_tag, "colleague");
  EXPECT_EQ(only_name->custom_fields.text(), "{}");
  EXPECT_EQ(only_name->crm_stage, "");

  // An empty role_tag counts as a given value, while next_followup_ms refuses both -1 and 1.5. A
  // repeated key fails the read, and so does a missing name.
  const std::pair<const char*, bool> cases[] = {
      {R"({"name":"A","role_tag":""})", true},
      {R"({"name":"A","deal_value":1500})", true},
      {R"({"name":"A","email":null})", false},
      {R"({"name":"A","tags":null})", false},
      {R"({"name":"A","next_followup_ms":-1})", false},
      {R"({"name":"A","next_followup_ms":1.5})", false},
      {R"({"name":"A","name":"B"})", false},
      {R"({"email":"a@b"})", false},
  };
  for (const auto& [text, valid] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(base::json::read_json<UpsertPersonDirectoryReq>(text).has_value(), valid);
  }
}

TEST(ContactRecords, WrittenRecordsHoldEveryKeyInOrder) {
  // ordered_json keeps the keys as written; plain json would sort them and hide a changed order.
  // The sizes count keys, so a member added to a record needs its number changed here.
  const auto person = nlohmann::ordered_json::parse(base::json::to_json(PersonDirectoryDto{}));
  EXPECT_EQ(person.size(), 46u);
  EXPECT_EQ(person.begin().key(), "id");
  EXPECT_EQ(std::prev(person.end()).key(), "updated_at_ms");
  EXPECT_EQ(person["custom_fields"], nlohmann::ordered_json::object());
  const auto company = nlohmann::ordered_json::parse(base::json::to_json(CompanyDto{}));
  EXPECT_EQ(company.size(), 49u);
  EXPECT_EQ(company["merged_children"], nlohmann::ordered_json::array());
  EXPECT_EQ(nlohmann::ordered_json::parse(base::json::to_json(ContactDto{})).size(), 11u);
  EXPECT_EQ(nlohmann::ordered_json::parse(base::json::to_json(AgentContactMetaDto{})).size(), 7u);
  auto request = base::json::read_json<UpsertCompanyReq>(R"({"name":"X","company_type":""})");
  ASSERT_TRUE(request);
  // Reading keeps the empty type and gives 0 days; a default such as 30 days is filled in when the
  // company is saved.
  EXPECT_EQ(request->company_type, "");
  EXPECT_EQ(request->payment_terms_days, 0);
}

TEST(ContactRecords, RegisterSubRecordsReadDefaultsAndTheArrayForm) {
  auto owners =
      base::json::read_json<std::vector<CompanyUboDto>>(R"([{"name":"A","ownership_pct":50},{}])");
  ASSERT_TRUE(owners);
  EXPECT_EQ(base::json::to_json(*owners),
            R"([{"name":"A","ownership_pct":50.0,"tax_or_id":"","role_note":""},)"
            R"({"name":"","ownership_pct":0.0,"tax_or_id":"","role_note":""}])");
  // The array form fills members by position, here name and then role, and leaves the rest at
  // their defaults.
  auto signatory = base::json::read_json<CompanySignatoryDto>(R"(["Anna","CEO"])");
  ASSERT_TRUE(signatory);
  EXPECT_EQ(signatory->role, "CEO");
  EXPECT_EQ(signatory->email, "");
  EXPECT_FALSE(base::json::read_json<CompanySignatoryDto>(R"(["a","b","c","d","e","f"])"));
  EXPECT_FALSE(base::json::read_json<CompanySignatoryDto>(R"({"name":null})"));
  auto account = base::json::read_json<CompanyBankAccountDto>(R"({"iban":"HU1","extra":1})");
  ASSERT_TRUE(account);
  EXPECT_FALSE(account->is_primary);
}

TEST(MatchingKeys, NormaliseAsTheirCallersExpect) {
  // Lowercasing here covers ASCII alone: VA becomes va while É stays. Runs of white space shrink
  // to one space.
  EXPECT_EQ(normalize_name_key("  Kovács   ÉVA "), "kovács Éva");
  EXPECT_EQ(normalize_name_key("Anna\u00a0Kiss"), "anna kiss");
  EXPECT_EQ(normalize_name_key(" \t "), "");
  EXPECT_EQ(normalize_phone_digits("+36 (30) 123-4567"), "36301234567");
  EXPECT_EQ(normalize_phone_digits("06-30/123 4567"), "06301234567");
  EXPECT_EQ(normalize_phone_digits("n/a"), "");
  // An empty key falls back to the label. A run of other characters becomes one underscore, and
  // those at the ends are dropped.
  EXPECT_EQ(sanitize_custom_key("", "Születési dátum"), "sz_let_si_d_tum");
  EXPECT_EQ(sanitize_custom_key("  Adószám  ", "x"), "ad_sz_m");
  EXPECT_EQ(sanitize_custom_key("VIP--Level", ""), "vip_level");
  EXPECT_EQ(sanitize_custom_key("-Tag-", ""), "tag");
  // Nothing is left of "___", so a made-up key is given: "field_" plus six characters makes 12.
  const std::string random = sanitize_custom_key("___", "Label");
  EXPECT_TRUE(random.starts_with("field_") && random.size() == 12) << random;

  std::vector<std::string> list{"VIP"};
  push_unique_str(list, " vip ");
  push_unique_str(list, "   ");
  push_unique_str(list, "Partner ");
  // The d is written \x64 because a hex escape takes in all hex digits that follow it.
  push_unique_str(list, "\xC3\xA1rp\xC3\xA1\x64");  // árpád
  push_unique_str(list, "\xC3\x81rp\xC3\xA1\x64");  // Árpád: another value
  EXPECT_EQ(list, (std::vector<std::string>{"VIP", "Partner", "árpád", "Árpád"}));
}

}  // namespace
}  // namespace varmello::vault
