/*
 * Turns records the application already holds into knowledge documents. Each ingest function lists
 * one kind of record from the vault, renders every record it takes as Markdown and hands it to a
 * shared Ingestor, which sets machine and sensitivity, stores the document and adds to the
 * counters the run returns. The sources share nothing but that Ingestor, so a failed listing ends
 * its own source and the next one still runs. The cloud source goes further: it also walks a
 * connection's mounted folder and converts files, each after the link and wall checks.
 */
#include "knowledge/source_ingest.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/path_within.h"
#include "base/text.h"
#include "knowledge/extract.h"
#include "vault/chat/channels.h"
#include "vault/chat/messages.h"
#include "vault/cloud_connections/cloud_connections.h"
#include "vault/connectors/channel_store.h"
#include "vault/connectors/message_store.h"
#include "vault/drives/drive_registry.h"
#include "vault/knowledge/brain_docs.h"
#include "vault/notes/notes.h"

namespace varmello::knowledge {
namespace {

namespace fs = std::filesystem;

// A room's document is rebuilt from this window on each run, so older messages drop out of the
// text as new ones arrive.
constexpr std::size_t kChatMessages = 80;
constexpr std::int64_t kConnectMessages = 100;
// Counts folder levels with the mounted folder itself as the first: "a/b/x.txt" is reached,
// "a/b/c/x.txt" is not.
constexpr int kCloudDepth = 3;
constexpr std::size_t kCloudLines = 40;
constexpr std::size_t kCloudConverted = 25;

// Lives for one run and is passed to each source in turn. It keeps references to the vault and the
// machine label, so both must outlive it.
class Ingestor {
 public:
  Ingestor(vault::VaultManager& vault, const std::string& machine, std::string sensitivity)
      : vault_(vault), machine_(machine), sensitivity_(std::move(sensitivity)) {}

  // A document the vault refuses is dropped without a word and counts nowhere; the counters cover
  // successful stores only, updates of existing documents included.
  void store(vault::IngestBrainDocReq doc) {
    // Only drives bring a machine of their own; a drive with an empty device name falls back to
    // the machine of this run.
    if (doc.source_machine.empty()) doc.source_machine = machine_;
    doc.sensitivity = sensitivity_;
    auto stored = vault::ingest_brain_document(vault_, std::move(doc));
    if (!stored) return;
    ++result_.ingested;
    result_.pii_tokens += stored->pii_tokens_count;
    result_.secrets_redacted += stored->secrets_redacted_count;
  }
  const SourcesIngestResult& result() const { return result_; }

