/*
 * Keeps a small JSON record beside a state file while its recovery is under way. The public
 * functions share nothing but the path that note_path derives from `file`: one writes the record
 * there, one reads and checks it, one removes it.
 */
#include "base/set_aside_note.h"

#include <system_error>

#include "base/file_io.h"
#include "base/json.h"
#include "base/log.h"
#include "base/text.h"

namespace varmello::base {
namespace {

namespace fs = std::filesystem;

struct SetAsideNote {
  std::string set_aside;  // the copy's file name
  std::string kind;
  std::string reason;
};
VARMELLO_RECORD(SetAsideNote, JREQ(set_aside), JREQ(kind), JREQ(reason));

fs::path note_path(const fs::path& file) {
  fs::path note = file;
  note += ".recovering";
  return note;
}

}  // namespace

Result<void> note_set_aside(const fs::path& file, const fs::path& set_aside, std::string_view kind,
                            std::string_view reason) {
  // Only the file name is stored; the reader joins it to the folder of `file`, so the note stays
  // true when the whole folder moves.
  const SetAsideNote note{.set_aside = set_aside.filename().string(),
                          .kind = std::string(kind),
                          .reason = std::string(reason)};
  return write_file_atomic(note_path(file), json::to_json_pretty(note), FileMode::private_0600);
}

std::optional<NotedSetAside> noted_set_aside(const fs::path& file) {
  const fs::path path = note_path(file);
  std::error_code error;
  // Looks at the entry itself, so a dangling link does not pass for a missing note: it fails to
  // read below and is removed.
  if (!fs::exists(fs::symlink_status(path, error))) return std::nullopt;
  auto text = read_file_limited(path, 64 << 10);
  auto note = text ? json::from_json<SetAsideNote>(*text) : Result<SetAsideNote>(text.error());
  // Only a copy of this file, under a plain name beside it and still there, is taken up.
  const fs::path name(note ? note->set_aside : std::string());
  // An empty name, as a failed read gives, cannot start with this prefix.
  const std::string prefix = file.filename().string() + ".corrupt-";
  const fs::path copy = file.parent_path() / name;
  if (note && name == name.filename() && name.string().starts_with(prefix) &&
      fs::is_regular_file(fs::symlink_status(copy, error))) {
    return NotedSetAside{.set_aside = copy, .kind = note->kind, .reason = note->reason};
  }
  log_warn("recovery note ignored", {{"file", path}});
  fs::remove(path, error);
  return std::nullopt;
}

Result<void> forget_set_aside(const fs::path& file) {
  const fs::path path = note_path(file);
  std::error_code error;
  // A missing path is no error to remove, so forgetting twice succeeds.
  fs::remove(path, error);
  if (error) {
    return Error::io("Cannot remove " + path_to_text(path)).with_cause(Error::io(error.message()));
  }
  return ok();
}

}  // namespace varmello::base
