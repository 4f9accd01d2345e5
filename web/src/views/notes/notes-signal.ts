// The signal that keeps the notes windows of one browser in step: a saved note is told on the
// broadcast channel and by the storage ping key; a window hears the others' signals, never its
// own (it posts on the very channel it listens on, which the browser does not echo back).
import { isNoteUpdated, NOTES_CHANNEL, NOTES_PING_KEY } from "./notes-rules";

// The channel this window listens on while its notes board is open.
let hearing: BroadcastChannel | null = null;

/** Tells the other windows that the note was saved (or deleted); with `thisWindowToo` (a change
 *  that did not come from this window's board, such as a cloud pull) this window hears it too. */
export function announceNote(noteId: string, now = Date.now(), thisWindowToo = false): void {
  const message = { type: "note-updated", noteId, ts: now };
  try {
    if (hearing && !thisWindowToo) {
      hearing.postMessage(message);
    } else {
      const channel = new BroadcastChannel(NOTES_CHANNEL);
      channel.postMessage(message);
      channel.close();
    }
  } catch {
    // No broadcast channel: the storage ping below still reaches the other windows.
  }
  try {
    localStorage.setItem(NOTES_PING_KEY, `${noteId}:${now}`);
  } catch {
    // Storage refused: nothing else to tell.
  }
}

/** Calls `heard` on each signal of another window; answers the function that stops listening. */
export function hearNotes(heard: () => void): () => void {
  let channel: BroadcastChannel | null = null;
  try {
    channel = new BroadcastChannel(NOTES_CHANNEL);
    channel.onmessage = (event) => {
      if (isNoteUpdated(event.data)) heard();
    };
    hearing = channel;
  } catch {
    channel = null;
  }
  const onStorage = (event: StorageEvent) => {
    if (event.key === NOTES_PING_KEY) heard();
  };
  window.addEventListener("storage", onStorage);
  return () => {
    window.removeEventListener("storage", onStorage);
    if (channel) {
      if (hearing === channel) hearing = null;
      channel.close();
    }
  };
}
