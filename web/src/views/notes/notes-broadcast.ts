// Tells every window of the page that a note changed ("*": any of them, after a cloud pull or
// push of the profile), on the notes' broadcast channel and, for windows without one, through a
// storage ping.
import { NOTES_CHANNEL, NOTES_PING_KEY } from "./notes-rules";

export function broadcastNoteUpdated(noteId: string): void {
  const message = { type: "note-updated", noteId, ts: Date.now() };
  try {
    const channel = new BroadcastChannel(NOTES_CHANNEL);
    channel.postMessage(message);
    channel.close();
  } catch {
    // No broadcast channel: the storage ping below still reaches the other windows.
  }
  try {
    localStorage.setItem(NOTES_PING_KEY, `${noteId}:${message.ts}`);
  } catch {
    // Storage refused: nothing else to tell.
  }
}
