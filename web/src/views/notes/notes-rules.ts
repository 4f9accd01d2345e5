// The notes board's pure rules: the record, colours, filtering, and the broadcast message that
// keeps the windows of one browser in step.
import type { NoteAttachmentDto, NoteChecklistItemDto, NoteDto } from "../../generated/records";

export type NoteChecklistItem = NoteChecklistItemDto;
export type NoteAttachment = NoteAttachmentDto;
export type Note = NoteDto;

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
  type?: string; // "all", "notes" (no linked project) or "tasks" (a linked project)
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
    if (filter.type === "tasks" && !note.linked_project_id) return false;
    if (filter.type === "notes" && note.linked_project_id) return false;
    if (!needle) return true;
    return [note.title, note.body, note.folder, ...note.labels, ...note.checklist.map((c) => c.text)].some((field) =>
      field.toLowerCase().includes(needle),
    );
  });
}

/** Every folder (the user's own of this session too) and label the notes use, sorted; folders by
 *  the locale's comparison. */
export function noteFacets(
  notes: readonly Note[],
  ownFolders: readonly string[] = [],
  locale?: string,
): { folders: string[]; labels: string[] } {
  const folders = new Set<string>(ownFolders.filter(Boolean));
  const labels = new Set<string>();
  for (const note of notes) {
    if (note.folder) folders.add(note.folder);
    for (const label of note.labels) if (label.trim()) labels.add(label);
  }
  return { folders: [...folders].sort((a, b) => a.localeCompare(b, locale)), labels: [...labels].sort() };
}

/** The checklist with the item at `index` ticked or unticked. */
export function toggledItem(list: NoteChecklistItem[], index: number): NoteChecklistItem[] {
  return list.map((item, at) => (at === index ? { ...item, done: !item.done } : item));
}

/**
 * A checklist edited in one place (`mine`, from `base`, the list that place last stored) while
 * the stored list became `theirs` (a tick or an item given on the card, or in another window).
 * Each item takes the fields this place changed and keeps the stored ones otherwise; an item this
 * place removed stays removed, one removed in the stored list goes unless changed here, and
 * items added in either place are all kept (this place's in its order, the others after them).
 */
export function mergedChecklist(
  base: NoteChecklistItem[],
  mine: NoteChecklistItem[],
  theirs: NoteChecklistItem[],
): NoteChecklistItem[] {
  const before = new Map(base.map((item) => [item.id, item]));
  const stored = new Map(theirs.map((item) => [item.id, item]));
  const merged: NoteChecklistItem[] = [];
  for (const item of mine) {
    const was = before.get(item.id);
    const now = stored.get(item.id);
    if (!was) {
      merged.push(item);
    } else if (!now) {
      if (item.text !== was.text || item.done !== was.done) merged.push(item);
    } else {
      merged.push({
        ...now,
        text: item.text !== was.text ? item.text : now.text,
        done: item.done !== was.done ? item.done : now.done,
      });
    }
  }
  const taken = new Set(merged.map((item) => item.id));
  for (const item of theirs) {
    if (!before.has(item.id) && !taken.has(item.id)) merged.push(item);
  }
  return merged;
}

