#include "vault/privacy/pii_detect.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "vault/privacy/pii_text_internal.h"

namespace varmello::vault {
namespace {

using Found = std::vector<std::pair<std::string, std::string>>;  // kind, text

Found describe(std::string_view text, const SpanList& spans) {
  Found found;
  for (const SpanMatch& span : spans) {
    found.emplace_back(std::string(span.kind),
                       std::string(text.substr(span.start, span.end - span.start)));
  }
  return found;
}

using Detector = std::function<void(std::string_view, SpanList&)>;

struct DetectorCase {
  std::string text;
  Found expected;
};

void run_cases(const Detector& detector, const std::vector<DetectorCase>& cases) {
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    SpanList spans;
    detector(text, spans);
    EXPECT_EQ(describe(text, spans), expected);
  }
}

Detector with_scan(void (*detector)(const PiiScanText&, SpanList&)) {
  return [detector](std::string_view text, SpanList& out) {
    PiiScanText scan(text);
    detector(scan, out);
  };
}

TEST(PiiDetectTest, Emails) {
  run_cases(
      detect_emails,
      {
          {"Írj nekem: kovacs.janos@pelda.hu.", {{"EMAIL", "kovacs.janos@pelda.hu"}}},
          {"mail a+b_c%d@sub.example-corp.com, ok", {{"EMAIL", "a+b_c%d@sub.example-corp.com"}}},
          {"x@a.b", {}},           // domain of three bytes
          {"root@localhost", {}},  // no dot
          {"user@host.c0m", {}},   // digit in the last label
          {"@pelda.hu", {}},       // nothing before the at sign
          {"két cím: a@b.hu és c@d.com", {{"EMAIL", "a@b.hu"}, {"EMAIL", "c@d.com"}}},
      });
}

TEST(PiiDetectTest, Websites) {
  run_cases(detect_websites,
            {
                {"(lásd https://pelda.hu/a?b=1).", {{"WEBSITE", "https://pelda.hu/a?b=1"}}},
                {"http://intranet:8080 belső", {}},
                {"awww.pelda.hu", {}},
                {"Oldal: www.pelda.hu!", {{"WEBSITE", "www.pelda.hu"}}},
                {"<http://a.io>", {{"WEBSITE", "http://a.io"}}},
            });
}

TEST(PiiDetectTest, IbansAndTaxNumbers) {
  auto both = [](std::string_view text, SpanList& out) {
    detect_ibans_and_tax_numbers(text, true, true, out);
  };
  auto tax_only = [](std::string_view text, SpanList& out) {
    detect_ibans_and_tax_numbers(text, false, true, out);
  };
  run_cases(both, {
                      {"IBAN: HU42 1177 3016 1111 1018 0000 0000",
                       {{"IBAN", "HU42 1177 3016 1111 1018 0000 0000"}}},
                      // Check digits are not verified: a mistyped IBAN is still redacted.
                      {"HU99 1177 3016 1111 1018 0000 0000",
                       {{"IBAN", "HU99 1177 3016 1111 1018 0000 0000"}}},
                      {"DE89370400440532013000", {{"IBAN", "DE89370400440532013000"}}},
                      {"adószám HU12345678", {{"TAX", "HU12345678"}}},
                      {"12345678-1-42", {{"TAX", "12345678-1-42"}}},
                      {"TAJ: 123-456-789", {{"TAJ", "123-456-789"}}},
                      {"9123-456-789", {}},
                      {"12345678-1-423", {}},
                      {"xHU12345678", {}},
                  });
  run_cases(tax_only,
            {{"HU42 1177 3016 1111 1018 0000 0000", {}}, {"HU12345678", {{"TAX", "HU12345678"}}}});
}

TEST(PiiDetectTest, Cards) {
  run_cases(detect_cards, {
                              {"kártya: 4111 1111 1111 1111", {{"CARD", "4111 1111 1111 1111"}}},
                              {"4111-1111-1111-1111.", {{"CARD", "4111-1111-1111-1111"}}},
                              {"4111 1111 1111 1112", {}},  // fails Luhn
                              {"4111111111111111X", {}},    // a letter right after
                              {"0000 0000 0000 0000", {}},
                              {"+4111111111111111", {}},
                              {"4111  1111 1111 1111", {}},  // two separators in a row end the run
                          });
}

TEST(PiiDetectTest, Phones) {
  run_cases(detect_phones, {
                               {"Tel.: +36 1 234 5678", {{"PHONE", "+36 1 234 5678"}}},
                               {"hívj: 06 30 123 4567!", {{"PHONE", "06 30 123 4567"}}},
                               {"06-30/123-4567", {{"PHONE", "06-30/123-4567"}}},
                               {"+36 (1) 234 5678", {}},
                               {"0630 123 4567", {}},
                               {"Határidő: 2024-06-30", {}},  // a date, not a phone number
                               {"dátum: 2024.06.30.", {}},
                               {"x+36 1 234 5678", {}},
                               {"+36 1 234", {}},  // too few digits
                           });
}

TEST(PiiDetectTest, Addresses) {
  run_cases(with_scan(detect_addresses),
            {
                {"Cím: 1051 Budapest, Fő utca 12.", {{"ADDRESS", "1051 Budapest, Fő utca 12."}}},
                {"1051 Budapest, Fő utca 12", {{"ADDRESS", "1051 Budapest, Fő utca 12"}}},
                {"Lakik: Kossuth Lajos utca nincs szám", {}},
                {"Office (221B Baker Street 2) open", {{"ADDRESS", "221B Baker Street 2"}}},
                {"első sor\nSzékhely: 6720 Szeged, Kárász utca 5;",
                 {{"ADDRESS", "6720 Szeged, Kárász utca 5"}}},
            });
}

TEST(PiiDetectTest, Companies) {
  run_cases(detect_companies,
            {
                {"Partner Minta Pelda Kft. szerint", {{"COMPANY", "Partner Minta Pelda Kft."}}},
                {"a partner minta kft. szerint", {}},
                {"Minta Kft.x", {}},
                {"szerződő fél: Alfa & Béta Zrt.", {{"COMPANY", "Alfa & Béta Zrt."}}},
                {"Contoso Ltd. and Fabrikam Inc.",
                 {{"COMPANY", "Contoso Ltd."}, {"COMPANY", "Fabrikam Inc."}}},
                {"One Two Three Four Five Six GmbH", {{"COMPANY", "Two Three Four Five Six GmbH"}}},
            });
}

TEST(PiiDetectTest, Titles) {
  run_cases(with_scan(detect_titles),
            {
                {"Dr. Kovács János", {{"TITLE", "Dr."}}},
                {"ügyvezető igazgató",
                 {{"TITLE", "ügyvezető igazgató"}, {"TITLE", "ügyvezető"}, {"TITLE", "igazgató"}}},
                {"our CEO said", {{"TITLE", "CEO"}}},
                {"CEOs", {}},
            });
}

TEST(PiiDetectTest, Names) {
  run_cases(detect_names,
            {
                {"Dr. Kovács János", {{"PERSON", "Kovács János"}}},
                // Found after the title prefix and again after the label.
                {"Név: Dr. Nagy Éva Mária Anna",
                 {{"PERSON", "Nagy Éva Mária"}, {"PERSON", "Nagy Éva Mária"}}},
                {"Név: NAGY Éva", {}},
                {"Név: Éva", {}},
                {"Aláíró:\tSzabó Péter, ügyvezető", {{"PERSON", "Szabó Péter"}}},
                {"Contact: John Smith | Sales", {{"PERSON", "John Smith"}}},
                // Markdown around a label and its value stays outside the name.
                {"**Név:** Kovács János", {{"PERSON", "Kovács János"}}},
                {"| Kapcsolattartó: | Nagy Éva | Budapest |", {{"PERSON", "Nagy Éva"}}},
                {"- Aláíró: _Szabó Péter_, CEO", {{"PERSON", "Szabó Péter"}}},
                {"**Dr. Kiss Anna**", {{"PERSON", "Kiss Anna"}}},
                {"Név: Tóth Ildikó\r\nCím", {{"PERSON", "Tóth Ildikó"}}},
                {"Név: ** **", {}},
            });
}

TEST(PiiDetectTest, CapitalizedNameTokens) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"Kovács", true}, {"Éva", true},     {"(Anna),", true}, {"NAGY", false},
      {"É", false},     {"kovács", false}, {"\"\"", false},   {"Ödön", true},
  };
  for (const auto& [word, expected] : cases) {
    SCOPED_TRACE(word);
    EXPECT_EQ(is_capitalized_name_token(word), expected);
  }
}

