import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { callSignallingUrl, callSocketUrl, openEventSocket, openSignalSocket, rawFileUrl, safeRoom } from "./addresses";
import { resetConnectionForTest } from "./connection";
import { storeAcceptance, TERMS_VERSION } from "./terms";

class FakeSocket {
  static all: FakeSocket[] = [];
  static CONNECTING = 0;
  static OPEN = 1;
  readyState = 0;
  sent: string[] = [];
  onopen: (() => void) | null = null;
  onmessage: ((event: { data: string }) => void) | null = null;
  onclose: (() => void) | null = null;
  constructor(public url: string) {
    FakeSocket.all.push(this);
  }
  send(text: string) {
    this.sent.push(text);
  }
  closes = 0;
  close() {
    this.closes += 1;
    this.readyState = 3;
    this.onclose?.();
  }
  open() {
    this.readyState = 1;
    this.onopen?.();
  }
}

beforeEach(() => {
  resetConnectionForTest();
  localStorage.clear();
  sessionStorage.setItem("vl2_token", "t k");
  FakeSocket.all = [];
  vi.stubGlobal("WebSocket", FakeSocket);
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const origin = window.location.origin;
const wsOrigin = origin.replace(/^http/, "ws");

describe("addresses with the token", () => {
  it("encodes every value", async () => {
    expect(await rawFileUrl("local:///a b&c")).toBe(`${origin}/api/vfs/raw?uri=local%3A%2F%2F%2Fa%20b%26c&token=t%20k`);
    expect(await callSocketUrl("a b", "p1")).toBe(`${wsOrigin}/ws/call?room=a%20b&peer=p1`);
  });

  it.each([
    ["a b", "a_b_room"],
    ["abcd", "abcd"],
    ["x".repeat(90), "x".repeat(80)],
    ["é", "__room"],
  ])("safe room %j", (room, safe) => {
    expect(safeRoom(room)).toBe(safe);
  });

  it("local-only signalling stays on the local socket; another mode uses its signalling address", async () => {
    localStorage.setItem("quendrial-network-mode", "local_only");
    expect(await callSignallingUrl("a b", "p1")).toBe(`${wsOrigin}/ws/call?room=a%20b&peer=p1`);
    const custom = JSON.stringify({ mode: "custom", signal_ws_url: "wss://sig.lan/ws/" });
    localStorage.setItem("quendrial-network-sovereignty-v1", custom);
    // Before the terms are accepted every mode keeps to the local socket.
    expect(await callSignallingUrl("a b", "p1")).toBe(`${wsOrigin}/ws/call?room=a%20b&peer=p1`);
    storeAcceptance({ terms_version: TERMS_VERSION, accepted_at_ms: 1, locale: "hu", app_version: "" });
    localStorage.setItem(
      "quendrial-network-sovereignty-v1",
      JSON.stringify({ mode: "custom", signal_ws_url: "wss://sig.lan/ws/" }),
    );
    expect(await callSignallingUrl("a b", "p1")).toBe("wss://sig.lan/ws/a_b_room?peer=p1");
  });
});

describe("sockets", () => {
  it("the event socket reconnects 1,500 ms after a close until it is stopped", async () => {
    const seen: unknown[] = [];
    const stop = openEventSocket((message) => seen.push(message));
    await vi.runAllTicks();
    await Promise.resolve();
    expect(FakeSocket.all).toHaveLength(1);
    expect(FakeSocket.all[0].url).toBe(`${wsOrigin}/ws?token=t%20k`);
    FakeSocket.all[0].onmessage?.({ data: '{"type":"job_deleted","job_id":"j"}' });
    FakeSocket.all[0].onmessage?.({ data: "not json" });
    expect(seen).toEqual([{ type: "job_deleted", job_id: "j" }]);
    FakeSocket.all[0].close();
    await vi.advanceTimersByTimeAsync(1499);
    expect(FakeSocket.all).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(FakeSocket.all).toHaveLength(2);
    FakeSocket.all[1].close();
    stop();
    await vi.advanceTimersByTimeAsync(5000);
    expect(FakeSocket.all).toHaveLength(2);
  });

  it("the event socket tells each opening again after a close, not the first one", async () => {
    const reopened = vi.fn();
    const stop = openEventSocket(() => {}, reopened);
    await vi.advanceTimersByTimeAsync(0);
    FakeSocket.all[0].open();
    expect(reopened).not.toHaveBeenCalled();
    // the service stops: attempts that never open tell nothing
    FakeSocket.all[0].close();
    await vi.advanceTimersByTimeAsync(1500);
    FakeSocket.all[1].close();
    await vi.advanceTimersByTimeAsync(1500);
    expect(reopened).not.toHaveBeenCalled();
    FakeSocket.all[2].open();
    expect(reopened).toHaveBeenCalledTimes(1);
    stop();
  });

  it("the signal socket queues messages until open and reconnects after 1,800 ms", async () => {
    const socket = openSignalSocket("room 1", "p1", () => {});
    socket.send({ type: "hello" });
    await vi.advanceTimersByTimeAsync(0);
    const first = FakeSocket.all[0];
    expect(first.url).toBe(`${wsOrigin}/ws/signal?room=room%201&peer=p1&token=t%20k`);
    socket.send({ type: "second" });
    expect(first.sent).toEqual([]);
    first.open();
    expect(first.sent.map((text) => JSON.parse(text))).toEqual([
      { type: "hello", room: "room 1", peer: "p1" },
      { type: "second", room: "room 1", peer: "p1" },
    ]);
    first.close();
    await vi.advanceTimersByTimeAsync(1800);
    expect(FakeSocket.all).toHaveLength(2);
    socket.close();
    await vi.advanceTimersByTimeAsync(5000);
    expect(FakeSocket.all).toHaveLength(2);
  });

  it("tells a signal socket's owner each time it is open again after a close, not at its first open", async () => {
    const reopened = vi.fn();
    const socket = openSignalSocket("talk:__all__", null, () => {}, reopened);
    await vi.advanceTimersByTimeAsync(0);
    FakeSocket.all[0].open();
    expect(reopened).not.toHaveBeenCalled();
    FakeSocket.all[0].close();
    await vi.advanceTimersByTimeAsync(1800);
    FakeSocket.all[1].open();
    expect(reopened).toHaveBeenCalledTimes(1);
    socket.close();
  });

  it("closes a signal socket asked to close while connecting once it opens, without sending", async () => {
    const socket = openSignalSocket("talk:c1", "User", () => {});
    socket.send({ type: "presence_hello" });
    await vi.advanceTimersByTimeAsync(0);
    const first = FakeSocket.all[0];
    socket.close();
    expect(first.closes).toBe(0);
    first.open();
    expect(first.closes).toBe(1);
    expect(first.sent).toEqual([]);
    await vi.advanceTimersByTimeAsync(5000);
    expect(FakeSocket.all).toHaveLength(1);
  });
});