export function checklistProgress(note: Note): { done: number; total: number } {
  return { done: note.checklist.filter((item) => item.done).length, total: note.checklist.length };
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

/** The editor's fields, compared to see whether an edit still needs saving. */
export function noteFingerprint(
  note: Pick<
    Note,
    | "title"
    | "body"
    | "color"
    | "pinned"
    | "labels"
    | "checklist"
    | "attachments"
    | "folder"
    | "linked_project_id"
    | "linked_task_id"
    | "sync_scope"
    | "share_scope"
  >,
): string {
  return JSON.stringify([
    note.title,
    note.body,
    note.color,
    note.pinned,
    note.labels,
    note.checklist,
    note.attachments,
    note.folder,
    note.linked_project_id,
    note.linked_task_id,
    note.sync_scope,
    note.share_scope,
  ]);
}

/** A custom colour: one that resolves and is none of the palette's. */
export function isCustomColor(color: string): boolean {
  const hex = noteColorHex(color);
  return hex !== null && !NOTE_PALETTE.some((row) => row.hex === hex);
}

/** A typed label as stored: trimmed, without leading "#" and without commas. */
export function cleanLabel(text: string): string {
  return text.trim().replace(/,/g, "").replace(/^#+/, "").trim();
}

/** The labels with a typed one added, unless it is empty or already there (ignoring case). */
export function addLabel(labels: readonly string[], text: string): string[] {
  const label = cleanLabel(text);
  if (!label || labels.some((l) => l.toLowerCase() === label.toLowerCase())) return [...labels];
  return [...labels, label];
}

/** Labels in use and not on the note: at most 5 in the compact form, 8 otherwise. */
export function labelSuggestions(inUse: readonly string[], own: readonly string[], compact: boolean): string[] {
  const mine = new Set(own.map((l) => l.toLowerCase()));
  return inUse.filter((l) => !mine.has(l.toLowerCase())).slice(0, compact ? 5 : 8);
}

/** A time as the notes' bars show it (the last save, the last sync): its hour and minute in the
 *  page's locale. */
export function clockTime(ms: number, locale: string): string {
  return new Date(ms).toLocaleTimeString(locale, { hour: "2-digit", minute: "2-digit" });
}

/** Whether the notes take part in the cloud sync: signed in, cloud sync on and notes not masked. */
export function notesCloudSyncOn(authenticated: boolean, mask: Record<string, unknown> | null | undefined): boolean {
  return authenticated && mask?.cloud_sync_enabled === true && mask?.notes !== false;
}

/** The number of top-level notes of the archive state that are linked to a project. */
export function taskCount(notes: readonly Note[], archived: boolean): number {
  return notes.filter((n) => n.archived === archived && !n.parent_note_id && n.linked_project_id).length;
}

export type Translate = (hu: string, en: string) => string;

export const TASK_PRIORITIES: ReadonlyArray<{ id: string; hu: string; en: string; hex: string }> = [
  { id: "urgent", hu: "Sürgős", en: "Urgent", hex: "#DC2626" },
  { id: "high", hu: "Magas", en: "High", hex: "#EA580C" },
  { id: "medium", hu: "Közepes", en: "Medium", hex: "#2563EB" },
  { id: "low", hu: "Alacsony", en: "Low", hex: "#64748B" },
];

/** A task priority's row; an unknown priority shows as medium. */
export function priorityOf(id: string) {
  return TASK_PRIORITIES.find((p) => p.id === id) ?? TASK_PRIORITIES[2];
}

export interface BoardColumn {
  id: string;
  name: string;
  color: string;
  is_done: boolean;
}
export interface ProjectBoard {
  id: string;
  name: string;
  columns: BoardColumn[];
}
export interface ProjectTaskRow {
  id: string;
  title: string;
  status: string;
  priority: string;
  board_id: string;
}
export interface ProjectRow {
  id: string;
  name: string;
  color: string;
  tasks: ProjectTaskRow[];
  boards: ProjectBoard[];
}

export function defaultColumns(tr: Translate): BoardColumn[] {
  return [
    { id: "todo", name: tr("Teendő", "To Do"), color: "#64748B", is_done: false },
    { id: "in_progress", name: tr("Folyamatban", "In Progress"), color: "#2563EB", is_done: false },
    { id: "done", name: tr("Kész", "Done"), color: "#10B981", is_done: true },
  ];
}

/** The columns a linked task's status is chosen from: its board's, else the project's first
 *  board's, else the default three. */
export function taskColumns(project: ProjectRow | undefined, task: ProjectTaskRow | undefined, tr: Translate) {
  const boards = project?.boards ?? [];
  const own = task ? boards.find((b) => b.id === task.board_id) : undefined;
  const columns = own?.columns?.length ? own.columns : boards[0]?.columns?.length ? boards[0].columns : [];
  return columns.length ? columns : defaultColumns(tr);
}

export interface PromoteChoice {
  projectId: string;
  boardId: string;
  status: string;
}

/** The board and column a promotion starts with in a project: its first board (else
 *  "default") and that board's first column (else "todo"). */
export function promoteStart(project: ProjectRow | undefined): PromoteChoice {
  const board = project?.boards?.[0];
  return { projectId: project?.id ?? "", boardId: board?.id ?? "default", status: board?.columns?.[0]?.id ?? "todo" };
}

/** A note as a Markdown file. */
export function noteMarkdown(note: Note, subNotes: readonly Note[], projectName: string, tr: Translate): string {
  const lines = [`# ${note.title || tr("Jegyzet", "Note")}`];
  const meta: string[] = [];
  if (note.folder) meta.push(`${tr("Mappa:", "Folder:")} ${note.folder}`);
  if (note.labels.length) meta.push(`${tr("Címkék:", "Labels:")} ${note.labels.map((l) => `#${l}`).join(", ")}`);
  if (note.linked_project_id) meta.push(`${tr("Projekt:", "Project:")} ${projectName}`);
  if (note.share_scope && note.share_scope !== "private")
    meta.push(`${tr("Megosztás:", "Sharing:")} ${note.share_scope}`);
  if (meta.length) lines.push("", `> ${meta.join(" · ")}`);
  lines.push("", note.body.trim());
  if (note.checklist.length) {
    lines.push("", tr("## Teendők", "## Checklist"));
    for (const item of note.checklist) lines.push(`${item.done ? "- [x] " : "- [ ] "}${item.text}`);
  }
  if (note.attachments.length) {
    lines.push("", tr("## Csatolmányok", "## Attachments"));
    for (const a of note.attachments) lines.push(`- [${a.kind}] ${a.name}: ${a.uri}`);
  }
  if (subNotes.length) {
    lines.push("", tr("## Aljegyzetek", "## Sub-notes"));
    for (const sub of subNotes) {
      lines.push("", `### ${sub.title || tr("Aljegyzet", "Sub-note")}`);
      if (sub.body.trim()) lines.push("", sub.body.trim());
    }
  }
  return `${lines.join("\n")}\n`;
}

/** The file name of a note's Markdown export. */
export function noteFileName(title: string): string {
  const base = title
    .toLowerCase()
    .replace(/[^a-z0-9áéíóöőúüű_-]+/g, "-")
    .replace(/^-+|-+$/g, "");
  return `${base || "note"}.md`;
}

export interface MarkdownSnippet {
  prefix: string;
  suffix: string;
  placeholder: string;
}

/** The text area after a toolbar snippet: the selection (else the placeholder) wrapped in the
 *  prefix and suffix, and the range that stays selected. */
export function applySnippet(
  text: string,
  start: number,
  end: number,
  snippet: MarkdownSnippet,
): { text: string; start: number; end: number } {
  const inner = text.slice(start, end) || snippet.placeholder;
  const next = text.slice(0, start) + snippet.prefix + inner + snippet.suffix + text.slice(end);
  const from = start + snippet.prefix.length;
  return { text: next, start: from, end: from + inner.length };
}

/** A snippet appended when there is no text area: on a new line. */
export function appendSnippet(text: string, snippet: MarkdownSnippet): string {
  const piece = snippet.prefix + snippet.placeholder + snippet.suffix;
  return text ? `${text}\n${piece}` : piece;
}

/** An attachment's name: the typed one, else the location's last segment without trailing
 *  slashes, else the location. */
export function attachmentName(typed: string, uri: string): string {
  return typed.trim() || uri.replace(/\/+$/, "").split("/").pop() || uri;
}
