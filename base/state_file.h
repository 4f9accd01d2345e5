#pragma once
// Reading a small JSON state file (settings, preferences, a store kept in one file) into its
// record, under one rule for every such file:
//   - missing: the record's defaults;
//   - cannot be read (EIO, EMFILE, ENFILE, ENOMEM, EACCES, a directory or a symlink loop in its
//     place...): an error; the file is left as it is and must not be written over;
//   - written by a newer version (a value of an enumeration or a record kind that this version
//     does not know): an error that says so; the file is left as it is and must not be written
//     over, so that the version that wrote it finds its data again;
//   - damaged (not UTF-8, not JSON, not a JSON object, an object none of whose keys the record
//     knows, a value of the wrong type, too large): renamed aside beside it as
//     "<name>.corrupt-<unix ms>" (base/set_aside.h) and the defaults are used, with a notice that
//     names the copy. A damaged file that cannot be renamed is an error, as above.
// While the file is missing and a set-aside copy lies beside it, every read carries the notice:
// the user hears of it until the next save writes the file again.
//
// Saves go through `check_state_file_writable` first: a file whose read fails is never replaced.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Why `text` cannot be the record whose top-level keys are `known_keys`, before the record reader
// sees it: not UTF-8; when `object_expected`, not a JSON object (the record reader would also
// take an array of the fields in order) or a non-empty object with none of the known keys.
// None when the text may be read (the record reader still judges its values).
std::optional<std::string> state_file_shape_problem(
    std::string_view text, bool object_expected, const std::vector<std::string_view>& known_keys);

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
};

namespace detail {
template <class T>
std::vector<std::string_view> record_keys() {
  std::vector<std::string_view> keys;
  if constexpr (json::DescribedRecord<T>) {
    std::apply([&](const auto&... field) { (keys.push_back(field.key), ...); },
               describe(json::Tag<T>{}).fields);
  }
  return keys;
}
}  // namespace detail

// The text of one state file as T: its shape checked first (state_file_shape_problem), then
// read by the strict record reader. The error (invalid input) says why it is damaged.
template <class T>
Result<T> read_state_record(std::string_view text) {
  if (auto problem =
          state_file_shape_problem(text, json::DescribedRecord<T>, detail::record_keys<T>())) {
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
    reason =
        state_file_shape_problem(*text.text, json::DescribedRecord<T>, detail::record_keys<T>());
    if (!reason) {
      auto parsed = json::read_json<T>(*text.text);
      if (parsed) {
        read.value = std::move(*parsed);
        read.present = true;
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
// written over); a damaged file is set aside first, so that the save does not replace it.
template <class T>
Result<void> check_state_file_writable(const std::filesystem::path& file,
                                       std::size_t max_bytes = 1 << 20) {
  TRY(read_state_file<T>(file, max_bytes));
  return ok();
}

// The same check for a writer that replaces a file holding a JSON object without knowing its
// record (a copy of settings sent by another device): damaged means not UTF-8, not JSON or not
// an object.
Result<void> check_json_object_file_writable(const std::filesystem::path& file,
                                             std::size_t max_bytes = 1 << 20);

}  // namespace varmello::base
