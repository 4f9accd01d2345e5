import { describe, expect, it } from "vitest";
import { unreadBadge, type ChatChannel } from "../../shell/chat-rules";
import {
  applyLoad,
  dismissHead,
  dragMoves,
  expandedSize,
  kEmptyBubble,
  keepListedRooms,
  recordIncoming,
  stackHeads,
} from "./bubble-state";

const channels: ChatChannel[] = [
  { id: "chn_a", name: "Launch" },
  { id: "chn_b", name: "Ops" },
];
const message = (id: string, channel = "chn_a", device = "peer-node") => ({
  id,
  channel_id: channel,
  sender: "Anna",
  body: `text ${id}`,
  sender_device_id: device,
  created_at_ms: 10,
});
const directory = {
  users: [
    { id: "u1", display_name: "Bela", email: "bela@example.org", online: true },
    { id: "u2", display_name: "Me", email: "me@example.org", online: true, is_self: true },
  ],
  machines: [{ id: "m1", node_id: "node-x", name: "Workstation", online: true }],
};

describe("the chat bubble's bookkeeping", () => {
  it("keeps the counts and latest messages of the listed rooms only", () => {
    let state = recordIncoming(kEmptyBubble, message("m1", "chn_a"), true, "own-node");
    state = recordIncoming(state, message("m2", "chn_gone"), true, "own-node");
    state = keepListedRooms(state, ["chn_a", "chn_b"]);
    expect(state.unread).toEqual({ chn_a: 1 });
    expect(Object.keys(state.latest)).toEqual(["chn_a"]);
    expect(state.counted.has("m2")).toBe(true);
  });

  it("never counts a message this machine sent, and counts one message once", () => {
    let state = recordIncoming(kEmptyBubble, message("m1", "chn_a", "own-node"), true, "own-node");
    expect(state.unread.chn_a ?? 0).toBe(0);
    expect(state.latest.chn_a?.id).toBe("m1");
    state = recordIncoming(state, message("m2"), true, "own-node");
    // The same message through the socket and the shell event.
    state = recordIncoming(state, message("m2"), true, "own-node");
    expect(state.unread.chn_a).toBe(1);
    // A frame that is not marked incoming only updates the latest message.
    state = recordIncoming(state, message("m3"), false, "own-node");
    expect(state.unread.chn_a).toBe(1);
    expect(state.latest.chn_a?.id).toBe("m3");
  });

  it("brings a dismissed room's head back with its next message", () => {
    let state = recordIncoming(kEmptyBubble, message("m1"), true, "own");
    expect(stackHeads(state, channels, null, false).map((h) => h.id)).toEqual(["c:chn_a"]);
    state = dismissHead(state, "c:chn_a", "chn_a");
    expect(stackHeads(state, channels, null, false)).toEqual([]);
    state = recordIncoming(state, message("m2"), true, "own");
    expect(stackHeads(state, channels, null, false).map((h) => [h.id, h.unreadCount])).toEqual([["c:chn_a", 1]]);
  });

  it("counts the shell's pending notifications, the larger count winning", () => {
    const recent = [message("r1", "chn_b")];
    const pending = [
      { id: "p1", channel_id: "chn_a", sender: "Anna", body: "one" },
      { id: "p2", channel_id: "chn_a", sender: "Anna", body: "two" },
    ];
    const state = applyLoad(kEmptyBubble, recent, pending, 99);
    expect(state.unread).toEqual({ chn_a: 2 });
    expect(state.latest.chn_a).toMatchObject({ id: "p2", body: "two", created_at_ms: 99 });
    expect(state.counted.has("r1") && state.counted.has("p1")).toBe(true);
    // A later arrival of a pending message is not counted again.
    expect(recordIncoming(state, message("p1"), true, "own").unread.chn_a).toBe(2);
  });

  it("adds online people and machines only while the popover shows", () => {
    const state = recordIncoming(kEmptyBubble, message("m1"), true, "own");
    expect(stackHeads(state, channels, directory, false).map((h) => h.id)).toEqual(["c:chn_a"]);
    expect(stackHeads(state, channels, directory, true).map((h) => h.id)).toEqual([
      "c:chn_a",
      "u:bela@example.org",
      "m:node-x",
    ]);
  });

  it("asks for the window size of the menu, the heads or the orb alone", () => {
    expect(expandedSize(true, 3)).toEqual([136, 0, true]);
    expect(expandedSize(false, 2)).toEqual([128, 2, false]);
    expect(expandedSize(false, 0)).toEqual([0, 0, false]);
  });

  it("treats a 2-pixel press as a click and 3 pixels as a drag; shows 99+ above 99", () => {
    expect(dragMoves(2, -2)).toBe(false);
    expect(dragMoves(0, 3)).toBe(true);
    expect([unreadBadge(99), unreadBadge(100)]).toEqual(["99", "99+"]);
  });
});
