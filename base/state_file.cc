/*
 * Reads JSON state files, decides whether they are damaged and carries their top-level members
 * across versions. A text from read_state_file_text goes through state_file_shape_problem; a
 * damaged file is renamed by set_state_file_aside, which also words the notice for the user.
 * Members are added by splicing them into the existing text, not by writing a merged tree. Nothing
 * is remembered between calls: a pending notice is worked out anew from what lies in the folder.
 */
#include "base/state_file.h"

#include <algorithm>
#include <cerrno>
#include <nlohmann/json.hpp>
#include <system_error>

#include "base/file_io.h"
#include "base/set_aside.h"
#include "base/syscall.h"
#include "base/text.h"

namespace varmello::base {

namespace fs = std::filesystem;

// Three outcomes count as success: the text, an empty result for a file that does not exist, and
// too_large without a text. An error means the content is unknown, so the caller must not write
// over the file.
Result<StateFileText> read_state_file_text(const fs::path& file, std::size_t max_bytes) {
  auto text = read_file_limited(file, max_bytes);
  if (text) return StateFileText{std::move(*text), false};
  if (os_error_code(text.error()) == ENOENT) return StateFileText{};
  // The reader's invalid_input is taken as "more than max_bytes".
  if (text.error().kind() == ErrorKind::invalid_input) return StateFileText{std::nullopt, true};
  // Anything else may pass (EIO, EMFILE, ENOMEM) or needs the user (EACCES, a folder in the
  // file's place): the file is kept as it is, and so are the settings it holds.
  return Error::io("A " + path_to_text(file.filename()) +
                   " nem olvasható; a beállítások változatlanok maradnak, amíg újra "
                   "olvasható nem lesz. (" +
                   path_to_text(file.filename()) +
                   " cannot be read; it is left as it is and not written over.)")
      .with_cause(std::move(text).error());
}

Error newer_state_file_error(const fs::path& file, const json::ReadFailure& failure) {
  const std::string name = path_to_text(file.filename());
  return Error::conflict("A " + name +
                         " olyan értéket tartalmaz, amelyet ez a verzió nem ismer; valószínűleg "
                         "a program egy újabb verziója írta. A fájl érintetlen marad, és nem "
                         "íródik felül. (" +
                         name +
                         " holds a value this version does not know, most likely written by a "
                         "newer version of the program; it is left as it is and not written "
                         "over.)")
      .with_cause(Error::invalid(failure.message()));
}

namespace {

// What one pass over a JSON text finds without building its tree: whether it is JSON, the type
// of its value and, for an object, its members' keys in order. A store of thousands of records
// made a tree some eight times the text's size, once for each question asked of the file.
struct TopLevelLook {
  bool json = false;
  // Stays discarded when no value ever starts, as with an empty text.
  nlohmann::json::value_t type = nlohmann::json::value_t::discarded;
  std::vector<std::string> keys;
};

// Takes the parser's events and keeps only a depth count. A value that starts at depth 0 is the
// document itself, and a key at depth 1 is one of its members: {"a": {"b": 1}} yields the key "a"
// alone, since "b" arrives at depth 2.
class TopLevelLooker : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit TopLevelLooker(TopLevelLook& look) : look_(look) {}

  bool null() override { return scalar(nlohmann::json::value_t::null); }
  bool boolean(bool) override { return scalar(nlohmann::json::value_t::boolean); }
  bool number_integer(number_integer_t) override {
    return scalar(nlohmann::json::value_t::number_integer);
  }
  bool number_unsigned(number_unsigned_t) override {
    return scalar(nlohmann::json::value_t::number_unsigned);
  }
  bool number_float(number_float_t, const string_t&) override {
    return scalar(nlohmann::json::value_t::number_float);
  }
  bool string(string_t&) override { return scalar(nlohmann::json::value_t::string); }
  bool binary(binary_t&) override { return scalar(nlohmann::json::value_t::binary); }
  bool start_object(std::size_t) override { return open(nlohmann::json::value_t::object); }
  bool key(string_t& name) override {
    if (depth_ == 1) look_.keys.push_back(std::move(name));
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(nlohmann::json::value_t::array); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    // Returning false ends the parse and becomes the answer of sax_parse.
    return false;
  }

