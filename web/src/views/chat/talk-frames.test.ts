import { describe, expect, it, vi } from "vitest";

const sockets = vi.hoisted(
  () => [] as Array<{ room: string; deliver: (frame: unknown) => void; reopened: () => void; closed: boolean }>,
);
vi.mock("../../shell/addresses", () => ({
  openSignalSocket: (room: string, _peer: string | null, deliver: (frame: unknown) => void, reopened = () => {}) => {
    const socket = { room, deliver, reopened, closed: false };
    sockets.push(socket);
    return { send: () => {}, close: () => (socket.closed = true) };
  },
}));

import { kTalkFramesResumed, subscribeTalkFrames } from "./talk-frames";

describe("the chat's event frames", () => {
  it("share one connection between subscribers, closed after the last leaves and opened again by the next", () => {
    const first: unknown[] = [];
    const second: unknown[] = [];
    const stopFirst = subscribeTalkFrames((frame) => first.push(frame));
    const stopSecond = subscribeTalkFrames((frame) => second.push(frame));
    expect(sockets).toHaveLength(1);
    expect(sockets[0].room).toBe("talk:__all__");

    sockets[0].deliver({ type: "talk_message", payload: { id: "m1" } });
    expect(first).toEqual([{ type: "talk_message", payload: { id: "m1" } }]);
    expect(second).toEqual(first);

    stopFirst();
    stopFirst(); // a second call changes nothing
    expect(sockets[0].closed).toBe(false);
    sockets[0].deliver({ type: "talk_channel_updated" });
    expect(first).toHaveLength(1);
    expect(second).toHaveLength(2);

    stopSecond();
    expect(sockets[0].closed).toBe(true);
    const stopThird = subscribeTalkFrames(() => {});
    expect(sockets).toHaveLength(2);
    stopThird();
    expect(sockets[1].closed).toBe(true);
  });

  it("tells its subscribers when the connection opens again after it was lost", () => {
    const frames: unknown[] = [];
    const stop = subscribeTalkFrames((frame) => frames.push(frame));
    const socket = sockets[sockets.length - 1];
    expect(frames).toEqual([]);
    socket.reopened();
    expect(frames).toEqual([{ type: kTalkFramesResumed }]);
    stop();
  });
});
