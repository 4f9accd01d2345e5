/*
 * Checks token making, token recognition, rehydration and the JSON forms of the redaction records
 * by comparing returned values with literals or with each other. Fixed salts make the token tests
 * repeatable; the rehydration and recognition tests use handwritten tokens and need no salt.
 * Tables of cases run in a loop under SCOPED_TRACE, which names the failing row.
 */
#include "vault/privacy/pii_tokens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varmello::vault {
namespace {

PiiSalt salt_of(std::uint8_t value) {
  PiiSalt salt;
  salt.fill(value);
  return salt;
}

// Accepts the prefix, exactly eight upper-case hex digits and the closing brackets. The length
// subtraction cannot wrap: the prefix ends in a colon, so a token that also ends in two brackets
// has them after the prefix.
bool has_token_form(const std::string& token, std::string_view kind) {
  std::string prefix = "[[QV:" + std::string(kind) + ":";
  if (!token.starts_with(prefix) || !token.ends_with("]]")) return false;
  std::string digits = token.substr(prefix.size(), token.size() - prefix.size() - 2);
  return digits.size() == 8 && digits.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

TEST(PiiTokenTest, DependsOnSaltKindAndOriginalOnly) {
  const PiiSalt salt = salt_of(7);
  std::string token = make_entity_token("PERSON", "Kovács János", salt);
  EXPECT_TRUE(has_token_form(token, "PERSON")) << token;
  EXPECT_EQ(token.size(), 22u);
  EXPECT_EQ(make_entity_token("PERSON", "Kovács János", salt), token);
  EXPECT_NE(make_entity_token("PERSON", "Kovács János", salt_of(8)), token);
  EXPECT_NE(make_entity_token("PERSON", "Kovács Jánoss", salt), token);
  std::string company = make_entity_token("COMPANY", "Kovács János", salt);
  EXPECT_TRUE(has_token_form(company, "COMPANY")) << company;
  // COMPANY is one letter longer than PERSON, so its digits start at 13 instead of 12. Comparing
  // the digits alone shows that the kind affects them and not just the visible prefix.
  EXPECT_NE(company.substr(13, 8), token.substr(12, 8));

  std::string zero = make_entity_token("EMAIL", "a@b.hu", salt_of(0));
  EXPECT_TRUE(has_token_form(zero, "EMAIL")) << zero;
  EXPECT_NE(zero, make_entity_token("EMAIL", "a@b.hu", salt_of(1)));
}

TEST(PiiRehydrateTest, PutsOriginalsBackEntryByEntry) {
  const std::string person = "[[QV:PERSON:11111111]]";
  const std::string email = "[[QV:EMAIL:22222222]]";
  struct Case {
    std::string name;
    std::string text;
    std::vector<PiiRedactionEntry> entries;
    std::string expected;
  };
  // Entries are applied in list order over the whole text. In the chained case the person token
  // becomes the email token in angle brackets, which the second entry then replaces; with the
  // entries swapped, the email token would remain. The same order explains the duplicate case:
  // Anna replaces the token, leaving nothing for Béla to match.
  const std::vector<Case> cases = {
      {"no entries", "Szia " + person + "!", {}, "Szia " + person + "!"},
      {"every occurrence",
       person + " és " + person + ", " + person,
       {{person, "PERSON", "Éva"}},
       "Éva és Éva, Éva"},
      {"secret marker entry is ignored",
       "kulcs: [[QV:SECRET:REDACTED]]",
       {{"[[QV:SECRET:REDACTED]]", "SECRET", "sk-live"}},
       "kulcs: [[QV:SECRET:REDACTED]]"},
      {"trade secret marker entry is applied",
       "ár: [[QV:TRADE_SECRET:REDACTED]]",
       {{"[[QV:TRADE_SECRET:REDACTED]]", "TRADE_SECRET", "42 Ft"}},
       "ár: 42 Ft"},
      {"empty token is ignored", "abc", {{"", "PERSON", "x"}}, "abc"},
      {"first of two entries with one token wins",
       person,
       {{person, "PERSON", "Anna"}, {person, "PERSON", "Béla"}},
       "Anna"},
      {"later entries act on earlier replacements",
       person,
       {{person, "PERSON", "<" + email + ">"}, {email, "EMAIL", "a@b.hu"}},
       "<a@b.hu>"},
      {"unknown tokens stay", email + " " + person, {{person, "PERSON", "Anna"}}, email + " Anna"},
  };
  for (const auto& [name, text, entries, expected] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(rehydrate_text_locally(text, entries), expected);
  }
}

TEST(PiiRecordsTest, PolicyDefaultsAndReading) {
  auto empty = base::json::read_json<PiiRedactionPolicy>("{}");
  ASSERT_TRUE(empty.has_value());
  // Absent members are not an error and take the defaults: these six switches start on, the six
  // below start off.
  EXPECT_TRUE(empty->redact_secrets && empty->redact_emails && empty->redact_phones &&
              empty->redact_ibans && empty->redact_tax_ids && empty->redact_cards);
  EXPECT_FALSE(empty->redact_names || empty->redact_titles || empty->redact_addresses ||
               empty->redact_websites || empty->redact_companies || empty->redact_business_secrets);
  EXPECT_TRUE(empty->custom_secret_terms.empty());

  auto custom = base::json::read_json<PiiRedactionPolicy>(
      R"({"redact_names": true, "custom_secret_terms": ["ProjectX"], "other": 1})");
  ASSERT_TRUE(custom.has_value());
  EXPECT_TRUE(custom->redact_names);
  EXPECT_EQ(custom->custom_secret_terms, std::vector<std::string>{"ProjectX"});

  // A wrong type fails the whole read: the string is not coerced to a bool, nor the number 1 to a
  // term.
  EXPECT_FALSE(base::json::read_json<PiiRedactionPolicy>(R"({"redact_names": "yes"})"));
  EXPECT_FALSE(base::json::read_json<PiiRedactionPolicy>(R"({"custom_secret_terms": [1]})"));
}

TEST(PiiRecordsTest, EntryAndResultForms) {
  PiiRedactionEntry entry{"[[QV:EMAIL:0A1B2C3D]]", "EMAIL", "a@b.hu"};
  const std::string text = base::json::to_json(entry);
  EXPECT_EQ(text, R"({"token":"[[QV:EMAIL:0A1B2C3D]]","kind":"EMAIL","original":"a@b.hu"})");
  EXPECT_EQ(base::json::read_json<PiiRedactionEntry>(text).value(), entry);
  // A record can also be read from an array, with its values in the order token, kind, original.
  EXPECT_EQ(base::json::read_json<PiiRedactionEntry>(R"(["t","EMAIL","o"])").value(),
            (PiiRedactionEntry{"t", "EMAIL", "o"}));
  auto missing = base::json::read_json<PiiRedactionEntry>(R"({"token":"t","kind":"EMAIL"})");
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().message().find("missing field `original`"), std::string::npos);

  PiiRedactionResult result;
  result.redacted_text = "x";
  result.token_map = {entry};
  result.secrets_redacted_count = 1;
  result.pii_tokens_count = 2;
  // SECRET goes in first but EMAIL is written first, so the output is ordered by key and not by
  // insertion.
  result.summary_by_kind = {{"SECRET", 1}, {"EMAIL", 2}};
  EXPECT_EQ(base::json::to_json(result),
            R"({"redacted_text":"x","token_map":[{"token":"[[QV:EMAIL:0A1B2C3D]]","kind":)"
            R"("EMAIL","original":"a@b.hu"}],"secrets_redacted_count":1,"pii_tokens_count":2,)"
            R"("summary_by_kind":{"EMAIL":2,"SECRET":1}})");
}

TEST(PiiTokenTest, RecognisesOnlyWellFormedEngineTokens) {
  // The expected value is the length of the token at offset 0, or 0 if none starts there.
  // TRADE_SECRET gives 5 + 12 + 1 + 8 + 2 = 28, and text after the closing brackets is not
  // counted. REDACTED passes in place of the eight hex digits.
  const std::vector<std::pair<std::string, std::size_t>> cases = {
      {"[[QV:PERSON:1A2B3C4D]] rest", 22},
      {"[[QV:TRADE_SECRET:REDACTED]]", 28},
      {"[[QV:SECRET:REDACTED]]", 22},
      {"[[QV:person:1A2B3C4D]]", 0},   // lower-case kind
      {"[[QV:PERSON:1a2b3c4d]]", 0},   // lower-case digits
      {"[[QV:PERSON:1A2B3C4]]", 0},    // seven digits
      {"[[QV:PERSON:1A2B3C4DE]]", 0},  // nine digits
      {"[[QV:PERSON1A2B3C4D]]", 0},    // no colon
      {"[[QV: sk-live secret ]]", 0},  // anything else between the brackets
      {"[[QV:", 0},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(engine_token_length_at(text, 0), expected);
  }
}

}  // namespace
}  // namespace varmello::vault
