// Tells every window of the page, this one included, that a note changed ("*": any of them,
// after a cloud pull or push of the profile): the notes' signal posted so that this window's own
// board hears it as well.
import { announceNote } from "./notes-signal";

export function broadcastNoteUpdated(noteId: string): void {
  announceNote(noteId, Date.now(), true);
}
