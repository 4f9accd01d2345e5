// The rules of what the projects view hands to others and takes from them: an item another
// module handed over (as a task, a folder link or a part of the description), the prompt of a
// task sent to an agent, a task's sub-notes, the pending agent approvals and the sessions of a
// project. No page needed.
import type { Attachment } from "./project-rules";
import type { EnvelopeSummaryDto, NoteDto } from "../../generated/records";

export type Translate = (hu: string, en: string) => string;
export type TranslateFill = (hu: string, en: string, values: Array<string | number>) => string;

/** An item another module handed over: a file, a folder, a clip or an article. */
export interface PendingAttachment {
  name: string;
  uri: string;
  contentPreview: string;
  isDir?: boolean;
  /** The module that handed it over, written as the task's source. */
  source?: string;
}

/** The task a handed-over item becomes on the given board and column. */
export function pendingTaskBody(
  item: PendingAttachment,
  boardId: string,
  status: string,
  tr: Translate,
): Record<string, unknown> {
  const preview = item.contentPreview ?? "";
  const attachments: Attachment[] = item.uri ? [{ name: item.name, uri: item.uri, kind: "varmello" }] : [];
  return {
    title: item.name,
    board_id: boardId || "default",
    status: status || "todo",
    description: preview ? preview.slice(0, 1000) : `${tr("Forrás:", "Source:")} ${item.uri}`,
    folder_uri: item.isDir ? item.uri : "",
    attachments,
    source_ref: item.source || "varmello",
  };
}

/** The project description with a handed-over item appended as a Markdown section. */
export function descriptionWithItem(description: string, item: PendingAttachment, tr: Translate): string {
  const lines = [
    `### ${tr("Csatolt tartalom:", "Attached content:")} ${item.name}`,
    `${tr("Útvonal:", "Path:")} \`${item.uri}\``,
  ];
  const preview = item.contentPreview ?? "";
  if (preview) lines.push("```", preview.slice(0, 1500), "```");
  const section = lines.join("\n");
  return description ? `${description}\n\n${section}` : section;
}

/** What a task sent to an agent asks: its title, description and linked folder. */
export function taskPrompt(task: { title: string; description: string; folder_uri: string }, tr: Translate): string {
  const folder = task.folder_uri.trim() || tr("nincs", "none");
  return `${task.title}\n\n${task.description}\n\n${tr("Mappa:", "Folder:")} ${folder}`.trim();
}

export type NoteRow = Pick<NoteDto, "id" | "title" | "body" | "linked_task_id"> &
  Partial<Pick<NoteDto, "linked_project_id">>;

/** A sub-note's line in the task dialogue: the first 180 characters of its body, "…" when longer. */
export function noteExcerpt(body: string): string {
  return body.length > 180 ? `${body.slice(0, 180)}…` : body;
}

/** The title a new sub-note of a task gets: the typed one, else one made from the task title. */
export function subNoteTitle(typed: string, taskTitle: string, trf: TranslateFill): string {
  return typed.trim() || trf("{0} — aljegyzet", "{0} — sub-note", [taskTitle]);
}

export interface Approval {
  id: string;
  agent_name: string;
  tool: string;
  summary: string;
  target_uri: string;
  status: string;
}

/** The pending approvals of a governance answer (none without one). */
export function pendingApprovals(governance: unknown): Approval[] {
  const list = (governance as { approvals?: unknown } | null)?.approvals;
  return Array.isArray(list) ? (list as Approval[]).filter((a) => a?.status === "pending") : [];
}

export interface AgentSession {
  id: string;
  project_id: string;
  title: string;
  agent_name: string;
  status: string;
  prompt: string;
  response_text: string;
  ingested_tasks: string[];
}

/** An e-signature envelope a "tessorin:" task names: its id, else nothing. */
export function envelopeIdOf(sourceRef: string): string {
  return sourceRef.startsWith("tessorin:") ? sourceRef.slice("tessorin:".length).trim() : "";
}

export type EnvelopeSummary = Pick<EnvelopeSummaryDto, "id" | "signed_count" | "total_signers"> & { status: string };

/** The e-signature pill: the envelope's status and signatures, or the plain label when unknown. */
export function envelopePill(envelope: EnvelopeSummary | undefined, tr: Translate): string {
  if (!envelope) return tr("Tessorin aláírás", "Tessorin");
  return `${envelope.status} (${envelope.signed_count}/${envelope.total_signers})`;
}
