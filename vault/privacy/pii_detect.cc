#include "vault/privacy/pii_detect.h"

#include <algorithm>
#include <array>

#include "base/text.h"
#include "vault/privacy/pii_text_internal.h"

namespace varmello::vault {
namespace {

using pii::character_at;
using pii::character_before;
using pii::has_left_boundary;
using pii::has_right_boundary;
using pii::is_alphanumeric;
using pii::is_ascii_digit;
using pii::is_ascii_letter;
using pii::is_ascii_upper;
using pii::is_character_boundary;
using pii::is_white_space;

constexpr std::size_t npos = std::string_view::npos;

bool one_of(char c, std::string_view set) { return set.find(c) != npos; }

bool starts_with_at(std::string_view text, std::size_t position, std::string_view prefix) {
  return position <= text.size() && text.substr(position).starts_with(prefix);
}

// Earliest occurrences of a fixed list of needles at or after a moving search position, each
// needle searched again only once the position has passed its last hit.
class NeedleSearch {
 public:
  NeedleSearch(std::string_view text, std::span<const std::string_view> needles)
      : text_(text), needles_(needles), next_(needles.size(), kUnknown) {}

  // The index of the needle that occurs first at or after `from` (the one listed first on a
  // tie) and its position; nothing when none occurs.
  std::optional<std::pair<std::size_t, std::size_t>> earliest(std::size_t from) {
    std::size_t best = npos, best_index = 0;
    for (std::size_t k = 0; k < needles_.size(); ++k) {
      if (next_[k] == kUnknown || (next_[k] != npos && next_[k] < from)) {
        next_[k] = text_.find(needles_[k], from);
      }
      if (next_[k] < best) best = next_[k], best_index = k;
    }
    if (best == npos) return std::nullopt;
    return std::make_pair(best_index, best);
  }

