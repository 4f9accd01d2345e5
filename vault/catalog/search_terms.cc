#include "vault/catalog/search_terms_internal.h"

#include "base/text.h"

namespace varmello::vault::internal {
namespace {

// The byte length of the UTF-8 character that begins at `text[at]` (continuation bytes
// included).
std::size_t character_length(std::string_view text, std::size_t at) {
  std::size_t end = at + 1;
  while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  return end - at;
}

std::size_t character_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); at += character_length(text, at)) ++count;
  return count;
}

// The least text after every text that begins with `text`: its last byte raised by one (a
// byte of valid UTF-8 is never 0xFF).
std::string successor(std::string_view text) {
  std::string next(text);
  next.back() = static_cast<char>(static_cast<unsigned char>(next.back()) + 1);
  return next;
}

std::string quoted_term(std::string_view term) {
  std::string quoted = "\"";
  for (char c : term) {
    if (c == '"') quoted.push_back('"');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  return quoted;
}

}  // namespace

std::vector<ShortWindow> short_windows(std::string_view folded) {
  // The pattern as characters, each a literal or a wildcard.
  std::vector<std::string_view> characters;
  for (std::size_t at = 0; at < folded.size(); at += character_length(folded, at)) {
    characters.push_back(folded.substr(at, character_length(folded, at)));
  }
  const auto literal = [&](std::size_t k) {
    return k < characters.size() && characters[k] != "%" && characters[k] != "_";
  };
  std::vector<ShortWindow> windows;
  const auto add = [&](ShortWindow window) {
    if (!base::is_valid_utf8(window.prefix) || !base::is_valid_utf8(window.last)) return;
    for (const ShortWindow& known : windows) {
      if (known == window) return;
    }
    windows.push_back(std::move(window));
  };
  for (std::size_t k = 0; k < characters.size(); ++k) {
    if (!literal(k)) continue;
    const bool starts_run = k == 0 || !literal(k - 1);
    if (starts_run && literal(k + 1) && !literal(k + 2)) {
      add({std::string(characters[k]) + std::string(characters[k + 1]), ""});
    }
    if (k + 2 < characters.size() && characters[k + 1] == "_" && literal(k + 2)) {
      add({std::string(characters[k]), std::string(characters[k + 2])});
    }
  }
  return windows;
}

TermSeeker::TermSeeker(db::Connection& connection, int max_seeks)
    : connection_(&connection), seeks_left_(max_seeks) {
  auto prepared =
      prepare_raw(connection, "SELECT term FROM entries_search_terms WHERE term >= ?1 LIMIT 1");
  if (prepared) statement_.emplace(std::move(*prepared));
}

bool TermSeeker::seek(std::string_view from, std::string& term) {
  if (!statement_ || seeks_left_ <= 0) return false;
  --seeks_left_;
  sqlite3_stmt* raw = statement_->get();
  sqlite3_reset(raw);
  if (sqlite3_bind_text(raw, 1, from.data(), static_cast<int>(from.size()), SQLITE_TRANSIENT) !=
      SQLITE_OK) {
    return false;
  }
  const int code = sqlite3_step(raw);
  term.clear();
  if (code == SQLITE_DONE) return true;
  if (code != SQLITE_ROW) {
    failure_ = base::Error::io(std::string("The catalog could not be read: ") +
                               sqlite3_errmsg(connection_->handle()));
    return false;
  }
  term.assign(reinterpret_cast<const char*>(sqlite3_column_text(raw, 0)),
              static_cast<std::size_t>(sqlite3_column_bytes(raw, 0)));
  return true;
}

WindowTerms TermSeeker::terms_of(const ShortWindow& window) {
  WindowTerms result;
  std::vector<std::string> terms;
  std::string term;
  if (!seek(window.prefix, term)) return result;
  while (term.starts_with(window.prefix)) {
    // A term the query would not read back as the same trigram could lose matches.
    if (!base::is_valid_utf8(term) || character_count(term) != 3) return result;
    if (window.last.empty()) {
      terms.push_back(term);
      if (!seek(successor(term), term)) return result;
      continue;
    }
    // The terms "a?b" for each character "?" that follows "a": the first term after "a?" tells
    // the next "?", one seek tells whether "a?b" is there.
    const std::string middle =
        term.substr(window.prefix.size(), character_length(term, window.prefix.size()));
    const std::string wanted = window.prefix + middle + window.last;
    if (term != wanted) {
      std::string found;
      if (!seek(wanted, found)) return result;
      if (found == wanted) terms.push_back(wanted);
    } else {
      terms.push_back(wanted);
    }
    if (!seek(successor(window.prefix + middle), term)) return result;
  }
  if (terms.empty()) {
    result.outcome = WindowTerms::Outcome::absent;
    return result;
  }
  result.outcome = WindowTerms::Outcome::found;
  result.group = "(";
  for (std::size_t k = 0; k < terms.size(); ++k) {
    if (k > 0) result.group += " OR ";
    result.group += quoted_term(terms[k]);
  }
  result.group += ")";
  return result;
}

}  // namespace varmello::vault::internal
