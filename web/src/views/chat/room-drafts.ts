// What the user began in a room and has not sent or saved yet: the composer's text and staged
// attachments, and the meeting notes with edits of their own. Each room keeps its own, so a text
// begun in one room is never shown (or sent) in another, and coming back to the room, to the chat
// module after another module, or to the page after a reload shows it again. The texts live in the
// tab's session storage; staged files (up to 12 of 32 MB each) only for the window's life.
import type { PickedItem } from "../picker/picker-rules";

export interface RoomDraft {
  text: string;
  staged: PickedItem[];
  /** The notes as edited, or null when they hold no edits (they follow the room's record). */
  notes: string | null;
}

const kStorageKey = "murrowen-room-drafts";
const kEmpty: RoomDraft = { text: "", staged: [], notes: null };
const stagedByRoom = new Map<string, PickedItem[]>();

type StoredTexts = Record<string, { text?: string; notes?: string }>;

function storedTexts(): StoredTexts {
  try {
    const parsed = JSON.parse(sessionStorage.getItem(kStorageKey) ?? "{}") as unknown;
    return parsed && typeof parsed === "object" && !Array.isArray(parsed) ? (parsed as StoredTexts) : {};
  } catch {
    return {};
  }
}

/** The room's draft, empty when it has none. */
export function keptRoomDraft(room: string): RoomDraft {
  if (!room) return kEmpty;
  const texts = storedTexts()[room] ?? {};
  return {
    text: typeof texts.text === "string" ? texts.text : "",
    staged: stagedByRoom.get(room) ?? [],
    notes: typeof texts.notes === "string" ? texts.notes : null,
  };
}

/** Keeps `draft` as the room's draft; an empty one is forgotten. */
export function keepRoomDraft(room: string, draft: RoomDraft): void {
  if (!room) return;
  if (draft.staged.length) stagedByRoom.set(room, draft.staged);
  else stagedByRoom.delete(room);
  const texts = storedTexts();
  const entry: { text?: string; notes?: string } = {};
  if (draft.text) entry.text = draft.text;
  if (draft.notes !== null) entry.notes = draft.notes;
  if (entry.text === undefined && entry.notes === undefined) delete texts[room];
  else texts[room] = entry;
  try {
    if (Object.keys(texts).length) sessionStorage.setItem(kStorageKey, JSON.stringify(texts));
    else sessionStorage.removeItem(kStorageKey);
  } catch {
    // A full or refused storage keeps the drafts of this window's life only.
  }
}

/** Changes a room's kept draft (not the room shown: its draft is the view's own state). */
export function changeRoomDraft(room: string, change: (draft: RoomDraft) => RoomDraft): void {
  keepRoomDraft(room, change(keptRoomDraft(room)));
}

/** For tests: forgets every draft. */
export function clearRoomDraftsForTest(): void {
  stagedByRoom.clear();
  sessionStorage.removeItem(kStorageKey);
}