 private:
  static constexpr std::size_t kUnknown = npos - 1;
  std::string_view text_;
  std::span<const std::string_view> needles_;
  std::vector<std::size_t> next_;
};

// --- secrets ---

struct KeyForm {
  std::string_view prefix;
  std::size_t minimum_length;  // of the whole token, prefix included
  bool aws_access_key_id = false;
};

// Vendors' published prefixes, most specific first.
constexpr std::array<KeyForm, 12> kKeyForms = {{
    {"github_pat_", 24},  // GitHub fine-grained personal access token
    {"sk-proj-", 20},     // OpenAI project key
    {"sk-ant-", 20},      // Anthropic
    {"sk_live_", 18},     // Stripe live secret key
    {"sk_test_", 18},     // Stripe test secret key
    {"sk-", 20},          // OpenAI, generic form
    {"ghp_", 20},         // GitHub classic personal access token
    {"gho_", 20},         // GitHub OAuth access token
    {"xoxb-", 20},        // Slack bot token
    {"xoxp-", 20},        // Slack user token
    {"AIza", 30},         // Google API key
    {"AKIA", 20, true},   // AWS access key id: exactly 16 of A-Z 0-9 after the prefix
}};

bool is_key_byte(char c) { return pii::is_ascii_word_byte(c) || c == '-'; }
bool is_jwt_byte(char c) { return is_key_byte(c) || c == '.'; }
bool is_bearer_byte(char c) { return pii::is_ascii_word_byte(c) || one_of(c, "+-./="); }

std::size_t run_end(std::string_view text, std::size_t from, bool (*accept)(char)) {
  while (from < text.size() && accept(text[from])) ++from;
  return from;
}

// The end of a known key form's token at `i`, or 0.
std::size_t key_form_end(std::string_view text, std::size_t i) {
  for (const KeyForm& form : kKeyForms) {
    if (!starts_with_at(text, i, form.prefix)) continue;
    std::size_t body = i + form.prefix.size();
    std::size_t end = run_end(text, body, is_key_byte);
    if (form.aws_access_key_id) {
      bool upper_alphanumeric = std::all_of(text.begin() + body, text.begin() + end, [](char c) {
        return is_ascii_upper(c) || is_ascii_digit(c);
      });
      if (end - body == 16 && upper_alphanumeric) return end;
    } else if (end - i >= form.minimum_length) {
      return end;
    }
  }
  return 0;
}

std::size_t json_web_token_end(std::string_view text, std::size_t i) {
  if (!starts_with_at(text, i, "eyJ")) return 0;
  std::size_t end = run_end(text, i, is_jwt_byte);
  std::string_view run = text.substr(i, end - i);
  std::size_t first_dot = run.find('.');
  if (first_dot == npos) return 0;
  std::size_t second_dot = run.find('.', first_dot + 1);
  if (second_dot == npos || run.find('.', second_dot + 1) != npos) return 0;
  std::string_view header = run.substr(0, first_dot);
  std::string_view payload = run.substr(first_dot + 1, second_dot - first_dot - 1);
  std::string_view signature = run.substr(second_dot + 1);
  bool taken = header.size() >= 10 && payload.size() >= 10 && payload.starts_with("eyJ") &&
               signature.size() >= 8;
  return taken ? end : 0;
}

std::size_t bearer_end(std::string_view text, std::size_t i) {
  if (!starts_with_at(text, i, "Bearer ") && !starts_with_at(text, i, "bearer ")) return 0;
  std::size_t end = run_end(text, i + 7, is_bearer_byte);
  return end - (i + 7) >= 16 ? end : 0;
}

constexpr std::array<std::string_view, 8> kTradeSecretLabels = {
    "üzleti titok:",    "bizalmas:", "trade secret:",  "confidential:",
    "belső stratégia:", "árrés:",    "beszerzési ár:", "pricing secret:"};

// --- personal data: word lists ---

constexpr std::array<std::string_view, 16> kStreetWords = {
    "utca",  "útja",   "út",   "tér",    "köz",    "körút", "krt.", "sétány",
    "fasor", "Straße", "Str.", "Street", "Avenue", "Ave.",  "Road", "Rd."};
constexpr std::array<std::string_view, 16> kCompanySuffixes = {
    "Nyrt.",  "ZRt.",   "Zrt.", "Kft.", "Kkt.", "Bt.", "GmbH", "S.r.o.",
    "S.R.L.", "d.o.o.", "A.Ş.", "Ltd.", "Ltd",  "LLC", "Inc.", "AG"};
constexpr std::array<std::string_view, 4> kTitlePrefixes = {"Dr.", "Prof.", "PhD", "Ing."};
constexpr std::array<std::string_view, 14> kJobTitles = {"ügyvezető igazgató",
                                                         "vezérigazgató",
                                                         "pénzügyi igazgató",
                                                         "műszaki igazgató",
                                                         "cégvezető",
                                                         "ügyvezető",
                                                         "igazgató",
                                                         "alapító",
                                                         "Managing Director",
                                                         "General Counsel",
                                                         "CEO",
                                                         "CTO",
                                                         "CFO",
                                                         "COO"};
constexpr std::array<std::string_view, 11> kNameLabels = {
    "Név:",        "Ügyfél:", "Kapcsolattartó:", "Aláíró:",    "Megbízott:",     "Képviselő:",
    "Tulajdonos:", "Name:",   "Contact:",        "Signed by:", "Representative:"};
constexpr std::array<std::string_view, 27> kVatPrefixes = {
    "AT", "BE", "BG", "CY", "CZ", "DE", "DK", "EE", "EL", "ES", "FI", "FR", "HR", "HU",
    "IE", "IT", "LT", "LU", "LV", "MT", "NL", "PL", "PT", "RO", "SE", "SI", "SK"};

// Lower-cased forms of the lists matched without regard to case, made once.
const std::vector<std::string>& lowered_street_needles() {
  static const auto needles = [] {
    std::vector<std::string> out;
    for (std::string_view word : kStreetWords) out.push_back(" " + pii::lowercase(word));
    return out;
  }();
  return needles;
}

const std::vector<std::string>& lowered_titles() {
  static const auto titles = [] {
    std::vector<std::string> out;
    for (std::string_view title : kTitlePrefixes) out.push_back(pii::lowercase(title));
    for (std::string_view title : kJobTitles) out.push_back(pii::lowercase(title));
    return out;
  }();
  return titles;
}

bool is_upper_alphanumeric(char c) { return is_ascii_upper(c) || is_ascii_digit(c); }

bool matches_digit_pattern(std::string_view text, std::size_t i, std::string_view pattern) {
  if (i + pattern.size() > text.size()) return false;
  for (std::size_t k = 0; k < pattern.size(); ++k) {
    char c = text[i + k];
    if (pattern[k] == 'd' ? !is_ascii_digit(c) : c != pattern[k]) return false;
  }
  return true;
}

bool passes_luhn(const std::vector<int>& digits) {
  int sum = 0;
  bool double_it = false;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    int value = *it;
    if (double_it) {
      value *= 2;
      if (value > 9) value -= 9;
    }
    sum += value;
    double_it = !double_it;
  }
  return sum % 10 == 0;
}

// Trailing Unicode white space and the given ASCII bytes removed from [start, end).
std::size_t trim_end(std::string_view text, std::size_t start, std::size_t end,
                     std::string_view also) {
  while (end > start) {
    if (one_of(text[end - 1], also)) {
      --end;
      continue;
    }
    pii::DecodedCharacter last = character_before(text, end);
    if (last.length == 0 || !is_white_space(last.code_point)) break;
    end -= last.length;
  }
  return end;
}

std::size_t skip_white_space(std::string_view text, std::size_t from, std::size_t limit) {
  while (from < limit) {
    pii::DecodedCharacter c = character_at(text, from);
    if (!is_white_space(c.code_point)) break;
    from += c.length;
  }
  return from;
}

bool is_word_character(char32_t c) {
  return is_alphanumeric(c) || c == '&' || c == '-' || c == '.';
}

// The next company-name word before `position` on its line, as [start, end), or nothing.
std::optional<std::pair<std::size_t, std::size_t>> word_before(std::string_view text,
                                                               std::size_t position) {
  while (position > 0) {
    pii::DecodedCharacter c = character_before(text, position);
    if (c.code_point == '\n') return std::nullopt;
    if (is_word_character(c.code_point)) break;
    position -= c.length;
  }
  if (position == 0) return std::nullopt;
  std::size_t end = position;
  while (position > 0) {
    pii::DecodedCharacter c = character_before(text, position);
    if (!is_word_character(c.code_point)) break;
    position -= c.length;
  }
  return std::make_pair(position, end);
}

bool qualifies_as_company_word(std::string_view word) {
  if (word == "&") return true;
  if (is_ascii_digit(word.front())) return true;
  return pii::is_uppercase(character_at(word, 0).code_point);
}

// The 2 or 3 name words at the start of [from, line_end), as a PERSON span.
// Markdown emphasis and table cell bars, as the anonymisation run's own Markdown puts them
// around a label and its value ("**Név:** Kovács Anna", "| Név: | Kovács Anna |"): they belong to
// neither, so they are passed over before the name and kept outside it.
constexpr std::string_view kNameMarkup = "*_|";

void take_name(std::string_view text, std::size_t from, std::size_t line_end, bool after_label,
               SpanList& out) {
  while (from < line_end && (one_of(text[from], kNameMarkup) || one_of(text[from], " \t"))) ++from;
  int taken = 0;
  std::size_t first_start = 0, last_end = 0;
  std::size_t word_start = from;
  while (word_start <= line_end) {
    std::size_t word_end = text.find(' ', word_start);
    if (word_end == npos || word_end > line_end) word_end = line_end;
    std::size_t kept_start = word_start;
    while (kept_start < word_end && one_of(text[kept_start], kNameMarkup)) ++kept_start;
    std::size_t kept_end = word_end;
    while (kept_end > kept_start &&
           (one_of(text[kept_end - 1], ",:;|\r") || one_of(text[kept_end - 1], kNameMarkup))) {
      --kept_end;
    }
    std::string_view raw = text.substr(kept_start, kept_end - kept_start);
    bool passed_over = after_label && taken == 0 &&
                       (raw == "Dr." || raw == "Prof." || raw == "PhD" || raw == "Ing.");
    if (!passed_over) {
      if (!is_capitalized_name_token(raw)) break;
      if (taken == 3) break;
      if (taken == 0) first_start = kept_start;
      last_end = kept_end;
      ++taken;
    }
    if (word_end >= line_end) break;
    word_start = word_end + 1;
  }
  if (taken >= 2) out.push_back({pii_kind::kPerson, first_start, last_end, false});
}

std::size_t line_end_from(std::string_view text, std::size_t position) {
  std::size_t end = text.find('\n', position);
  return end == npos ? text.size() : end;
}

}  // namespace

