// Sample records for the notes view's tests.
import type { Note } from "./notes-rules";

/** A note with every field empty or at its default, with the given fields set. */
export const sampleNote = (fields: Partial<Note>): Note => ({
  id: "n",
  title: "",
  body: "",
  color: "default",
  pinned: false,
  archived: false,
  labels: [],
  checklist: [],
  linked_project_id: "",
  linked_task_id: "",
  folder: "",
  parent_note_id: "",
  attachments: [],
  sync_scope: "default",
  share_scope: "private",
  created_at_ms: 0,
  updated_at_ms: 0,
  ...fields,
});
