#pragma once
// Reading a small JSON state file (settings, preferences, a store kept in one file) into its
// record, under one rule for every such file:
//   - missing: the record's defaults;
//   - cannot be read (EIO, EMFILE, ENFILE, ENOMEM, EACCES, a directory or a symlink loop in its
//     place...): an error; the file is left as it is and must not be written over;
//   - written by a newer version (a value of an enumeration or a record kind that this version
//     does not know): an error that says so; the file is left as it is and must not be written
//     over, so that the version that wrote it finds its data again;
//   - written by another or a newer version (an object holding keys this version does not
//     know, even only such keys, or lacking some it knows): sound. The known keys are read (the
//     defaults' values where they are missing, required keys too) and the unknown ones kept, so
//     that a save writes them back as they were;
//   - damaged (not UTF-8, not JSON, not a JSON object, a known key's value of the wrong type,
//     too large): renamed aside beside it as "<name>.corrupt-<unix ms>" (base/set_aside.h) and
//     the defaults are used, with a notice that names the copy. A damaged file that cannot be
//     renamed is an error, as above.
// While the file is missing and a set-aside copy lies beside it, every read carries the notice:
// the user hears of it until the next save writes the file again.
//
// Saves go through `save_state_file` (or `check_state_file_writable` first): a file whose read
// fails is never replaced, and the keys it holds that this version does not know are kept.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_io.h"
#include "base/json.h"
#include "base/result.h"

