import { describe, expect, it } from "vitest";
import { applyPresence, formatSize, mergeMessage, type TalkMessage } from "./chat-rules";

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