PiiScanText::PiiScanText(std::string_view text) : text_(text) {}
PiiScanText::~PiiScanText() = default;

const pii::LoweredText& PiiScanText::lowered() const {
  if (!lowered_) lowered_ = std::make_unique<pii::LoweredText>(text_);
  return *lowered_;
}

void detect_private_key_blocks(std::string_view text, SpanList& out) {
  constexpr std::string_view kBegin = "-----BEGIN ";
  constexpr std::string_view kEnd = "-----END ";
  std::size_t position = 0;
  std::size_t begin;
  while ((begin = text.find(kBegin, position)) != npos) {
    position = begin + kBegin.size();
    std::size_t header_close = text.find("-----", begin + 5);
    if (header_close == npos) continue;
    std::string_view header = text.substr(begin, header_close + 5 - begin);
    bool names_a_key = header.find("PRIVATE KEY") != npos || header.find("RSA ") != npos ||
                       header.find("EC ") != npos;
    if (!names_a_key) continue;
    std::size_t end_marker = text.find(kEnd, begin);
    if (end_marker == npos) continue;
    std::size_t end_close = text.find("-----", end_marker + kEnd.size());
    if (end_close == npos) continue;
    out.push_back({pii_kind::kSecret, begin, end_close + 5, true});
    position = end_close + 5;
  }
}

