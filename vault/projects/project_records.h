#pragma once
// The records of projects and tasks as every part of the system sees them: kanban boards and
// their columns, folder and attachment links, tasks with their checklists, whole projects, and
// the requests that create and change them. Each record is declared once; its JSON reader and
// writer and its row mapping follow from the declaration.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"

namespace varmello::vault {

inline std::string default_project_color() { return "#2563eb"; }
inline std::string default_col_color() { return "#64748b"; }
inline std::string default_priority() { return "medium"; }
inline std::string default_board_id() { return "default"; }
inline std::string default_task_status() { return "todo"; }
inline std::string default_project_status() { return "active"; }
inline std::string default_folder_kind() { return "local"; }

struct KanbanColumnDto {
  std::string id;
  std::string name;
  std::string color = default_col_color();
  bool is_done = false;
  friend bool operator==(const KanbanColumnDto&, const KanbanColumnDto&) = default;
};
VARMELLO_RECORD(KanbanColumnDto, JREQ(id), JREQ(name), JDEF(color), JDEF(is_done));

struct KanbanBoardDto {
  std::string id;
  std::string name;
  std::string description;
  std::string color = default_project_color();
  std::vector<KanbanColumnDto> columns;
  friend bool operator==(const KanbanBoardDto&, const KanbanBoardDto&) = default;
};
VARMELLO_RECORD(KanbanBoardDto, JREQ(id), JREQ(name), JDEF(description), JDEF(color),
                JDEF(columns));

// A folder linked to a project.
struct ProjectFolderDto {
  std::string id;
  std::string project_id;
  std::string label;
  std::string uri;
  std::string kind;
  std::string drive_id;
  std::string machine_name;
  std::uint64_t created_at_ms = 0;
  friend bool operator==(const ProjectFolderDto&, const ProjectFolderDto&) = default;
};
VARMELLO_RECORD(ProjectFolderDto, JREQ(id), JREQ(project_id), JREQ(label), JREQ(uri), JREQ(kind),
                JREQ(drive_id), JREQ(machine_name), JREQ(created_at_ms));

// A file or another module's item attached to a task.
struct TaskAttachmentDto {
  std::string name;
  std::string uri;
  std::string kind;
  friend bool operator==(const TaskAttachmentDto&, const TaskAttachmentDto&) = default;
};
VARMELLO_RECORD(TaskAttachmentDto, JREQ(name), JREQ(uri), JDEF(kind));

struct TaskChecklistItemDto {
  std::string id;
  std::string text;
  bool done = false;
  friend bool operator==(const TaskChecklistItemDto&, const TaskChecklistItemDto&) = default;
};
VARMELLO_RECORD(TaskChecklistItemDto, JREQ(id), JREQ(text), JDEF(done));

// One task. `status` names a column of its board; `source_ref` names the record it was made
// from ("wendolary:<note>", "murrowen:<channel>", "tessorin:<envelope>", ...).
struct ProjectTaskDto {
  std::string id;
  std::string project_id;
  std::string board_id = default_board_id();
  std::string parent_task_id;
  std::string title;
  std::string description;
  std::string status;
  std::string priority;
  std::string assignee;
  std::string due_date;
  std::string folder_uri;
  std::vector<TaskChecklistItemDto> checklist;
  std::vector<TaskAttachmentDto> attachments;
  std::string source_ref;
  std::uint64_t created_at_ms = 0;
  std::uint64_t updated_at_ms = 0;
  friend bool operator==(const ProjectTaskDto&, const ProjectTaskDto&) = default;
};
VARMELLO_RECORD(ProjectTaskDto, JREQ(id), JREQ(project_id), JDEF(board_id), JDEF(parent_task_id),
                JREQ(title), JREQ(description), JREQ(status), JREQ(priority), JREQ(assignee),
                JREQ(due_date), JDEF(folder_uri), JDEF(checklist), JREQ(attachments),
                JREQ(source_ref), JREQ(created_at_ms), JREQ(updated_at_ms));

// A whole project: its own fields with its boards, linked folders and tasks.
struct ProjectDto {
  std::string id;
  std::string name;
  std::string description;
  std::string status;
  std::string color;
  std::vector<std::string> tags;
  std::string owner_email;
  std::string client_name;
  std::string owner_name;
  std::string start_date;
  std::string due_date;
  std::string budget;
  std::string priority = default_priority();
  std::string repository_url;
  std::vector<std::string> members;
  std::string parent_id;
  std::string department;
  std::vector<KanbanBoardDto> boards;
  std::uint64_t created_at_ms = 0;
  std::uint64_t updated_at_ms = 0;
  std::vector<ProjectFolderDto> folders;
  std::vector<ProjectTaskDto> tasks;
  friend bool operator==(const ProjectDto&, const ProjectDto&) = default;
};
VARMELLO_RECORD(ProjectDto, JREQ(id), JREQ(name), JREQ(description), JREQ(status), JREQ(color),
                JREQ(tags), JREQ(owner_email), JDEF(client_name), JDEF(owner_name),
                JDEF(start_date), JDEF(due_date), JDEF(budget), JDEF(priority),
                JDEF(repository_url), JDEF(members), JDEF(parent_id), JDEF(department),
                JDEF(boards), JREQ(created_at_ms), JREQ(updated_at_ms), JREQ(folders), JREQ(tasks));

// The body that creates a project; absent keys take the defaults below.
struct CreateProjectReq {
  std::string name;
  std::string description;
  std::string status = default_project_status();
  std::string color = default_project_color();
  std::vector<std::string> tags;
  std::string owner_email;
  std::string client_name;
  std::string owner_name;
  std::string start_date;
  std::string due_date;
  std::string budget;
  std::string priority = default_priority();
  std::string repository_url;
  std::vector<std::string> members;
  std::string parent_id;
  std::string department;
  std::vector<KanbanBoardDto> boards;
};
VARMELLO_RECORD(CreateProjectReq, JREQ(name), JDEF(description), JDEF(status), JDEF(color),
                JDEF(tags), JDEF(owner_email), JDEF(client_name), JDEF(owner_name),
                JDEF(start_date), JDEF(due_date), JDEF(budget), JDEF(priority),
                JDEF(repository_url), JDEF(members), JDEF(parent_id), JDEF(department),
                JDEF(boards));

// The body that changes a project: an absent or null key keeps the stored value.
struct UpdateProjectReq {
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<std::string> status;
  std::optional<std::string> color;
  std::optional<std::vector<std::string>> tags;
  std::optional<std::string> owner_email;
  std::optional<std::string> client_name;
  std::optional<std::string> owner_name;
  std::optional<std::string> start_date;
  std::optional<std::string> due_date;
  std::optional<std::string> budget;
  std::optional<std::string> priority;
  std::optional<std::string> repository_url;
  std::optional<std::vector<std::string>> members;
  std::optional<std::string> parent_id;
  std::optional<std::string> department;
  std::optional<std::vector<KanbanBoardDto>> boards;
};
VARMELLO_RECORD(UpdateProjectReq, JREQ(name), JREQ(description), JREQ(status), JREQ(color),
                JREQ(tags), JREQ(owner_email), JREQ(client_name), JREQ(owner_name),
                JREQ(start_date), JREQ(due_date), JREQ(budget), JREQ(priority),
                JREQ(repository_url), JREQ(members), JREQ(parent_id), JREQ(department),
                JREQ(boards));

struct AddProjectFolderReq {
  std::string label;
  std::string uri;
  std::string kind = default_folder_kind();
  std::string drive_id;
  std::string machine_name;
};
VARMELLO_RECORD(AddProjectFolderReq, JREQ(label), JREQ(uri), JDEF(kind), JDEF(drive_id),
                JDEF(machine_name));

struct CreateProjectTaskReq {
  std::string title;
  std::string board_id;
  std::string parent_task_id;
  std::string description;
  std::string status = default_task_status();
  std::string priority = default_priority();
  std::string assignee;
  std::string due_date;
  std::string folder_uri;
  std::vector<TaskChecklistItemDto> checklist;
  std::vector<TaskAttachmentDto> attachments;
  std::string source_ref;
};
VARMELLO_RECORD(CreateProjectTaskReq, JREQ(title), JDEF(board_id), JDEF(parent_task_id),
                JDEF(description), JDEF(status), JDEF(priority), JDEF(assignee), JDEF(due_date),
                JDEF(folder_uri), JDEF(checklist), JDEF(attachments), JDEF(source_ref));

// An absent or null key keeps the stored value. With `expected_updated_at_ms`, the change is
// refused when the stored task's update time differs.
struct UpdateProjectTaskReq {
  std::optional<std::string> title;
  std::optional<std::string> board_id;
  std::optional<std::string> parent_task_id;
  std::optional<std::string> description;
  std::optional<std::string> status;
  std::optional<std::string> priority;
  std::optional<std::string> assignee;
  std::optional<std::string> due_date;
  std::optional<std::string> folder_uri;
  std::optional<std::vector<TaskChecklistItemDto>> checklist;
  std::optional<std::vector<TaskAttachmentDto>> attachments;
  std::optional<std::string> source_ref;
  std::optional<std::uint64_t> expected_updated_at_ms;
};
VARMELLO_RECORD(UpdateProjectTaskReq, JDEF(title), JDEF(board_id), JDEF(parent_task_id),
                JDEF(description), JDEF(status), JDEF(priority), JDEF(assignee), JDEF(due_date),
                JDEF(folder_uri), JDEF(checklist), JDEF(attachments), JDEF(source_ref),
                JDEF(expected_updated_at_ms));

}  // namespace varmello::vault

// Its reader and writer are compiled once (project_records_codec.cc): the super-app snapshot and
// the routes hold lists of them.
VARMELLO_EXTERN_CODEC(varmello::vault::ProjectDto);