 private:
  bool scalar(nlohmann::json::value_t type) {
    if (depth_ == 0) look_.type = type;
    return true;
  }
  bool open(nlohmann::json::value_t type) {
    // The type is noted before the depth rises; after it, the outermost object or array would
    // never be seen at depth 0.
    if (depth_ == 0) look_.type = type;
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  TopLevelLook& look_;
  std::size_t depth_ = 0;
};

TopLevelLook look_at_top_level(std::string_view text) {
  TopLevelLook look;
  TopLevelLooker looker(look);
  // The parse is strict, so anything but white space after the value makes this false as well.
  look.json = nlohmann::json::sax_parse(text, &looker);
  // Keys met before the broken spot are dropped, so no caller works from half a list.
  if (!look.json) look.keys.clear();
  return look;
}

}  // namespace

std::optional<std::string> state_file_shape_problem(std::string_view text, bool object_expected) {
  // Comes before the object question, so files that hold an array are checked for it too.
  if (!is_valid_utf8(text)) return "stream did not contain valid UTF-8";
  if (!object_expected) return std::nullopt;
  const TopLevelLook look = look_at_top_level(text);
  // Text that is not JSON at all is left to the record reader, whose message says where.
  if (!look.json) return std::nullopt;
  if (look.type != nlohmann::json::value_t::object) {
    // An empty value of that type is made just for its name: the text [1] gives "expected a JSON
    // object, found array".
    return "expected a JSON object, found " + std::string(nlohmann::json(look.type).type_name());
  }
  return std::nullopt;
}

// Answers the members outside known_keys as a compact object, with "{}" for nothing to carry over.
// The cheap look comes first, so the tree is built only when there is an unknown key.
std::string unknown_state_file_members(std::string_view text,
                                       const std::vector<std::string_view>& known_keys) {
  const TopLevelLook look = look_at_top_level(text);
  const bool any_unknown = std::any_of(look.keys.begin(), look.keys.end(), [&](const auto& key) {
    return std::find(known_keys.begin(), known_keys.end(), key) == known_keys.end();
  });
  if (look.type != nlohmann::json::value_t::object || !any_unknown) return "{}";
  // The file's own order is kept, so a save writes another version's members as it wrote them.
  auto tree = nlohmann::ordered_json::parse(text, nullptr, false);
  nlohmann::ordered_json unknown = nlohmann::ordered_json::object();
  if (tree.is_object()) {
    for (auto& [key, value] : tree.items()) {
      if (std::find(known_keys.begin(), known_keys.end(), key) == known_keys.end()) {
        unknown[key] = std::move(value);
      }
    }
  }
  // The replace handler puts U+FFFD for bytes that are not UTF-8, where the default one would
  // throw.
  return unknown.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// The file's values win over the defaults: {"a":1} with the defaults {"a":0,"b":2} becomes
// {"a":1,"b":2}. None means that there is nothing to add and the text can be used as it stands.
std::optional<std::string> with_missing_state_file_members(std::string_view text,
                                                           std::string_view defaults) {
  const TopLevelLook look = look_at_top_level(text);
  auto fallback = nlohmann::ordered_json::parse(defaults, nullptr, false);
  if (look.type != nlohmann::json::value_t::object || !fallback.is_object()) return std::nullopt;
  nlohmann::ordered_json missing = nlohmann::ordered_json::object();
  for (auto& [key, value] : fallback.items()) {
    if (std::find(look.keys.begin(), look.keys.end(), key) == look.keys.end()) {
      missing[key] = std::move(value);
    }
  }
  if (missing.empty()) return std::nullopt;
  // Added to the text as it is, so that the reader still sees everything the file holds (a key
  // given twice included).
  return with_unknown_state_file_members(
      std::string(text),
      missing.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

// Inserts the members before the last closing brace and leaves the other bytes of object_text
// alone, its order and number formats included. The layout follows the text: {"a":1} with {"b":2}
// gives {"a":1,"b":2}, while a text with line breaks gets one member per line.
std::string with_unknown_state_file_members(std::string object_text,
                                            std::string_view unknown_members) {
  auto unknown = nlohmann::ordered_json::parse(unknown_members, nullptr, false);
  const std::size_t open = object_text.find('{');
  const std::size_t close = object_text.rfind('}');
  if (!unknown.is_object() || unknown.empty() || open == std::string::npos ||
      close == std::string::npos || close < open) {
    return object_text;
  }
  auto own = nlohmann::ordered_json::parse(object_text, nullptr, false);
  // The pretty writer puts each member on its own line; the compact one writes no white space.
  const bool pretty = object_text.find('\n') != std::string::npos;
  // True when only white space stands between the braces; the first member added then takes no
  // comma before it.
  bool empty = object_text.find_first_not_of(" \t\r\n", open + 1) == close;
  const auto dump = [](const nlohmann::ordered_json& json, int indent) {
    return json.dump(indent, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  };
  std::string added;
  for (const auto& [key, value] : unknown.items()) {
    // A member the text already has wins; adding the other would give the key twice.
    if (own.is_object() && own.contains(key)) continue;
    if (!empty) added += ',';
    empty = false;
    if (pretty) {
      std::string member = dump(value, 2);
      // Nested lines move one level in; a JSON string holds no raw line break.
      for (std::size_t at = member.find('\n'); at != std::string::npos;
           at = member.find('\n', at + 3)) {
        // The search goes on at + 3, past the line break and the two spaces put in here.
        member.insert(at + 1, "  ");
      }
      added += "\n  " + dump(nlohmann::ordered_json(key), -1) + ": " + member;
    } else {
      added += dump(nlohmann::ordered_json(key), -1) + ":" + dump(value, -1);
    }
  }
  if (added.empty()) return object_text;
  // Pretty: the members end on the line before the closing brace ("...\n}").
  std::size_t insert_at = close;
  if (pretty) {
    // Steps back over the line break before the closing brace, so the comma lands right after the
    // last value and the old "\n}" ends the text again. The bound at open + 1 keeps the opening
    // brace in front when the object is empty.
    while (insert_at > open + 1 &&
           (object_text[insert_at - 1] == '\n' || object_text[insert_at - 1] == ' ')) {
      --insert_at;
    }
  }
  object_text.insert(insert_at, added);
  return object_text;
}

std::string damaged_state_file_notice(const fs::path& file, const fs::path& copy) {
  const std::string name = path_to_text(file.filename());
  return "A sérült " + name + " félretéve ide: " + path_to_text(copy) +
         ". Az alapértelmezett beállítások érvényesek, amíg el nem menti őket; a régi adatok a "
         "félretett fájlban vannak. (" +
         name + " was damaged and set aside as " + path_to_text(copy.filename()) +
         "; defaults apply until you save.)";
}

// Goes by the number in the name, since a rename leaves the modification time as it was. Numbers
// are compared, not text, which would put 999 after 1000.
std::optional<fs::path> newest_set_aside_copy(const fs::path& file) {
  const std::string prefix = path_to_text(file.filename()) + ".corrupt-";
  std::optional<fs::path> newest;
  std::uint64_t newest_ms = 0;
  std::error_code ec;
  // A bare file name has an empty parent path, which cannot be listed.
  const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  // With the error_code forms a folder that cannot be listed ends the loop instead of throwing,
  // and what was found so far is answered.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = path_to_text(it->path().filename());
    if (!name.starts_with(prefix)) continue;
    std::uint64_t ms = 0;
    for (char c : name.substr(prefix.size())) {
      // Stops at the first other character: ".corrupt-17.bak" counts as 17, and a name without
      // digits as 0.
      if (c < '0' || c > '9') break;
      ms = ms * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (!newest || ms >= newest_ms) {
      newest = it->path();
      newest_ms = ms;
    }
  }
  return newest;
}

std::optional<std::string> pending_state_file_notice(const fs::path& file) {
  // Once a file is in place again, after a save for instance, the defaults notice no longer
  // applies. Until then each start finds the copy and repeats it.
  if (sys::lstat(file)) return std::nullopt;
  auto copy = newest_set_aside_copy(file);
  if (!copy) return std::nullopt;
  return damaged_state_file_notice(file, *copy);
}

// Success gives the notice to show, not the copy's path. After an error the damaged file is still
// in its place and must not be saved over.
Result<std::string> set_state_file_aside(const fs::path& file, std::string_view reason) {
  auto aside = set_damaged_file_aside(file, reason);
  if (!aside) {
    return Error::io("A " + path_to_text(file.filename()) + " sérült (" + std::string(reason) +
                     "), és nem sikerült félretenni; a fájl érintetlen marad. (" +
                     path_to_text(file.filename()) +
                     " is damaged and could not be set aside; it is left as it is.)")
        .with_cause(std::move(aside).error());
  }
  return damaged_state_file_notice(file, *aside);
}

// Meant to run before a save. Success means the file is absent, holds a JSON object or has just
// been set aside; after an error it is still there and the save must not go ahead.
Result<void> check_json_object_file_writable(const fs::path& file, std::size_t max_bytes) {
  StateFileText text = TRY(read_state_file_text(file, max_bytes));
  std::optional<std::string> reason;
  // Tested before the missing text, because an oversized file has no text either and would pass
  // for an absent one.
  if (text.too_large) {
    reason = "larger than " + std::to_string(max_bytes) + " bytes";
  } else if (!text.text) {
    return ok();
  } else if (!(reason = state_file_shape_problem(*text.text, true))) {
    // The shape check lets text that is not JSON through, so a full parse settles it here;
    // otherwise a cut-off {"a": would count as fit to be written over.
    if (nlohmann::json::parse(*text.text, nullptr, false).is_discarded()) reason = "not JSON";
  }
  if (reason) TRY(set_state_file_aside(file, *reason));
  return ok();
}

}  // namespace varmello::base