TEST(PiiDetectTest, SecretTokens) {
  run_cases(
      detect_private_key_blocks,
      {
          {"a\n-----BEGIN RSA PUBLIC KEY-----\nMIIB\n-----END RSA PUBLIC KEY-----\nb",
           {{"SECRET", "-----BEGIN RSA PUBLIC KEY-----\nMIIB\n-----END RSA PUBLIC KEY-----"}}},
          {"-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----", {}},
          {"-----BEGIN PRIVATE KEY-----\nMIIB never ends", {}},
      });
  run_cases(detect_secret_tokens,
            {
                {"Authorization: Bearer abcdefghij0123456789",
                 {{"SECRET", "Bearer abcdefghij0123456789"}}},
                {"Bearer abcdefghij01234", {}},  // 15 characters
                {"BEARER abcdefghij0123456789", {}},
                {"key AKIAIOSFODNN7EXAMPLE here", {{"SECRET", "AKIAIOSFODNN7EXAMPLE"}}},
                {"AKIAIOSFODNN7EXAMPLe", {}},
                {"AKIAIOSFODNN7EXAMPLE1", {}},
                {"xsk-abcdefghijklmnopqrstu", {}},
                {"-sk-abcdefghijklmnopqrstu", {{"SECRET", "sk-abcdefghijklmnopqrstu"}}},
                {"ghp_0123456789abcdefghij", {{"SECRET", "ghp_0123456789abcdefghij"}}},
                {"eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0In0.c2lnbmF0dXJlMTIz",
                 {{"SECRET", "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0In0.c2lnbmF0dXJlMTIz"}}},
                {"eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0In0", {}},
                {"[[QV:PERSON:1A2B3C4D]]sk-abcdefghijklmnopqrstu",
                 {{"SECRET", "sk-abcdefghijklmnopqrstu"}}},
            });
}

