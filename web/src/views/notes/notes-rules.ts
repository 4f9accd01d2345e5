// The notes board's pure rules: the record, colours, filtering, and the broadcast message that
// keeps the windows of one browser in step.

export interface NoteChecklistItem {
  id: string;
  text: string;
  done: boolean;
}
export interface NoteAttachment {
  id: string;
  name: string;
  uri: string;
  kind: string;
}
export interface Note {
  id: string;
  title: string;
  body: string;
  color: string;
  pinned: boolean;
  archived: boolean;
  labels: string[];
  checklist: NoteChecklistItem[];
  linked_project_id: string;
  linked_task_id: string;
  folder: string;
  parent_note_id: string;
  attachments: NoteAttachment[];
  sync_scope: string;
  share_scope: string;
  created_at_ms: number;
  updated_at_ms: number;
}

export const NOTE_PALETTE: ReadonlyArray<{ id: string; hu: string; en: string; hex: string }> = [
  { id: "amber", hu: "Méz", en: "Amber", hex: "#F59E0B" },
  { id: "orange", hu: "Narancs", en: "Orange", hex: "#EA580C" },
  { id: "rose", hu: "Korall", en: "Coral", hex: "#F43F5E" },
  { id: "violet", hu: "Levendula", en: "Violet", hex: "#8B5CF6" },
  { id: "blue", hu: "Kobalt", en: "Blue", hex: "#2563EB" },
  { id: "sky", hu: "Égkék", en: "Sky", hex: "#0EA5E9" },
  { id: "emerald", hu: "Menta", en: "Emerald", hex: "#10B981" },
  { id: "teal", hu: "Türkiz", en: "Teal", hex: "#14B8A6" },
];

/** The hex colour of a note colour: a palette id or a hex colour; nothing for "default". */
export function noteColorHex(color: string): string | null {
  const value = color.trim();
  if (!value || value === "default") return null;
  const entry = NOTE_PALETTE.find((row) => row.id === value.toLowerCase());
  if (entry) return entry.hex;
  return /^#[0-9a-f]{3}([0-9a-f]{3})?$/i.test(value) ? value.toUpperCase() : null;
}

export interface NoteFilter {
  search: string;
  archived: boolean;
  folder: string; // "all", "none" or a folder name
  label: string; // "all" or a label
}

export function filterNotes(notes: readonly Note[], filter: NoteFilter): Note[] {
  const needle = filter.search.trim().toLowerCase();
  return notes.filter((note) => {
    if (note.archived !== filter.archived) return false;
    // Sub-notes live inside their parent's editor; the board shows them only to a search.
    if (note.parent_note_id && !needle) return false;
    if (filter.folder === "none" && note.folder) return false;
    if (filter.folder !== "all" && filter.folder !== "none" && note.folder !== filter.folder) return false;
    if (filter.label !== "all" && !note.labels.includes(filter.label)) return false;
    if (!needle) return true;
    return [note.title, note.body, note.folder, ...note.labels, ...note.checklist.map((c) => c.text)].some((field) =>
      field.toLowerCase().includes(needle),
    );
  });
}

/** Every folder and label the notes use, sorted. */
export function noteFacets(notes: readonly Note[]): { folders: string[]; labels: string[] } {
  const folders = new Set<string>();
  const labels = new Set<string>();
  for (const note of notes) {
    if (note.folder) folders.add(note.folder);
    for (const label of note.labels) if (label.trim()) labels.add(label);
  }
  return { folders: [...folders].sort(), labels: [...labels].sort() };
}

export function checklistProgress(note: Note): { done: number; total: number } {
  return { done: note.checklist.filter((item) => item.done).length, total: note.checklist.length };
}

/** Labels typed as one comma-separated text: trimmed, blanks and repeats dropped. */
export function parseLabels(text: string): string[] {
  const seen = new Set<string>();
  for (const part of text.split(",")) {
    const label = part.trim();
    if (label) seen.add(label);
  }
  return [...seen];
}

export const NOTES_CHANNEL = "quendrial-notes-sync";
export const NOTES_PING_KEY = "quendrial_notes_sync_ping";

export interface NoteUpdatedMessage {
  type: "note-updated";
  noteId: string;
  ts: number;
}

export function isNoteUpdated(data: unknown): data is NoteUpdatedMessage {
  const value = data as NoteUpdatedMessage | null;
  return !!value && value.type === "note-updated" && typeof value.noteId === "string";
}

/** The card's editable fields, compared to see whether an edit still needs saving. */
export function noteFingerprint(
  note: Pick<Note, "title" | "body" | "color" | "labels" | "checklist" | "attachments" | "folder">,
): string {
  return JSON.stringify([
    note.title,
    note.body,
    note.color,
    note.labels,
    note.checklist,
    note.attachments,
    note.folder,
  ]);
}
