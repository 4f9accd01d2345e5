/*
 * Checks the rule-based extraction, the merging of model records and the redaction that applies
 * contact mappings. The extraction and merge tests need no vault and mostly compare whole record
 * lists as flat strings. The redaction tests open a real vault, because reversibility depends on
 * what its session table accepts. They check both what vanished from the text and whether
 * rehydration gives the input back.
 */
#include "anonymise/entity_heuristics.h"

#include <gtest/gtest.h>

#include "vault/privacy/pii_sessions.h"
#include "vault/vault_test_support.h"

namespace varmello::anonymise {
namespace {

using vault::ExtractedEntityInput;

// Joins the seven fields of each record in a fixed order, so one string comparison covers a whole
// list, its order included, and a failure prints all of it. An empty list gives an empty string.
std::string describe(const std::vector<ExtractedEntityInput>& entities) {
  std::string out;
  for (const auto& e : entities) {
    out += "{" + e.name + "|" + e.title + "|" + e.company + "|" + e.email + "|" + e.phone + "|" +
           e.address + "|" + e.website + "}";
  }
  return out;
}

struct HeuristicCase {
  std::string_view what;
  std::string_view text;
  std::vector<ExtractedEntityInput> expected;
};

TEST(EntityHeuristics, ParagraphRecordsThenWholeTextNames) {
  // In the two-person case single line breaks keep everything in one paragraph. Its record takes
  // the first name and the first e-mail; "Nagy Béla" then comes from the whole-text scan, while
  // the second e-mail gets no record because that scan adds names and companies only.
  const HeuristicCase cases[] = {
      {"empty text", "", {}},
      {"e-mail alone is a person record", "Írjon ide: info@pelda.hu", {{.email = "info@pelda.hu"}}},
      {"title and address alone give nothing",
       "Beosztás: ügyvezető igazgató\n\nCím: 1051 Budapest, Fő utca 12.",
       {}},
      {"one paragraph naming two people: the first of each kind",
       "Név: Kovács Anna\nÜgyfél: Nagy Béla\nanna@pelda.hu, bela@pelda.hu, +36 30 123 4567\n"
       "Példa Kft. képviseletében",
       {{.name = "Kovács Anna",
         .company = "Példa Kft.",
         .email = "anna@pelda.hu",
         .phone = "+36 30 123 4567"},
        {.name = "Nagy Béla"}}},
      {"a person in two paragraphs gives one record each, none from the whole text",
       "Név: Kovács Anna\n\nKapcsolattartó: Kovács Anna\nanna@pelda.hu",
       {{.name = "Kovács Anna"}, {.name = "Kovács Anna", .email = "anna@pelda.hu"}}},
  };
  for (const HeuristicCase& c : cases) {
    EXPECT_EQ(describe(extract_heuristic_entities(c.text)), describe(c.expected)) << c.what;
  }
}

TEST(EntityHeuristics, ModelRecordsMergeByNameIgnoringAsciiCase) {
  std::vector<ExtractedEntityInput> entities = {{.name = "Kovacs Anna"}, {.email = "x@y.hu"}};
  // "KOVACS ANNA" matches a listed name and is dropped together with its e-mail, which is not
  // copied to the older record. "Élő" and "élő" differ in a letter outside ASCII, so both stay.
  // The last record repeats a name from this same list and is dropped, phone included.
  merge_model_entities(entities, {{.name = "KOVACS ANNA", .email = "a@b.hu"},
                                  {.name = "Élő Ádám"},
                                  {.name = "élő Ádám"},
                                  {.company = "Acme"},
                                  {.name = "Élő Ádám", .phone = "1"}});
  EXPECT_EQ(describe(entities),
            "{Kovacs Anna||||||}{|||x@y.hu|||}"
            "{Élő Ádám||||||}{élő Ádám||||||}{||Acme||||}");
}

// A document that names tens of thousands of different people (a member list of 600 kB, the
// plain-text reader's cap) gives one record per name without comparing each with all before it.
TEST(EntityHeuristics, ADocumentNamingManyPeopleIsReadInOnePass) {
  std::string text;
  std::string last;
  std::size_t names = 0;
  // Each loop tests the size again, so reaching the cap ends all four. A line takes 19 bytes in
  // UTF-8, for instance "Név: Aaaa Kovács" and its line break, which makes 31,579 names, well
  // below the 456,976 that four letters allow.
  for (char a = 'A'; a <= 'Z' && text.size() < 600'000; ++a) {
    for (char b = 'a'; b <= 'z' && text.size() < 600'000; ++b) {
      for (char c = 'a'; c <= 'z' && text.size() < 600'000; ++c) {
        for (char d = 'a'; d <= 'z' && text.size() < 600'000; ++d) {
          last = std::string() + a + b + c + d + " Kovács";
          text += "Név: " + last + "\n";
          ++names;
        }
      }
    }
  }
  // The text has no blank line and so is a single paragraph: the first record comes from that
  // paragraph and the others from the whole-text scan.
  const std::vector<ExtractedEntityInput> entities = extract_heuristic_entities(text);
  // Asserted, not just expected, since front() and back() below are undefined on an empty vector.
  ASSERT_EQ(entities.size(), names);
  EXPECT_EQ(entities.front().name, "Aaaa Kovács");
  EXPECT_EQ(entities.back().name, last);
}

class MappedRedactionTest : public vault::testing::VaultTest {
 protected:
  vault::VaultManager unlocked_vault() {
    vault::VaultManager vault = open_vault();
    // ASSERT_TRUE works only in functions returning void, so a failed init is recorded here and
    // the test still goes on.
    EXPECT_TRUE(vault.init("correct horse").has_value());
    return vault;
  }
  // The id is the same for every mapping because the redaction reads only the token, the field
  // kind and the original.
  static vault::AnonimEntityMapping mapping(std::string token, std::string kind,
                                            std::optional<std::string> original) {
    return {.token = std::move(token),
            .anon_id = "QV-CID-00000001",
            .entity_kind = "person",
            .field_kind = std::move(kind),
            .original = std::move(original)};
  }
};

TEST_F(MappedRedactionTest, LongestValueFirstEachCountedOnceAndReversible) {
  vault::VaultManager vault = unlocked_vault();
  const std::string session = "anon_pii_test";
  // The shorter "Anna" is listed first on purpose, so the expected text comes out only if the
  // values are sorted. The blank value and the empty token are passed over, and "Zoltán" does not
  // occur in the text, so none of these three is counted.
  const std::vector<vault::AnonimEntityMapping> mappings = {
      mapping("[[QV:PERSON:AAAAAAAA]]", "PERSON", "Anna"),
      mapping("[[QV:PERSON:BBBBBBBB]]", "PERSON", "Kovács Anna"),
      mapping("[[QV:PERSON:CCCCCCCC]]", "PERSON", "   "),
      mapping("", "PERSON", "Béla"),
      mapping("[[QV:PERSON:DDDDDDDD]]", "PERSON", "Zoltán"),
  };
  const std::string text =
      "Kovács Anna írt. Anna szerint Kovács Anna és Kovács Anna jön. Béla nem. Írj: a@b.hu";
  const MappedRedaction out = apply_contact_mappings_and_redact(
      vault, text, vault::PiiRedactionPolicy{}, mappings, std::string_view(session));
  EXPECT_EQ(out.redacted_text.find("Kovács"), std::string::npos);
  EXPECT_EQ(out.redacted_text.find("Anna"), std::string::npos);
  EXPECT_EQ(out.redacted_text.find("a@b.hu"), std::string::npos);
  EXPECT_NE(out.redacted_text.find("[[QV:PERSON:BBBBBBBB]] írt. [[QV:PERSON:AAAAAAAA]] szerint"),
            std::string::npos)
      << out.redacted_text;
  // "Béla" has a mapping but no token to put in its place, and the default policy leaves this name
  // alone.
  EXPECT_NE(out.redacted_text.find("Béla nem."), std::string::npos);
  EXPECT_EQ(out.pii_tokens_count, 3u);  // two mappings applied, one e-mail redacted
  // Getting the exact input back shows that the mapping tokens and the e-mail token were all kept
  // under this one session.
  EXPECT_EQ(vault::rehydrate_from_ai(vault, out.redacted_text, {}, std::string_view(session)),
            text);
}

// The session keeps no new token (its table refuses the write): the text must come back
// redacted all the same, and say that its tokens cannot be reversed.
TEST_F(MappedRedactionTest, RefusedSessionStoreStillRedactsTheText) {
  vault::VaultManager vault = unlocked_vault();
  // The trigger makes SQLite reject each insert into the table, so the failure arises in the real
  // write path.
  exec(vault,
       "CREATE TRIGGER refuse_pii_sessions BEFORE INSERT ON pii_sessions "
       "BEGIN SELECT RAISE(ABORT, 'refused by test'); END;");
  const std::string text =
      "Kovács Anna írt: anna@pelda.hu, +36 30 123 4567, IBAN "
      "HU42117730161111101800000000";
  const vault::PiiRedactionPolicy policy{
      .redact_emails = true, .redact_phones = true, .redact_ibans = true};
  // Without a mapping there is nothing to save beforehand, and only the ordinary redaction meets
  // the refused write. With one, the earlier save of the mapping token is refused as well.
  for (const bool with_mapping : {false, true}) {
    SCOPED_TRACE(with_mapping ? "with a contact mapping" : "without mappings");
    std::vector<vault::AnonimEntityMapping> mappings;
    if (with_mapping)
      mappings.push_back(mapping("[[QV:PERSON:AAAAAAAA]]", "PERSON", "Kovács Anna"));
    const MappedRedaction out = apply_contact_mappings_and_redact(
        vault, text, policy, mappings, std::string_view("anon_pii_refused"));
    for (std::string_view hidden : {"anna@pelda.hu", "123 4567", "HU42117730161111101800000000"}) {
      EXPECT_EQ(out.redacted_text.find(hidden), std::string::npos) << out.redacted_text;
    }
    // The e-mail, the phone number and the IBAN make 3, and the applied mapping adds one.
    EXPECT_EQ(out.pii_tokens_count, with_mapping ? 4u : 3u);
    EXPECT_FALSE(out.reversible);
  }
  // With a session that keeps its tokens, the same text is reversible.
  exec(vault, "DROP TRIGGER refuse_pii_sessions");
  // A session id not used before, so the result does not depend on the refused attempts above.
  const MappedRedaction kept =
      apply_contact_mappings_and_redact(vault, text, policy, {}, std::string_view("anon_pii_kept"));
  EXPECT_TRUE(kept.reversible);
  EXPECT_EQ(
      vault::rehydrate_from_ai(vault, kept.redacted_text, {}, std::string_view("anon_pii_kept")),
      text);
}

}  // namespace
}  // namespace varmello::anonymise