void detect_secret_tokens(std::string_view text, SpanList& out) {
  // The first bytes of every form the scan recognises; other positions are passed at once.
  static constexpr auto kStarts = [] {
    std::array<bool, 256> starts{};
    for (const KeyForm& form : kKeyForms) starts[static_cast<unsigned char>(form.prefix[0])] = true;
    for (char c : std::string_view("eBb[")) starts[static_cast<unsigned char>(c)] = true;
    return starts;
  }();
  std::size_t i = 0;
  while (i < text.size()) {
    if (!kStarts[static_cast<unsigned char>(text[i])]) {
      ++i;
      continue;
    }
    if (text[i] == '[') {
      std::size_t token = engine_token_length_at(text, i);
      if (token > 0) {
        i += token;
        continue;
      }
    }
    if (has_left_boundary(text, i)) {
      std::size_t end = key_form_end(text, i);
      if (end == 0) end = json_web_token_end(text, i);
      if (end == 0) end = bearer_end(text, i);
      if (end > 0) {
        out.push_back({pii_kind::kSecret, i, end, true});
        i = end;
        continue;
      }
    }
    ++i;
  }
}

void detect_custom_secret_terms(const PiiScanText& scan, std::span<const std::string> terms,
                                SpanList& out) {
  if (terms.empty()) return;
  std::string_view text = scan.text();
  const pii::LoweredText& lowered = scan.lowered();
  for (const std::string& term : terms) {
    std::string_view trimmed = base::trim_white_space(term);
    if (trimmed.size() < 3) continue;
    std::string needle = pii::lowercase(trimmed);
    std::size_t from = 0, found;
    while ((found = lowered.text().find(needle, from)) != npos) {
      from = found + needle.size();
      auto range = lowered.original_range(found, found + needle.size());
      if (!range || !is_character_boundary(text, range->first) ||
          !is_character_boundary(text, range->second)) {
        continue;
      }
      out.push_back({pii_kind::kTradeSecret, range->first, range->second, true});
    }
  }
}

void detect_labelled_secret_lines(const PiiScanText& scan, SpanList& out) {
  std::string_view text = scan.text();
  const pii::LoweredText& lowered = scan.lowered();
  std::string_view lowered_text = lowered.text();
  for (auto [line_start, line_end] : pii::line_ranges(lowered_text)) {
    std::string_view line = lowered_text.substr(line_start, line_end - line_start);
    for (std::string_view label : kTradeSecretLabels) {
      std::size_t found = line.find(label);
      if (found == npos) continue;
      auto value_start = lowered.original_position(line_start + found + label.size());
      auto original_line_end = lowered.original_position(line_end);
      if (value_start && original_line_end) {
        std::size_t start = skip_white_space(text, *value_start, *original_line_end);
        std::size_t end = trim_end(text, start, *original_line_end, "");
        if (end > start && is_character_boundary(text, start) && is_character_boundary(text, end)) {
          out.push_back({pii_kind::kTradeSecret, start, end, true});
        }
      }
      break;  // at most one span per line: the first label of the list that occurs
    }
  }
}

