#include "vault/privacy/pii_redact.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varmello::vault {
namespace {

using Found = std::vector<std::pair<std::string, std::string>>;  // kind, original

const PiiSalt kSalt = [] {
  PiiSalt salt;
  for (std::size_t i = 0; i < salt.size(); ++i) salt[i] = static_cast<std::uint8_t>(i * 13 + 1);
  return salt;
}();

PiiRedactionPolicy everything_on() {
  PiiRedactionPolicy policy;
  policy.redact_names = policy.redact_titles = policy.redact_addresses = true;
  policy.redact_websites = policy.redact_companies = policy.redact_business_secrets = true;
  return policy;
}

PiiRedactionPolicy everything_off() {
  PiiRedactionPolicy policy;
  policy.redact_secrets = policy.redact_emails = policy.redact_phones = false;
  policy.redact_ibans = policy.redact_tax_ids = policy.redact_cards = false;
  return policy;
}

Found kept_spans(std::string_view text, const PiiRedactionPolicy& policy) {
  Found found;
  for (const SpanMatch& span : resolve_pii_spans(text, collect_pii_spans(text, policy))) {
    found.emplace_back(std::string(span.kind),
                       std::string(text.substr(span.start, span.end - span.start)));
  }
  return found;
}

// Realistic Hungarian and English texts with true hits and near misses.
TEST(PiiRedactTest, FindsPersonalDataInRealisticTexts) {
  struct Case {
    std::string text;
    Found expected;
  };
  const std::vector<Case> cases = {
      {"Tisztelt Kovács Úr! Kérem, utalja a 150 000 Ft-ot a HU42 1177 3016 1111 1018 0000 0000 "
       "számlaszámra, és a visszaigazolást küldje a kovacs.janos@pelda.hu címre.",
       {{"IBAN", "HU42 1177 3016 1111 1018 0000 0000"}, {"EMAIL", "kovacs.janos@pelda.hu"}}},
      // The IBAN check digits are not verified: a mistyped number is still redacted.
      {"Hibás számlaszám: HU00 1177 3016 1111 1018 0000 0000",
       {{"IBAN", "HU00 1177 3016 1111 1018 0000 0000"}}},
      {"Név: Szabó Péter\nTelefon: +36 30 123 4567\nCím: 1051 Budapest, Fő utca 12.\n"
       "TAJ: 123-456-789, adószám: 12345678-1-42",
       {{"PERSON", "Szabó Péter"},
        {"PHONE", "+36 30 123 4567"},
        {"ADDRESS", "1051 Budapest, Fő utca 12."},
        {"TAJ", "123-456-789"},
        {"TAX", "12345678-1-42"}}},
      {"Please charge card 4111 1111 1111 1111 and send receipts to jane.doe@example.com. "
       "Our CEO, Dr. Alice Smith, approved.",
       {{"CARD", "4111 1111 1111 1111"},
        {"EMAIL", "jane.doe@example.com"},
        {"TITLE", "CEO"},
        {"TITLE", "Dr."},
        {"PERSON", "Alice Smith"}}},
      // Near misses: a card number failing Luhn, dates that look like phone numbers.
      {"Order 4111 1111 1111 1112 shipped on 2024-06-30.", {}},
      {"A szerződés 2024.06.30-án jár le, a 06/30-as határidő fix.", {}},
      {"A Minta Pelda Kft. honlapja: https://mintapelda.hu, ügyvezető igazgató: Nagy Éva.",
       {{"COMPANY", "A Minta Pelda Kft."},
        {"WEBSITE", "https://mintapelda.hu"},
        {"TITLE", "ügyvezető igazgató"}}},
      {"Ship to: 221B Baker Street 2, London; billing: Contoso Ltd. (VAT DE123456789)",
       {{"ADDRESS", "221B Baker Street 2, London"},
        {"COMPANY", "Contoso Ltd."},
        {"TAX", "DE123456789"}}},
      {"Bizalmas: a 2025-ös árazás 12%-kal emelkedik\nKapcsolattartó: Tóth Anna",
       {{"TRADE_SECRET", "a 2025-ös árazás 12%-kal emelkedik"}, {"PERSON", "Tóth Anna"}}},
      {"deploy with AKIAIOSFODNN7EXAMPLE and ghp_0123456789abcdefghijklmn; mail ops@example.org",
       {{"SECRET", "AKIAIOSFODNN7EXAMPLE"},
        {"SECRET", "ghp_0123456789abcdefghijklmn"},
        {"EMAIL", "ops@example.org"}}},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(kept_spans(text, everything_on()), expected);

    PiiRedactionResult result = redact_text_locally(text, everything_on(), kSalt);
    std::string rehydrated = rehydrate_text_locally(result.redacted_text, result.token_map);
    if (result.secrets_redacted_count == 0) {
      EXPECT_EQ(rehydrated, text);
    } else {
      for (const auto& [kind, original] : expected) {
        if (kind == "SECRET" || kind == "TRADE_SECRET") {
          EXPECT_EQ(rehydrated.find(original), std::string::npos) << original;
        }
      }
    }
    for (const PiiRedactionEntry& entry : result.token_map) {
      EXPECT_EQ(result.redacted_text.find(entry.original), std::string::npos) << entry.original;
    }
  }
}

TEST(PiiRedactTest, BuildsTheResult) {
  const std::string text =
      "Authorization: Bearer abcdefghijklmnopqrst\nírj: a@pelda.hu vagy a@pelda.hu, b@pelda.hu";
  PiiRedactionResult result = redact_text_locally(text, PiiRedactionPolicy{}, kSalt);
  const std::string a = make_entity_token("EMAIL", "a@pelda.hu", kSalt);
  const std::string b = make_entity_token("EMAIL", "b@pelda.hu", kSalt);
  EXPECT_EQ(result.redacted_text,
            "Authorization: [[QV:SECRET:REDACTED]]\nírj: " + a + " vagy " + a + ", " + b);
  EXPECT_EQ(result.token_map, (std::vector<PiiRedactionEntry>{{a, "EMAIL", "a@pelda.hu"},
                                                              {b, "EMAIL", "b@pelda.hu"}}));
  EXPECT_EQ(result.secrets_redacted_count, 1u);
  EXPECT_EQ(result.pii_tokens_count, 3u);
  EXPECT_EQ(result.summary_by_kind,
            (std::map<std::string, std::uint64_t>{{"EMAIL", 3}, {"SECRET", 1}}));
}

TEST(PiiRedactTest, EmptyTextAndPolicyOff) {
  PiiRedactionResult empty = redact_text_locally("", everything_on(), kSalt);
  EXPECT_EQ(empty.redacted_text, "");
  EXPECT_TRUE(empty.token_map.empty());
  EXPECT_EQ(empty.secrets_redacted_count + empty.pii_tokens_count, 0u);
  EXPECT_TRUE(empty.summary_by_kind.empty());

  const std::string text =
      "-----BEGIN PRIVATE KEY-----\nMIIE\n-----END PRIVATE KEY-----\nme@pelda.hu +36 1 234 5678";
  EXPECT_EQ(redact_text_locally(text, everything_off(), kSalt).redacted_text, text);
}

TEST(PiiRedactTest, ResolvesOverlaps) {
  // An e-mail address inside a private-key block: the block starts first and is longer.
  const std::string text = "-----BEGIN PRIVATE KEY-----\nme@pelda.hu\n-----END PRIVATE KEY-----";
  PiiRedactionResult result = redact_text_locally(text, PiiRedactionPolicy{}, kSalt);
  EXPECT_EQ(result.redacted_text, "[[QV:SECRET:REDACTED]]");
  EXPECT_TRUE(result.token_map.empty());

  const std::string ten = "0123456789";
  struct Case {
    std::string name;
    SpanList candidates;
    SpanList expected;
  };
  const SpanMatch email{pii_kind::kEmail, 0, 5, false};
  const SpanMatch phone{pii_kind::kPhone, 0, 5, false};
  const SpanMatch secret{pii_kind::kSecret, 0, 5, true};
  const SpanMatch longer{pii_kind::kCard, 0, 8, false};
  const SpanMatch later{pii_kind::kTax, 3, 10, false};
  const SpanMatch empty_span{pii_kind::kTax, 6, 6, false};
  const std::vector<Case> cases = {
      {"same span: first collected wins", {email, phone}, {email}},
      {"same span: a secret wins", {email, secret}, {secret}},
      {"same start: the longer wins", {email, longer}, {longer}},
      {"overlapping later span dropped", {later, email}, {email}},
      {"empty span dropped", {empty_span}, {}},
  };
  for (const auto& [name, candidates, expected] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(resolve_pii_spans(ten, candidates), expected);
  }
  // Ends inside a character are never cut.
  EXPECT_TRUE(resolve_pii_spans("\u00e1\u00e9", {{pii_kind::kTax, 1, 4, false}}).empty());
}

TEST(PiiRedactTest, TokenLookalikesDoNotHideSecrets) {
  const std::string key = "sk-proj-abcdefghijklmnopqrstuv";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"[[QV: note " + key + " ]]", "[[QV: note [[QV:SECRET:REDACTED]] ]]"},
      {"[[QV:" + key + "]]", "[[QV:[[QV:SECRET:REDACTED]]]]"},
      {"[[QV:PERSON:1A2B3C4D]] " + key, "[[QV:PERSON:1A2B3C4D]] [[QV:SECRET:REDACTED]]"},
      {"[[QV:SECRET:REDACTED]]" + key, "[[QV:SECRET:REDACTED]][[QV:SECRET:REDACTED]]"},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(redact_text_locally(text, PiiRedactionPolicy{}, kSalt).redacted_text, expected);
  }
}

TEST(PiiRedactTest, LowerCaseLengthChangesRedactTheRightBytes) {
  PiiRedactionPolicy policy;
  policy.redact_business_secrets = true;
  policy.custom_secret_terms = {"projectx"};
  const std::string kelvins = "\u212A\u212A\u212A";
  const std::string text = kelvins + " Bizalmas: launch\n\u0130\u0130 ProjectX ok";
  PiiRedactionResult result = redact_text_locally(text, policy, kSalt);
  EXPECT_EQ(result.redacted_text, kelvins +
                                      " Bizalmas: [[QV:TRADE_SECRET:REDACTED]]\n\u0130\u0130 "
                                      "[[QV:TRADE_SECRET:REDACTED]] ok");
  EXPECT_EQ(result.secrets_redacted_count, 2u);
}

}  // namespace
}  // namespace varmello::vault
