import { describe, expect, it } from "vitest";
import { bubbleHeads } from "./bubble-rules";

const m = (id: string, channel_id: string, at: number) => ({
  id,
  channel_id,
  sender: "s",
  body: id,
  created_at_ms: at,
});

describe("bubble heads", () => {
  it("groups by room, newest room first, each message once", () => {
    const heads = bubbleHeads([m("1", "a", 1), m("2", "b", 2), m("3", "a", 3), m("3", "a", 3)]);
    expect(heads.map((h) => [h.channelId, h.count, h.body])).toEqual([
      ["a", 2, "3"],
      ["b", 1, "2"],
    ]);
  });
});