namespace varmello::base {

// The text of the file, none when it does not exist, or the error of a read that failed for a
// reason other than damage. A file longer than `max_bytes` is damaged: its text is none and
// `too_large` is set.
struct StateFileText {
  std::optional<std::string> text;
  bool too_large = false;
};
Result<StateFileText> read_state_file_text(const std::filesystem::path& file,
                                           std::size_t max_bytes);

// Why `text` cannot be a state file's record, before the record reader sees it: not UTF-8;
// when `object_expected`, not a JSON object (the record reader would also take an array of the
// fields in order). None when the text may be read (the record reader still judges its values).
// An object whose keys this version does not know is sound: another version wrote it.
std::optional<std::string> state_file_shape_problem(std::string_view text, bool object_expected);

// The members of the JSON object `text` whose keys are not among `known_keys`, in the file's
// order, as one compact JSON object ("{}" when there are none or `text` is not an object).
std::string unknown_state_file_members(std::string_view text,
                                       const std::vector<std::string_view>& known_keys);

// The JSON object `text` with each top-level member of `defaults` (a JSON object) that it lacks
// added, so that a record whose keys are required reads a file of another version that lacks
// some as their defaults. None when it lacks none (or is not an object).
std::optional<std::string> with_missing_state_file_members(std::string_view text,
                                                           std::string_view defaults);

// `object_text` (a JSON object as the record writer wrote it, pretty or compact) with the
// members of `unknown_members` (as unknown_state_file_members gives them) added after its own,
// laid out the same way. Keys the object already has are not added again.
std::string with_unknown_state_file_members(std::string object_text,
                                            std::string_view unknown_members);

// The notice shown for `file` set aside as `copy`.
std::string damaged_state_file_notice(const std::filesystem::path& file,
                                      const std::filesystem::path& copy);

// The newest "<name>.corrupt-<ms>" beside `file`, if any.
std::optional<std::filesystem::path> newest_set_aside_copy(const std::filesystem::path& file);

// The notice to show for `file` now: while it is missing and a copy lies beside it.
std::optional<std::string> pending_state_file_notice(const std::filesystem::path& file);

// The error for `file` holding a value this version does not know (`failure`, see
// json::names_unknown_variant): the file is left as it is and not written over.
Error newer_state_file_error(const std::filesystem::path& file, const json::ReadFailure& failure);

// Sets the damaged `file` aside for `reason`: the notice, or the error when it could not be
// renamed (the file is then left alone and must not be written over).
Result<std::string> set_state_file_aside(const std::filesystem::path& file,
                                         std::string_view reason);

template <class T>
struct StateFileRead {
  T value{};
  bool present = false;               // the file existed and was read
  std::optional<std::string> notice;  // a damaged file was set aside (now or before)
  // The file's members that this version does not know (unknown_state_file_members).
  std::string unknown_members = "{}";
};

// Whether a file lacking a key that record T requires is damaged rather than another version's
// (whose missing keys take the defaults' values). A file whose settings must all be there before
// they are acted on (the LAN bridge's) specialises it to true.
template <class T>
inline constexpr bool kMissingStateKeysAreDamage = false;

// The top-level keys of record T (none for a type that is not a described record).
template <class T>
std::vector<std::string_view> state_record_keys() {
  std::vector<std::string_view> keys;
  if constexpr (json::DescribedRecord<T>) {
    std::apply([&](const auto&... field) { (keys.push_back(field.key), ...); },
               describe(json::Tag<T>{}).fields);
  }
  return keys;
}

// The text of one state file as T: its shape checked first (state_file_shape_problem), then
// read by the strict record reader. The error (invalid input) says why it is damaged.
template <class T>
Result<T> read_state_record(std::string_view text) {
  if (auto problem = state_file_shape_problem(text, json::DescribedRecord<T>)) {
    return Error::invalid(*problem);
  }
  return json::from_json<T>(text);
}

// Reads `file` as T under the rule above. `defaults` is what a missing or damaged file gives.
template <class T>
Result<StateFileRead<T>> read_state_file(const std::filesystem::path& file,
                                         std::size_t max_bytes = 1 << 20, T defaults = T{}) {
  StateFileRead<T> read{std::move(defaults)};
  StateFileText text = TRY(read_state_file_text(file, max_bytes));
  std::optional<std::string> reason;
  if (text.too_large) {
    reason = "larger than " + std::to_string(max_bytes) + " bytes";
  } else if (!text.text) {
    read.notice = pending_state_file_notice(file);
    return read;
  } else {
    reason = state_file_shape_problem(*text.text, json::DescribedRecord<T>);
    if (!reason) {
      std::optional<std::string> filled;
      if constexpr (json::DescribedRecord<T> && !kMissingStateKeysAreDamage<T>) {
        filled = with_missing_state_file_members(*text.text, json::to_json(read.value));
      }
      auto parsed = json::read_json<T>(filled ? std::string_view(*filled) : *text.text);
      if (parsed) {
        read.value = std::move(*parsed);
        read.present = true;
        if constexpr (json::DescribedRecord<T>) {
          read.unknown_members = unknown_state_file_members(*text.text, state_record_keys<T>());
        }
        return read;
      }
      if (json::names_unknown_variant(parsed.error())) {
        return newer_state_file_error(file, parsed.error());
      }
      reason = parsed.error().message();
    }
  }
  read.notice = TRY(set_state_file_aside(file, *reason));
  return read;
}

// Before a save of `file` as T: fails when the file is there but cannot be read (it is not
// written over); a damaged file is set aside first, so that the save does not replace it. The
// members of the stored file that this version does not know, for the save to write back
// (with_unknown_state_file_members).
template <class T>
Result<std::string> check_state_file_writable(const std::filesystem::path& file,
                                              std::size_t max_bytes = 1 << 20) {
  auto read = TRY(read_state_file<T>(file, max_bytes));
  return std::move(read.unknown_members);
}

enum class StateFileLayout { pretty, compact };

// Saves `value` as `file` (through a temporary sibling and a rename) after
// check_state_file_writable, keeping the members the stored file holds that this version does not
// know.
template <class T>
Result<void> save_state_file(const std::filesystem::path& file, const T& value,
                             FileMode mode = FileMode::normal,
                             StateFileLayout layout = StateFileLayout::pretty,
                             std::size_t max_bytes = 1 << 20) {
  std::string unknown = TRY(check_state_file_writable<T>(file, max_bytes));
  std::string text =
      layout == StateFileLayout::pretty ? json::to_json_pretty(value) : json::to_json(value);
  return write_file_atomic(file, with_unknown_state_file_members(std::move(text), unknown), mode);
}

// The same check for a writer that replaces a file holding a JSON object without knowing its
// record (a copy of settings sent by another device): damaged means not UTF-8, not JSON or not
// an object.
Result<void> check_json_object_file_writable(const std::filesystem::path& file,
                                             std::size_t max_bytes = 1 << 20);

}  // namespace varmello::base