void detect_emails(std::string_view text, SpanList& out) {
  auto local_byte = [](char c) {
    return is_ascii_letter(c) || is_ascii_digit(c) || one_of(c, "%+-._");
  };
  auto domain_byte = [](char c) {
    return is_ascii_letter(c) || is_ascii_digit(c) || c == '-' || c == '.';
  };
  std::size_t i = 1;
  while (i < text.size()) {
    if (text[i] != '@') {
      ++i;
      continue;
    }
    std::size_t local_start = i;
    while (local_start > 0 && local_byte(text[local_start - 1])) --local_start;
    std::size_t domain_end = i + 1;
    while (domain_end < text.size() && domain_byte(text[domain_end])) ++domain_end;
    while (domain_end > i + 1 && text[domain_end - 1] == '.') --domain_end;
    std::string_view domain = text.substr(i + 1, domain_end - i - 1);
    std::size_t last_dot = domain.rfind('.');
    bool accepted = local_start < i && last_dot != npos && domain.size() >= 4;
    if (accepted) {
      std::string_view last_label = domain.substr(last_dot + 1);
      accepted = last_label.size() >= 2 &&
                 std::all_of(last_label.begin(), last_label.end(), is_ascii_letter);
    }
    if (accepted) {
      out.push_back({pii_kind::kEmail, local_start, domain_end, false});
      i = domain_end;
    } else {
      ++i;
    }
  }
}

void detect_websites(std::string_view text, SpanList& out) {
  static constexpr std::array<std::string_view, 3> kPrefixes = {"https://", "http://", "www."};
  NeedleSearch search(text, kPrefixes);
  std::size_t position = 0;
  while (position < text.size()) {
    auto hit = search.earliest(position);
    if (!hit) return;
    std::size_t start = hit->second;
    std::size_t prefix_end = start + kPrefixes[hit->first].size();
    position = prefix_end;
    pii::DecodedCharacter before = character_before(text, start);
    if (before.length > 0 && (is_alphanumeric(before.code_point) || before.code_point == '_')) {
      continue;
    }
    std::size_t end = prefix_end;
    while (end < text.size()) {
      pii::DecodedCharacter c = character_at(text, end);
      if (is_white_space(c.code_point) ||
          (c.code_point < 0x80 && one_of(static_cast<char>(c.code_point), "\"'()<>[]{}"))) {
        break;
      }
      end += c.length;
    }
    while (end > prefix_end && one_of(text[end - 1], ".,;:!?")) --end;
    if (end == prefix_end) continue;
    if (text.substr(start, end - start).find('.') != npos) {
      out.push_back({pii_kind::kWebsite, start, end, false});
      position = end;
    }
  }
}

void detect_ibans_and_tax_numbers(std::string_view text, bool ibans, bool tax_ids, SpanList& out) {
  if ((!ibans && !tax_ids) || text.size() < 5) return;
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i + 5 <= n) {
    std::size_t span_end = 0;
    if (is_ascii_upper(text[i]) && is_ascii_upper(text[i + 1]) && is_ascii_digit(text[i + 2]) &&
        is_ascii_digit(text[i + 3]) && has_left_boundary(text, i)) {
      if (ibans) {
        std::size_t count = 4, j = i + 4;
        while (j < n) {
          if (is_upper_alphanumeric(text[j])) {
            ++count;
            ++j;
          } else if (text[j] == ' ' && j + 1 < n && is_upper_alphanumeric(text[j + 1])) {
            ++j;
          } else {
            break;
          }
        }
        if (count >= 15 && count <= 34 && has_right_boundary(text, j)) {
          out.push_back({pii_kind::kIban, i, j, false});
          span_end = j;
        }
      }
      bool vat_prefix = std::find(kVatPrefixes.begin(), kVatPrefixes.end(), text.substr(i, 2)) !=
                        kVatPrefixes.end();
      if (span_end == 0 && tax_ids && vat_prefix) {
        std::size_t j = i + 2, digits = 0;
        while (j < n && is_upper_alphanumeric(text[j])) digits += is_ascii_digit(text[j++]);
        std::size_t length = j - (i + 2);
        if (length >= 8 && length <= 12 && digits >= 6 && has_right_boundary(text, j)) {
          out.push_back({pii_kind::kTax, i, j, false});
          span_end = j;
        }
      }
    } else if (tax_ids && is_ascii_digit(text[i]) && has_left_boundary(text, i)) {
      if (matches_digit_pattern(text, i, "dddddddd-d-dd") && has_right_boundary(text, i + 13)) {
        out.push_back({pii_kind::kTax, i, i + 13, false});
        span_end = i + 13;
      } else if (matches_digit_pattern(text, i, "ddd-ddd-ddd") &&
                 has_right_boundary(text, i + 11)) {
        out.push_back({pii_kind::kTaj, i, i + 11, false});
        span_end = i + 11;
      }
    }
    i = span_end > 0 ? span_end : i + 1;
  }
}

