#pragma once
// The records of notes and of the clipboard history as every part of the system sees them:
// checklist entries and attachment links, whole notes, clipboard items, and the requests that
// create, change and promote them. Each record is declared once; its JSON reader and writer and
// its row mapping follow from the declaration.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "vault/projects/project_records.h"

namespace varmello::vault {

inline std::string default_attachment_kind() { return "file"; }
inline std::string default_sync_scope() { return "default"; }
inline std::string default_share_scope() { return "private"; }
inline std::string default_note_color() { return "default"; }
inline std::string default_clip_kind() { return "text"; }

struct NoteChecklistItemDto {
  std::string id;
  std::string text;
  bool done = false;
  friend bool operator==(const NoteChecklistItemDto&, const NoteChecklistItemDto&) = default;
};
VARMELLO_RECORD(NoteChecklistItemDto, JREQ(id), JREQ(text), JDEF(done));

struct NoteAttachmentDto {
  std::string id;
  std::string name;
  std::string uri;
  std::string kind = default_attachment_kind();
  friend bool operator==(const NoteAttachmentDto&, const NoteAttachmentDto&) = default;
};
VARMELLO_RECORD(NoteAttachmentDto, JREQ(id), JDEF(name), JDEF(uri), JDEF(kind));

// One note. `linked_project_id` and `linked_task_id` name the task a promotion made of it.
struct NoteDto {
  std::string id;
  std::string title;
  std::string body;
  std::string color = default_note_color();
  bool pinned = false;
  bool archived = false;
  std::vector<std::string> labels;
  std::vector<NoteChecklistItemDto> checklist;
  std::string linked_project_id;
  std::string linked_task_id;
  std::string folder;
  std::string parent_note_id;
  std::vector<NoteAttachmentDto> attachments;
  std::string sync_scope = default_sync_scope();
  std::string share_scope = default_share_scope();
  std::uint64_t created_at_ms = 0;
  std::uint64_t updated_at_ms = 0;
  friend bool operator==(const NoteDto&, const NoteDto&) = default;
};
VARMELLO_RECORD(NoteDto, JREQ(id), JREQ(title), JREQ(body), JREQ(color), JREQ(pinned),
                JREQ(archived), JREQ(labels), JREQ(checklist), JREQ(linked_project_id),
                JREQ(linked_task_id), JDEF(folder), JDEF(parent_note_id), JDEF(attachments),
                JDEF(sync_scope), JDEF(share_scope), JREQ(created_at_ms), JREQ(updated_at_ms));

// The body that creates a note; every key may be absent. The scopes stay empty here: creation
// fills in "default" and "private" for blank ones.
struct CreateNoteReq {
  std::string title;
  std::string body;
  std::string color = default_note_color();
  bool pinned = false;
  std::vector<std::string> labels;
  std::vector<NoteChecklistItemDto> checklist;
  std::string folder;
  std::string parent_note_id;
  std::string linked_project_id;
  std::string linked_task_id;
  std::vector<NoteAttachmentDto> attachments;
  std::string sync_scope;
  std::string share_scope;
};
VARMELLO_RECORD(CreateNoteReq, JDEF(title), JDEF(body), JDEF(color), JDEF(pinned), JDEF(labels),
                JDEF(checklist), JDEF(folder), JDEF(parent_note_id), JDEF(linked_project_id),
                JDEF(linked_task_id), JDEF(attachments), JDEF(sync_scope), JDEF(share_scope));

// The body that changes a note: an absent or null key keeps the stored value. With
// `expected_updated_at_ms`, the change is refused when the stored note's update time differs.
struct UpdateNoteReq {
  std::optional<std::string> title;
  std::optional<std::string> body;
  std::optional<std::string> color;
  std::optional<bool> pinned;
  std::optional<bool> archived;
  std::optional<std::vector<std::string>> labels;
  std::optional<std::vector<NoteChecklistItemDto>> checklist;
  std::optional<std::string> folder;
  std::optional<std::string> parent_note_id;
  std::optional<std::string> linked_project_id;
  std::optional<std::string> linked_task_id;
  std::optional<std::vector<NoteAttachmentDto>> attachments;
  std::optional<std::string> sync_scope;
  std::optional<std::string> share_scope;
  std::optional<std::uint64_t> expected_updated_at_ms;
};
VARMELLO_RECORD(UpdateNoteReq, JDEF(title), JDEF(body), JDEF(color), JDEF(pinned), JDEF(archived),
                JDEF(labels), JDEF(checklist), JDEF(folder), JDEF(parent_note_id),
                JDEF(linked_project_id), JDEF(linked_task_id), JDEF(attachments), JDEF(sync_scope),
                JDEF(share_scope), JDEF(expected_updated_at_ms));

struct PromoteNoteToTaskReq {
  std::string project_id;
  std::string board_id;
  std::string status;
  std::string priority = default_priority();
  bool promote_checklist_as_subtasks = false;
};
VARMELLO_RECORD(PromoteNoteToTaskReq, JREQ(project_id), JDEF(board_id), JDEF(status),
                JDEF(priority), JDEF(promote_checklist_as_subtasks));

// The promoted note, linked to its main task, and that task. Sub-tasks stay in the project.
struct PromoteNoteResultDto {
  NoteDto note;
  ProjectTaskDto task;
};
VARMELLO_RECORD(PromoteNoteResultDto, JREQ(note), JREQ(task));

// One snippet of the clipboard history.
struct ClipboardItemDto {
  std::string id;
  std::string kind;
  std::string title;
  std::string content;
  std::string image_data;
  std::string source_app;
  std::vector<std::string> tags;
  bool pinned = false;
  bool favorite = false;
  std::string workspace_id;
  std::string sync_scope = default_sync_scope();
  std::string share_scope = default_share_scope();
  std::uint64_t created_at_ms = 0;
  std::uint64_t updated_at_ms = 0;
  friend bool operator==(const ClipboardItemDto&, const ClipboardItemDto&) = default;
};
VARMELLO_RECORD(ClipboardItemDto, JREQ(id), JREQ(kind), JREQ(title), JREQ(content),
                JDEF(image_data), JDEF(source_app), JDEF(tags), JDEF(pinned), JDEF(favorite),
                JDEF(workspace_id), JDEF(sync_scope), JDEF(share_scope), JREQ(created_at_ms),
                JREQ(updated_at_ms));

struct CreateClipboardItemReq {
  std::string kind = default_clip_kind();
  std::string title;
  std::string content;
  std::string image_data;
  std::string source_app;
  std::vector<std::string> tags;
  bool pinned = false;
  bool favorite = false;
  std::string workspace_id;
  std::string sync_scope;
  std::string share_scope;
};
VARMELLO_RECORD(CreateClipboardItemReq, JDEF(kind), JDEF(title), JDEF(content), JDEF(image_data),
                JDEF(source_app), JDEF(tags), JDEF(pinned), JDEF(favorite), JDEF(workspace_id),
                JDEF(sync_scope), JDEF(share_scope));

// An absent or null key keeps the stored value; present values are stored as sent.
struct UpdateClipboardItemReq {
  std::optional<std::string> kind;
  std::optional<std::string> title;
  std::optional<std::string> content;
  std::optional<std::string> image_data;
  std::optional<std::string> source_app;
  std::optional<std::vector<std::string>> tags;
  std::optional<bool> pinned;
  std::optional<bool> favorite;
  std::optional<std::string> workspace_id;
  std::optional<std::string> sync_scope;
  std::optional<std::string> share_scope;
};
VARMELLO_RECORD(UpdateClipboardItemReq, JDEF(kind), JDEF(title), JDEF(content), JDEF(image_data),
                JDEF(source_app), JDEF(tags), JDEF(pinned), JDEF(favorite), JDEF(workspace_id),
                JDEF(sync_scope), JDEF(share_scope));

}  // namespace varmello::vault