 private:
  vault::VaultManager& vault_;
  const std::string& machine_;
  std::string sensitivity_;
  SourcesIngestResult result_;
};

// A blank title is replaced in the document's title only; the Markdown heading keeps the note's
// title as stored. Archived notes are skipped, but documents filed from them earlier are not
// removed here.
void ingest_notes(vault::VaultManager& vault, Ingestor& out) {
  auto notes = vault::list_notes(vault);
  if (!notes) return;
  for (const vault::NoteDto& note : *notes) {
    if (note.archived) continue;
    out.store({.source_kind = "wendolary",
               .source_uri = "wendolary://" + note.id,
               .title = base::trim_white_space(note.title).empty() ? "Jegyzet" : note.title,
               .mime_or_ext = "md",
               .markdown = "# " + note.title + "\n\n" + note.body,
               .tags = note.labels});
  }
}

void ingest_chat(vault::VaultManager& vault, Ingestor& out, const ChatRoomShown& room_shown) {
  // Calling an empty std::function would throw, and having no rule must mean that no room is
  // taken.
  if (!room_shown) return;
  auto channels = vault::list_talk_channels(vault);
  if (!channels) return;
  for (const vault::TalkChannelDto& channel : *channels) {
    // Asked before the messages are read, so a hidden room's text is never even loaded here.
    if (!room_shown(channel)) continue;
    auto messages = vault::list_talk_messages(vault, channel.id);
    if (!messages || messages->empty()) continue;
    std::string markdown = "# Murrowen · " + channel.name;
    // The size test guards an unsigned subtraction that would wrap for short rooms. With 82
    // messages the loop starts at index 2 and takes 80; with 10 it starts at 0.
    const std::size_t first =
        messages->size() > kChatMessages ? messages->size() - kChatMessages : 0;
    for (std::size_t i = first; i < messages->size(); ++i) {
      markdown += "\n- **" + (*messages)[i].sender + "**: " + (*messages)[i].body;
    }
    out.store({.source_kind = "murrowen",
               .source_uri = "murrowen://" + channel.id,
               .title = "Murrowen · " + channel.name,
               .mime_or_ext = "md",
               .markdown = std::move(markdown),
               .tags = {"murrowen", channel.target_type}});
  }
}

void ingest_connect(vault::VaultManager& vault, Ingestor& out) {
  auto channels = vault::list_connect_channels(vault);
  if (!channels) return;
  for (const vault::ConnectChannelDto& channel : *channels) {
    auto messages = vault::list_connect_messages(vault, channel.id, kConnectMessages);
    if (!messages || messages->empty()) continue;
    const std::string heading = "Draevolinth · " + channel.name + " (" + channel.provider + ")";
    std::string markdown = "# " + heading;
    // The store returns the newest messages first, so walking backwards puts the oldest at the
    // top, as in the chat documents.
    for (auto it = messages->rbegin(); it != messages->rend(); ++it) {
      markdown +=
          "\n- **" + it->sender_label + "** [" + it->status + "] " + it->subject + ": " + it->body;
    }
    out.store({.source_kind = "draevolinth",
               .source_uri = "draevolinth://" + channel.id,
               .title = heading,
               .mime_or_ext = "md",
               .markdown = std::move(markdown),
               .tags = {"draevolinth", channel.provider}});
  }
}

// Describes each drive from its registry record alone; no file on the drive is opened, so the
// numbers are those last recorded.
void ingest_drives(vault::VaultManager& vault, Ingestor& out) {
  auto drives = vault::list_drives(vault, "ysmerwood", "", "");
  if (!drives) return;
  for (const vault::DriveSummaryDto& drive : *drives) {
    std::string markdown =
        "# Cobrelane Kötet · " + drive.label + "\n\n- **Gép:** " + drive.last_device_name +
        "\n- **Mount:** `" + drive.last_mount_path + "`\n- **Fájlrendszer / Busz:** " +
        drive.fs_type + " / " + drive.bus_type + "\n- **Fájlok száma:** " +
        std::to_string(drive.file_count) + "\n- **Szabad hely:** " +
        std::to_string(drive.available_bytes) + " / " + std::to_string(drive.total_bytes) +
        " bájt\n- **Felhő szinkron:** " + (drive.cloud_sync_opt_in ? "true" : "false");
    out.store({.source_kind = "cobrelane",
               .source_uri = "cobrelane://" + drive.id,
               .source_machine = drive.last_device_name,
               .title = "Kötet leltár: " + drive.label,
               .mime_or_ext = "md",
               .markdown = std::move(markdown),
               .tags = {"drive_inventory"}});
  }
}

// The file's path below the mounted folder ("sub/a.txt"), or the whole path when it is not
// below it; invalid bytes replaced and every backslash turned into "/".
std::string relative_text(const fs::path& file, const fs::path& folder) {
  // A folder written with a trailing slash ends in an empty path component that matches nothing in
  // the file's path. Going to the parent turns "/m/box/" into "/m/box" and keeps the comparison
  // below working.
  fs::path root = folder;
  if (!root.has_filename() && root.has_parent_path()) root = root.parent_path();
  // Compares whole components rather than characters, so "/m/box" does not count as a parent of
  // "/m/box2/a.txt".
  auto [root_at, file_at] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
  fs::path below;
  if (root_at == root.end() && file_at != file.end()) {
    for (; file_at != file.end(); ++file_at) below /= *file_at;
  } else {
    below = file;
  }
  std::string text = base::path_to_text(below);
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  return text;
}

// The extension with its ASCII letters lower-cased; "bin" when there is none or it is not UTF-8.
std::string extension_text(const fs::path& file) {
  // The extension comes with its dot, so ".TXT" becomes "txt", while a name ending in a bare dot
  // gives "." and falls to "bin".
  std::string ext = file.extension().string();
  return ext.size() > 1 && base::is_valid_utf8(ext) ? base::ascii_lowercase(ext.substr(1))
                                                    : std::string("bin");
}

// Whether an entry of a mounted cloud folder may be read: a file of its own, or a link whose
// target stays inside the folder. What lies in the folder comes from the cloud, so a link there
// must not lead the ingest to some other file of the user's (a key below ~/.ssh) that was never
// given to the knowledge base.
bool stays_in_mount(const fs::directory_entry& entry, const fs::path& canonical_folder) {
  // Any error counts as a refusal, both while asking for the entry's type and while resolving the
  // link.
  std::error_code failed;
  if (!entry.is_symlink(failed) && !failed) return true;
  if (failed) return false;
  // Follows the whole chain of links, so a link to a link is judged by its final target; a
  // dangling link fails here and is refused.
  const fs::path target = fs::canonical(entry.path(), failed);
  return !failed && base::path_is_within(target, canonical_folder);
}

// The connection's own document is stored last because its list of names is gathered during the
// walk. A connection with no usable folder still gets that document, without the list.
void ingest_cloud(vault::VaultManager& vault, Ingestor& out, const IngestWalls& walls) {
  auto connections = vault::list_cloud_connections(vault);
  if (!connections) return;
  for (const vault::CloudConnectionDto& connection : *connections) {
    std::string markdown = "# Astrevina · " + connection.name + " (" + connection.provider +
                           ")\n\n- **Host / Bucket:** " + connection.host + " / " +
                           connection.bucket + "\n- **Sync Mód:** " + connection.sync_mode +
                           " · **Mount:** `" + connection.mount_local_dir + "`\n- **Állapot:** " +
                           connection.status;
    std::vector<std::string> lines;
    // Files taken for conversion, listed or not: no more than kCloudConverted of them, however
    // many files without a listable name the cloud puts in the folder.
    std::size_t converted = 0;
    const std::string folder(base::trim_white_space(connection.mount_local_dir));
    std::error_code failed;
    if (!folder.empty() && fs::is_directory(folder, failed)) {
      // Link targets are compared in canonical form, so the folder must be too; otherwise a folder
      // that is itself reached through a link would make its inner links look as if they led
      // outside.
      const fs::path canonical_folder = base::canonical_or_normal(folder);
      // Linked directories are not entered, since the option to follow them is not given. An error
      // here or in a later increment ends the walk, and what was gathered so far is kept.
      fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied,
                                          failed);
      for (; !failed && it != fs::recursive_directory_iterator(); it.increment(failed)) {
        // Depth starts at 0 for the folder's own entries, so entries at depth 2 are still looked
        // at but directories among them are not opened.
        if (it.depth() >= kCloudDepth - 1) it.disable_recursion_pending();
        std::error_code ignored;
        const fs::path file = it->path();
        // The regular-file test follows links, so it alone would accept a link to a file
        // elsewhere; the two checks after it decide whether the file may be used, before even its
        // name is listed.
        if (fs::is_regular_file(file, ignored) && stays_in_mount(*it, canonical_folder) &&
            !walls.refuses(file)) {
          const std::string name = file.filename().string();
          const bool readable_name = !name.empty() && base::is_valid_utf8(name);
          if (readable_name) lines.push_back("- `" + name + "`");
          // A file whose name cannot be listed is still converted while the list is short.
          if (lines.size() <= kCloudConverted && converted < kCloudConverted) {
            // Counted before the file is opened, so one that cannot be opened or converted uses up
            // a slot as well.
            ++converted;
            // Opened once beneath the mounted folder and read from that descriptor: a link
            // swapped in since the check above is not followed out of it.
            auto opened = walls.open(file, canonical_folder);
            // A failed opening is carried on as a failed extraction, leaving one test for both.
            // The descriptor belongs to `opened`, which has to live until the extraction is done.
            auto extracted = opened ? extract_open_file_to_markdown(file, opened->fd.get())
                                    : base::Result<ExtractedMarkdown>(std::move(opened).error());
            if (extracted) {
              std::vector<std::string> tags = std::move(extracted->tags);
              tags.push_back("astrevina");
              tags.push_back(connection.provider);
              // Taken from the opened file's own information instead of a second look by path,
              // which might find another file there.
              const auto size = static_cast<std::uint64_t>(opened->info.st_size);
              out.store(
                  {.source_kind = "astrevina",
                   .source_uri = "astrevina://" + connection.id + "/" + relative_text(file, folder),
                   .title =
                       connection.name + " · " + (readable_name ? name : std::string("cloud-file")),
                   .mime_or_ext = extension_text(file),
                   .markdown = std::move(extracted->markdown),
                   .tags = std::move(tags),
                   .byte_size = size});
            }
          }
        }
        // Only listed names count here, so files with unlistable names do not end the walk.
        if (lines.size() >= kCloudLines) break;
      }
    }
    if (!lines.empty()) {
      markdown += "\n\n## Lokális szinkronizált fájlok\n";
      for (std::size_t i = 0; i < lines.size(); ++i) markdown += (i ? "\n" : "") + lines[i];
    }
    out.store({.source_kind = "astrevina",
               .source_uri = "astrevina://" + connection.id,
               .title = "Astrevina: " + connection.name + " (" + connection.provider + ")",
               .mime_or_ext = "md",
               .markdown = std::move(markdown),
               .tags = {"astrevina", connection.provider}});
  }
}

}  // namespace

// Each switch in the request guards one source. The result is copied out, as the Ingestor holding
// it ends with this call.
SourcesIngestResult run_sources_ingest_blocking(vault::VaultManager& vault,
                                                const std::string& machine_label,
                                                const BrainIngestSourcesReq& request,
                                                const IngestWalls& walls,
                                                const ChatRoomShown& room_shown) {
  Ingestor out(vault, machine_label, request.sensitivity);
  if (request.include_notes) ingest_notes(vault, out);
  if (request.include_talk) ingest_chat(vault, out, room_shown);
  if (request.include_connect) ingest_connect(vault, out);
  if (request.include_drives) ingest_drives(vault, out);
  if (request.include_cloud) ingest_cloud(vault, out, walls);
  return out.result();
}

}  // namespace varmello::knowledge