TEST(PiiDetectTest, TradeSecrets) {
  run_cases(with_scan(detect_labelled_secret_lines),
            {
                {"Bizalmas:   launch in May  ", {{"TRADE_SECRET", "launch in May"}}},
                {"Bizalmas:", {}},
                {"Confidential: a, bizalmas: b\r\nnext", {{"TRADE_SECRET", "b"}}},
                {"ÁRRÉS: 35%", {{"TRADE_SECRET", "35%"}}},
            });
  auto terms = [](std::string_view text, SpanList& out) {
    PiiScanText scan(text);
    const std::vector<std::string> list = {"  ProjectX ", "ab"};
    detect_custom_secret_terms(scan, list, out);
  };
  run_cases(terms, {
                       {"ProjectX, projectx és PROJECTX",
                        {{"TRADE_SECRET", "ProjectX"},
                         {"TRADE_SECRET", "projectx"},
                         {"TRADE_SECRET", "PROJECTX"}}},
                       {"ab ab ab", {}},
                   });
}

// Characters whose lower case is longer or shorter than they are must not move the spans
// found in the lower-cased copy.
TEST(PiiDetectTest, LowerCaseLengthChangesKeepPositions) {
  const std::string kelvin = "\u212A";    // 3 bytes, lower case "k": 1 byte
  const std::string dotted_i = "\u0130";  // 2 bytes, lower case "i" + U+0307: 3 bytes
  const std::string sharp_s = "\u1E9E";   // 3 bytes, lower case "ß": 2 bytes
  run_cases(
      with_scan(detect_labelled_secret_lines),
      {
          {kelvin + kelvin + kelvin + " Bizalmas: the launch plan",
           {{"TRADE_SECRET", "the launch plan"}}},
          {dotted_i + dotted_i + " confidential: margin 40%", {{"TRADE_SECRET", "margin 40%"}}},
      });
  auto terms = [](std::string_view text, SpanList& out) {
    PiiScanText scan(text);
    const std::vector<std::string> list = {"projectx"};
    detect_custom_secret_terms(scan, list, out);
  };
  run_cases(terms, {
                       {sharp_s + sharp_s + " a PROJECTX b", {{"TRADE_SECRET", "PROJECTX"}}},
                       {dotted_i + " PROJECTX", {{"TRADE_SECRET", "PROJECTX"}}},
                   });
  run_cases(with_scan(detect_titles), {{kelvin + " and the CEO", {{"TITLE", "CEO"}}}});
  run_cases(with_scan(detect_addresses), {{dotted_i + dotted_i + ": 1051 Budapest, Fő utca 12",
                                           {{"ADDRESS", "1051 Budapest, Fő utca 12"}}}});
}

TEST(PiiTextTest, LoweredTextMapsBack) {
  const std::string text = "A\u0130B\u212AC";
  pii::LoweredText lowered(text);
  EXPECT_EQ(lowered.text(), "ai\u0307bkc");
  EXPECT_EQ(lowered.original_position(0), 0u);
  EXPECT_EQ(lowered.original_position(1), 1u);            // start of the lower case of U+0130
  EXPECT_EQ(lowered.original_position(2), std::nullopt);  // inside it
  EXPECT_EQ(lowered.original_position(4), 3u);            // "b"
  EXPECT_EQ(lowered.original_position(5), 4u);            // "k", from the Kelvin sign
  EXPECT_EQ(lowered.original_position(6), 7u);
  EXPECT_EQ(lowered.original_position(7), 8u);  // the end
  EXPECT_EQ(lowered.lowered_position(7), 6u);
}

}  // namespace
}  // namespace varmello::vault
