/*
 * Turns a talk channel into either a task or a whole project, inside one database transaction. The
 * channel and its messages are read first, and from them come a Markdown summary, a list of
 * attachment links and a title that both outcomes use. The task path picks or creates a project to
 * hold the task and returns early. The project path creates the project, then adds the folder, a
 * task for shared files and the link back from the channel. The helpers that write take the open
 * connection, so their rows belong to the same transaction and count only once it commits.
 */
#include "vault/chat/conversion.h"

#include <algorithm>

#include "vault/chat/chat_rows_internal.h"
#include "vault/chat/linked_folder_origin.h"
#include "vault/db/sqlite.h"
#include "vault/projects/project_tasks.h"
#include "vault/projects/projects.h"
#include "vault/quendrial_auth.h"
#include "vault/vault_manager.h"

namespace varmello::vault {
namespace {

using chat_internal::is_blank;

constexpr std::size_t kSummaryMessages = 25;
// Used as the project tag and as the attachment kind. The source_ref prefix further down is
// spelled out separately, so a change here does not reach it.
constexpr std::string_view kTaskTag = "murrowen";

// Blank sections are left out along with their headings, so a channel with no topic, notes or
// messages gives an empty string.
std::string conversation_summary(const TalkChannelDto& channel,
                                 const std::vector<TalkMessageDto>& messages) {
  std::string summary;
  if (!is_blank(channel.topic)) summary += "## Téma\n" + channel.topic + "\n\n";
  if (!is_blank(channel.meeting_notes))
    summary += "## Jegyzetek\n" + channel.meeting_notes + "\n\n";
  if (!messages.empty()) {
    summary += "## Beszélgetés & Hangátirat kivonat\n";
    // Keeps the tail of the list: with 30 messages the loop starts at index 5 and writes 25 lines,
    // with 10 it starts at 0. The size check comes first because the subtraction is unsigned and
    // would wrap around on a short list.
    const std::size_t first =
        messages.size() > kSummaryMessages ? messages.size() - kSummaryMessages : 0;
    for (std::size_t i = first; i < messages.size(); ++i) {
      const TalkMessageDto& message = messages[i];
      summary += "- **" + message.sender + "** (" + message.kind + "): " + message.body + "\n";
    }
  }
  return summary;
}

// Keeps message order and does not merge duplicates, so a file shared twice yields two links. A
// message without a name for its attachment shows the URI instead.
std::vector<TaskAttachmentDto> attachment_links(const std::vector<TalkMessageDto>& messages) {
  std::vector<TaskAttachmentDto> links;
  for (const TalkMessageDto& message : messages) {
    if (is_blank(message.attachment_uri)) continue;
    links.push_back(TaskAttachmentDto{
        .name = message.attachment_name.empty() ? message.attachment_uri : message.attachment_name,
        .uri = message.attachment_uri,
        .kind = std::string(kTaskTag),
    });
  }
  return links;
}

base::Result<std::vector<TalkMessageDto>> oldest_messages(db::Connection& connection,
                                                          std::string_view channel_id) {
  // rowid settles the order of messages that share a millisecond. The limit bounds both the
  // summary and the attachment links, since both are built from this one result.
  db::Statement statement = TRY(connection.prepare(
      "SELECT " + std::string(chat_internal::kMessageColumns) +
      " FROM talk_messages WHERE channel_id=?1 ORDER BY created_at_ms ASC, rowid ASC LIMIT 400"));
  TRY(statement.bind_all(channel_id));
  return chat_internal::read_message_rows(statement);
}

CreateProjectReq project_request(std::string name, std::string description, std::string color,
                                 const TalkChannelDto& channel, std::string owner_email) {
  CreateProjectReq request{};
  request.name = std::move(name);
  request.description = std::move(description);
  request.status = "active";
  request.color = std::move(color);
  request.tags = {std::string(kTaskTag)};
  request.priority = "medium";
  request.members = channel.participants;
  request.owner_email = std::move(owner_email);
  return request;
}

}  // namespace

base::Result<ConvertTalkResultDto> convert_talk_channel(VaultManager& vault,
                                                        std::string_view channel_id,
                                                        ConvertTalkReq request) {
  const std::string owner_email = get_quendrial_auth(vault).account_email;
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Connection& connection = lock.connection();
  db::Transaction transaction = TRY(db::Transaction::begin(connection));
  auto found = TRY(chat_internal::read_channel(connection, channel_id));
  if (!found) {
    return base::Error::not_found("Talk channel " + std::string(channel_id) + " not found");
  }
  const TalkChannelDto channel = std::move(*found);
  const auto messages = TRY(oldest_messages(connection, channel_id));
  std::string summary = conversation_summary(channel, messages);
  std::vector<TaskAttachmentDto> links = attachment_links(messages);
  // A missing title and one made only of whitespace both end up empty here and fall back to the
  // channel name.
  std::string title = request.title ? chat_internal::trimmed(*request.title) : std::string();
  if (title.empty()) title = channel.name;
  const std::string source_ref = "murrowen:" + std::string(channel_id);

  // Both outcomes move from title, summary and links. That works because this branch always
  // returns, leaving them intact for the project code below.
  if (request.target == "task") {
    std::string project_id;
    // The project named in the request wins, then the one already linked to the channel; a new
    // holder project is created only when both are absent.
    if (request.project_id && !is_blank(*request.project_id)) {
      project_id = *request.project_id;
    } else if (!channel.project_id.empty()) {
      project_id = channel.project_id;
    } else {
      ProjectDto holder =
          TRY(create_project_conn(vault, connection,
                                  project_request("Murrowen · " + channel.name, channel.topic,
                                                  "#7c3aed", channel, owner_email)));
      project_id = holder.id;
    }
    CreateProjectTaskReq task_request{};
    task_request.title = std::move(title);
    task_request.description = std::move(summary);
    task_request.status = "todo";
    task_request.priority = "medium";
    // The first participant becomes the assignee; the empty check guards the index.
    task_request.assignee = channel.participants.empty() ? std::string() : channel.participants[0];
    task_request.folder_uri = channel.linked_folder_uri;
    task_request.attachments = std::move(links);
    task_request.source_ref = source_ref;
    ProjectTaskDto task =
        TRY(create_project_task_conn(vault, connection, project_id, std::move(task_request)));
    TRY(transaction.commit());
    return ConvertTalkResultDto{.target = "task", .project = std::nullopt, .task = std::move(task)};
  }

  ProjectDto project = TRY(create_project_conn(
      vault, connection,
      project_request(std::move(title), std::move(summary), "#2563eb", channel, owner_email)));
  // Every project folder is a root of the agents' file sandbox: a folder that only another
  // machine's copy of the room names stays with the room and the task until the user sets it.
  if (!is_blank(channel.linked_folder_uri) &&
      !TRY(chat_internal::linked_folder_from_peer(connection, channel_id))) {
    AddProjectFolderReq folder{};
    folder.label = "Murrowen mappa";
    folder.uri = channel.linked_folder_uri;
    folder.kind = "local";
    TRY(add_project_folder_conn(vault, connection, project.id, std::move(folder)));
  }
  if (!links.empty()) {
    CreateProjectTaskReq files{};
    files.title = "Megosztott fájlok a megbeszélésből";
    files.description = "A Murrowen szobából automatikusan csatolt fájlok.";
    files.status = "todo";
    files.priority = "medium";
    files.folder_uri = channel.linked_folder_uri;
    files.attachments = std::move(links);
    files.source_ref = source_ref;
    TRY(create_project_task_conn(vault, connection, project.id, std::move(files)));
  }
  // Once this link is stored, a later conversion to a task that names no project lands in this
  // one.
  TRY(connection.execute("UPDATE talk_channels SET project_id=?1 WHERE id=?2", project.id,
                         channel_id));
  // Read again because the earlier copy predates the folder, the file task and the channel link.
  // It runs before the commit, so a failed read also keeps the conversion from being committed.
  auto stored = TRY(read_project_by_id(connection, project.id));
  TRY(transaction.commit());
  return ConvertTalkResultDto{
      .target = "project", .project = std::move(stored), .task = std::nullopt};
}

}  // namespace varmello::vault