void detect_cards(std::string_view text, SpanList& out) {
  const std::size_t n = text.size();
  std::vector<int> digits;
  std::size_t i = 0;
  while (i < n) {
    bool candidate = is_ascii_digit(text[i]) &&
                     !(i > 0 && (is_ascii_digit(text[i - 1]) || one_of(text[i - 1], "+.")));
    if (!candidate) {
      ++i;
      continue;
    }
    digits.clear();
    std::size_t j = i, last_digit_end = i;
    while (j < n) {
      if (is_ascii_digit(text[j])) {
        digits.push_back(text[j] - '0');
        last_digit_end = ++j;
      } else if ((text[j] == ' ' || text[j] == '-') && j + 1 < n && is_ascii_digit(text[j + 1])) {
        ++j;
      } else {
        break;
      }
    }
    bool stopped_at_letter = j < n && is_ascii_letter(text[j]);
    bool all_zero = std::all_of(digits.begin(), digits.end(), [](int d) { return d == 0; });
    if (!stopped_at_letter && digits.size() >= 13 && digits.size() <= 19 && !all_zero &&
        passes_luhn(digits)) {
      out.push_back({pii_kind::kCard, i, last_digit_end, false});
      i = last_digit_end;
    } else {
      ++i;
    }
  }
}

void detect_phones(std::string_view text, SpanList& out) {
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    char before = i > 0 ? text[i - 1] : ' ';
    bool letter_or_digit_before = i > 0 && (is_ascii_letter(before) || is_ascii_digit(before));
    std::size_t count = 0, scan = 0;
    bool start = false;
    if (text[i] == '+' && i + 1 < n && is_ascii_digit(text[i + 1]) && !letter_or_digit_before) {
      start = true;
      scan = i + 1;
    } else if (i + 4 <= n && text[i] == '0' && text[i + 1] == '6' && one_of(text[i + 2], " -/") &&
               is_ascii_digit(text[i + 3]) && !letter_or_digit_before &&
               !(i > 0 && before == '_')) {
      start = true;
      count = 2;
      scan = i + 2;
    }
    if (!start) {
      ++i;
      continue;
    }
    std::size_t j = scan;
    while (j < n) {
      if (is_ascii_digit(text[j])) {
        ++count;
        ++j;
      } else if (one_of(text[j], " ()-/") && j + 1 < n &&
                 (is_ascii_digit(text[j + 1]) || text[j + 1] == ' ')) {
        ++j;
      } else {
        break;
      }
    }
    while (j > scan && one_of(text[j - 1], " (-/")) --j;
    if (count >= 8 && count <= 15) {
      out.push_back({pii_kind::kPhone, i, j, false});
      i = j;
    } else {
      ++i;
    }
  }
}

void detect_addresses(const PiiScanText& scan, SpanList& out) {
  std::string_view text = scan.text();
  const pii::LoweredText& lowered = scan.lowered();
  std::string_view lowered_text = lowered.text();
  for (auto [lowered_line_start, lowered_line_end] : pii::line_ranges(lowered_text)) {
    std::string_view line =
        lowered_text.substr(lowered_line_start, lowered_line_end - lowered_line_start);
    auto line_start = lowered.original_position(lowered_line_start);
    auto line_end = lowered.original_position(lowered_line_end);
    if (!line_start || !line_end) continue;
    for (const std::string& needle : lowered_street_needles()) {
      std::size_t found = line.find(needle);
      if (found == npos) continue;
      auto occurrence = lowered.original_range(lowered_line_start + found,
                                               lowered_line_start + found + needle.size());
      if (!occurrence) continue;
      auto [occurrence_start, occurrence_end] = *occurrence;
      std::string_view after = text.substr(occurrence_end, *line_end - occurrence_end);
      if (std::none_of(after.begin(), after.end(), is_ascii_digit)) continue;

      std::size_t start = *line_start;
      bool delimited = false;
      for (std::size_t back = occurrence_start; back > *line_start; --back) {
        if (one_of(text[back - 1], "(:;|")) {
          start = back;
          delimited = true;
          break;
        }
      }
      start = skip_white_space(text, start, occurrence_start);
      if (!delimited && start == *line_start) {
        // A line that begins with the address may begin with its postal code.
        std::size_t at = *line_start;
        while (at < occurrence_start) {
          if (!is_ascii_digit(text[at])) {
            ++at;
            continue;
          }
          std::size_t run = at;
          while (run < occurrence_start && is_ascii_digit(text[run])) ++run;
          bool after_separator =
              at == *line_start || !is_alphanumeric(character_before(text, at).code_point);
          if (run - at >= 4 && run - at <= 5 && run < text.size() && text[run] == ' ' &&
              after_separator) {
            start = at;
            break;
          }
          at = run;
        }
      }
      std::size_t end = occurrence_end;
      while (end < *line_end && !one_of(text[end], "\r);|")) ++end;
      end = trim_end(text, start, end, ",");
      if (end > start + 6) {
        out.push_back({pii_kind::kAddress, start, end, false});
        break;
      }
    }
  }
}

