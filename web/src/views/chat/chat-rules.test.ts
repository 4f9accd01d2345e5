import { describe, expect, it } from "vitest";
import {
  applyPresence,
  formatSize,
  mergeMessage,
  replyingAgent,
  type TalkMessage,
  callPageAddress,
  callRoomLabel,
  callRunsInPlace,
} from "./chat-rules";

const message = (id: string, at: number) => ({ id, created_at_ms: at }) as TalkMessage;

describe("chat rules", () => {
  it("follows joins and leaves", () => {
    let present = applyPresence([], { type: "presence_join", peer: "b" });
    present = applyPresence(present, { type: "presence_join", peer: "a" });
    present = applyPresence(present, { type: "presence_join", peer: "a" });
    expect(present).toEqual(["a", "b"]);
    expect(applyPresence(present, { type: "presence_leave", peer: "b" })).toEqual(["a"]);
    expect(applyPresence(present, { type: "chat", peer: "c" })).toEqual(["a", "b"]);
  });
  it("adds a message once, oldest first", () => {
    const list = mergeMessage([message("1", 5)], message("0", 1));
    expect(list.map((m) => m.id)).toEqual(["0", "1"]);
    expect(mergeMessage(list, message("1", 5))).toHaveLength(2);
  });
  it("formats sizes", () => {
    expect(formatSize(512)).toBe("512 B");
    expect(formatSize(40 * 1024 * 1024)).toBe("40.0 MB");
  });
});

describe("agent replies", () => {
  it("answers only in direct chats with an agent", () => {
    expect(replyingAgent({ target_type: "dm_agent", target_id: "agt_1" })).toBe("agt_1");
    expect(replyingAgent({ target_type: "dm_user", target_id: "anna" })).toBe("");
    expect(replyingAgent({ target_type: "", target_id: undefined })).toBe("");
  });
});

describe("calls", () => {
  it("cleans the room label the way the service does", () => {
    expect(callRoomLabel("chn_general")).toBe("chn_general");
    expect(callRoomLabel("a b/c:d")).toBe("abcd");
    expect(callRoomLabel("::")).toBe("talk-room");
    expect(callPageAddress("http://127.0.0.1:4100/", "chn 1")).toBe("http://127.0.0.1:4100/call/chn1");
  });
  it("runs in place only where WebRTC exists", () => {
    expect(callRunsInPlace({})).toBe(false);
    expect(callRunsInPlace({ RTCPeerConnection: function RTCPeerConnection() {} })).toBe(true);
  });
});
