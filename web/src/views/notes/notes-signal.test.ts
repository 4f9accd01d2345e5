import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { NOTES_CHANNEL, NOTES_PING_KEY } from "./notes-rules";
import { announceNote, hearNotes } from "./notes-signal";

// A broadcast channel as browsers have it, delivered at once: a message reaches every other open
// channel of the name, never the one it was posted on.
class FakeChannel {
  static open: FakeChannel[] = [];
  onmessage: ((event: { data: unknown }) => void) | null = null;
  constructor(readonly name: string) {
    FakeChannel.open.push(this);
  }
  postMessage(data: unknown) {
    for (const other of FakeChannel.open) {
      if (other !== this && other.name === this.name) other.onmessage?.({ data });
    }
  }
  close() {
    FakeChannel.open = FakeChannel.open.filter((c) => c !== this);
  }
}

/** Another window's channel, and what it heard. */
function otherWindow() {
  const heard: unknown[] = [];
  const channel = new FakeChannel(NOTES_CHANNEL);
  channel.onmessage = (event) => heard.push(event.data);
  return { channel, heard };
}

beforeEach(() => {
  FakeChannel.open = [];
  vi.stubGlobal("BroadcastChannel", FakeChannel);
  localStorage.clear();
});
afterEach(() => vi.unstubAllGlobals());

describe("the notes signal between windows", () => {
  it("reaches the other windows and sets the ping key, but is not heard by the window that sent it", () => {
    const other = otherWindow();
    const heard = vi.fn();
    const stop = hearNotes(heard);
    announceNote("n1", 42);
    expect(other.heard).toEqual([{ type: "note-updated", noteId: "n1", ts: 42 }]);
    expect(localStorage.getItem(NOTES_PING_KEY)).toBe("n1:42");
    expect(heard).not.toHaveBeenCalled();
    stop();
  });

  it("hears another window's save and ping, and nothing once stopped", () => {
    const other = otherWindow();
    const heard = vi.fn();
    const stop = hearNotes(heard);
    other.channel.postMessage({ type: "note-updated", noteId: "n2", ts: 1 });
    other.channel.postMessage({ type: "something-else" });
    window.dispatchEvent(new StorageEvent("storage", { key: NOTES_PING_KEY, newValue: "n2:1" }));
    window.dispatchEvent(new StorageEvent("storage", { key: "another-key" }));
    expect(heard).toHaveBeenCalledTimes(2);
    stop();
    other.channel.postMessage({ type: "note-updated", noteId: "n3", ts: 2 });
    window.dispatchEvent(new StorageEvent("storage", { key: NOTES_PING_KEY, newValue: "n3:2" }));
    expect(heard).toHaveBeenCalledTimes(2);
    // A window that stopped listening (a note window, a closed board) still tells the others.
    announceNote("n4", 3);
    expect(other.heard).toEqual([{ type: "note-updated", noteId: "n4", ts: 3 }]);
    expect(FakeChannel.open).toEqual([other.channel]);
  });
});
