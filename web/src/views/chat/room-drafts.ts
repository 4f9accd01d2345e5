// What the user began in a room and has not sent or saved yet: the composer's text and staged
// attachments, and (in the chat view) the meeting notes with edits of their own. Each room keeps
// its own, so a text begun in one room is never shown (or sent) in another, and coming back to the
// room, to the chat after another module or after the popover was closed, or to the page after a
// reload shows it again. The texts live in the tab's session storage; staged files (up to 12 of
// 32 MB each) only for the window's life.
import { keptSlot } from "../../helpers/kept-state";
import { isRecord, sessionSlot } from "../../helpers/kept-session";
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
  // Staged files never reach storage: they stay in memory, by room, for the window's life.
  const staged = keptSlot(`${storageKey}-staged`, () => new Map<string, S[]>());
  const texts = sessionSlot<StoredTexts>(
    storageKey,
    (stored) => (isRecord(stored) ? (stored as StoredTexts) : null),
    (all) => !Object.keys(all).length,
  );
  const storedTexts = (): StoredTexts => texts.read() ?? {};
  /** The room's draft, empty when it has none. */
  const kept = (room: string): RoomDraft<S> => {
    const stored = (room && storedTexts()[room]) || {};
    return {
      text: typeof stored.text === "string" ? stored.text : "",
      staged: (room && staged.read().get(room)) || [],
      location: typeof stored.location === "string" ? stored.location : "",
      notes: typeof stored.notes === "string" ? stored.notes : null,
    };
  };
  /** Keeps `draft` as the room's draft; an empty one is forgotten. */
  const keep = (room: string, draft: RoomDraft<S>): void => {
    if (!room) return;
    if (draft.staged.length) staged.read().set(room, draft.staged);
    else staged.read().delete(room);
    const all = storedTexts();
    const entry: StoredEntry = {};
    if (draft.text) entry.text = draft.text;
    if (draft.notes !== null) entry.notes = draft.notes;
    if (draft.location) entry.location = draft.location;
    if (!Object.keys(entry).length) delete all[room];
    else all[room] = entry;
    texts.write(all);
  };
  return {
    kept,
    keep,
    /** Changes a room's kept draft (not the room shown: its draft is the view's own state). */
    change: (room: string, change: (draft: RoomDraft<S>) => RoomDraft<S>) => keep(room, change(kept(room))),
    /** For tests: forgets every draft. */
    clearForTest: () => {
      staged.forget();
      texts.forget();
    },
  };
}

/** The chat view's drafts. */
export const chatRoomDrafts = roomDraftStore<PickedItem>("murrowen-room-drafts");
/** The chat popover's drafts (its own window, or the orb's quick sheet beside the chat view). */
export const popoverRoomDrafts = roomDraftStore<Staged>("murrowen-popover-drafts");
