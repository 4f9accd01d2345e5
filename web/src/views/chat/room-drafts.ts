// What the user began in a room and has not sent or saved yet: the composer's text and staged
// attachments, and (in the chat view) the meeting notes with edits of their own. Each room keeps
// its own, so a text begun in one room is never shown (or sent) in another, and coming back to the
// room, to the chat after another module or after the popover was closed, or to the page after a
// reload shows it again. The texts live in the tab's session storage; staged files (up to 12 of
// 32 MB each) only for the window's life.
import type { PickedItem } from "../picker/picker-rules";
import type { Staged } from "../overlay/popover-rules";

export interface RoomDraft<S> {
  text: string;
  staged: S[];
  /** A file or folder location typed in the composer and not yet added. */
  location?: string;
  /** The notes as edited, or null when they hold no edits (they follow the room's record). */
  notes: string | null;
}

type StoredEntry = { text?: string; notes?: string; location?: string };
type StoredTexts = Record<string, StoredEntry>;

/** The drafts of one composer, kept under `storageKey`. */
export function roomDraftStore<S>(storageKey: string) {
  const stagedByRoom = new Map<string, S[]>();
  const storedTexts = (): StoredTexts => {
    try {
      const parsed = JSON.parse(sessionStorage.getItem(storageKey) ?? "{}") as unknown;
      return parsed && typeof parsed === "object" && !Array.isArray(parsed) ? (parsed as StoredTexts) : {};
    } catch {
      return {};
    }
  };
  /** The room's draft, empty when it has none. */
  const kept = (room: string): RoomDraft<S> => {
    const texts = (room && storedTexts()[room]) || {};
    return {
      text: typeof texts.text === "string" ? texts.text : "",
      staged: (room && stagedByRoom.get(room)) || [],
      location: typeof texts.location === "string" ? texts.location : "",
      notes: typeof texts.notes === "string" ? texts.notes : null,
    };
  };
  /** Keeps `draft` as the room's draft; an empty one is forgotten. */
  const keep = (room: string, draft: RoomDraft<S>): void => {
    if (!room) return;
    if (draft.staged.length) stagedByRoom.set(room, draft.staged);
    else stagedByRoom.delete(room);
    const texts = storedTexts();
    const entry: StoredEntry = {};
    if (draft.text) entry.text = draft.text;
    if (draft.notes !== null) entry.notes = draft.notes;
    if (draft.location) entry.location = draft.location;
    if (!Object.keys(entry).length) delete texts[room];
    else texts[room] = entry;
    try {
      if (Object.keys(texts).length) sessionStorage.setItem(storageKey, JSON.stringify(texts));
      else sessionStorage.removeItem(storageKey);
    } catch {
      // A full or refused storage keeps the drafts for the window's life only.
    }
  };
  return {
    kept,
    keep,
    /** Changes a room's kept draft (not the room shown: its draft is the view's own state). */
    change: (room: string, change: (draft: RoomDraft<S>) => RoomDraft<S>) => keep(room, change(kept(room))),
    /** For tests: forgets every draft. */
    clearForTest: () => {
      stagedByRoom.clear();
      sessionStorage.removeItem(storageKey);
    },
  };
}

/** The chat view's drafts. */
export const chatRoomDrafts = roomDraftStore<PickedItem>("murrowen-room-drafts");
/** The chat popover's drafts (its own window, or the orb's quick sheet beside the chat view). */
export const popoverRoomDrafts = roomDraftStore<Staged>("murrowen-popover-drafts");