void detect_companies(std::string_view text, SpanList& out) {
  NeedleSearch search(text, kCompanySuffixes);
  std::size_t position = 0;
  while (position < text.size()) {
    auto hit = search.earliest(position);
    if (!hit) return;
    std::size_t start = hit->second;
    std::size_t end = start + kCompanySuffixes[hit->first].size();
    position = end;
    if (start == 0 || (text[start - 1] != ' ' && text[start - 1] != '\t')) continue;
    if (end < text.size() && is_alphanumeric(character_at(text, end).code_point)) continue;
    std::optional<std::size_t> name_start;
    std::size_t cursor = start;
    for (int words = 0; words < 5; ++words) {
      auto word = word_before(text, cursor);
      if (!word) break;
      if (!qualifies_as_company_word(text.substr(word->first, word->second - word->first))) break;
      name_start = word->first;
      cursor = word->first;
    }
    if (name_start) out.push_back({pii_kind::kCompany, *name_start, end, false});
  }
}

void detect_titles(const PiiScanText& scan, SpanList& out) {
  std::string_view text = scan.text();
  const pii::LoweredText& lowered = scan.lowered();
  for (const std::string& title : lowered_titles()) {
    std::size_t from = 0, found;
    while ((found = lowered.text().find(title, from)) != npos) {
      from = found + title.size();
      auto range = lowered.original_range(found, found + title.size());
      if (!range) continue;
      auto [start, end] = *range;
      if (!is_character_boundary(text, start) || !is_character_boundary(text, end)) continue;
      pii::DecodedCharacter before = character_before(text, start);
      pii::DecodedCharacter after = character_at(text, end);
      if (before.length > 0 && is_alphanumeric(before.code_point)) continue;
      if (after.length > 0 && is_alphanumeric(after.code_point)) continue;
      out.push_back({pii_kind::kTitle, start, end, false});
    }
  }
}

void detect_names(std::string_view text, SpanList& out) {
  for (std::string_view prefix : kTitlePrefixes) {
    std::size_t from = 0, found;
    while ((found = text.find(prefix, from)) != npos) {
      from = found + prefix.size();
      std::size_t at = found + prefix.size();
      if (at >= text.size() || text[at] != ' ') continue;
      while (at < text.size() && text[at] == ' ') ++at;
      take_name(text, at, line_end_from(text, at), false, out);
    }
  }
  for (std::string_view label : kNameLabels) {
    std::size_t from = 0, found;
    while ((found = text.find(label, from)) != npos) {
      from = found + label.size();
      std::size_t at = found + label.size();
      while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
      take_name(text, at, line_end_from(text, at), true, out);
    }
  }
}

bool is_capitalized_name_token(std::string_view word) {
  constexpr std::string_view kStripped = "\"(),:;";
  while (!word.empty() && one_of(word.front(), kStripped)) word.remove_prefix(1);
  while (!word.empty() && one_of(word.back(), kStripped)) word.remove_suffix(1);
  if (word.size() < 2) return false;
  pii::DecodedCharacter first = character_at(word, 0);
  if (!pii::is_uppercase(first.code_point)) return false;
  for (std::size_t at = first.length; at < word.size();) {
    pii::DecodedCharacter c = character_at(word, at);
    if (pii::is_lowercase(c.code_point)) return true;
    at += c.length;
  }
  return false;
}

}  // namespace varmello::vault
