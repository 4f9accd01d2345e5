import { describe, expect, it } from "vitest";
import {
  callerLabel,
  callPlace,
  chooseIceServers,
  decodeManualCode,
  encodeManualCode,
  formatElapsed,
  levelOf,
  makePeerId,
  parseFrame,
  peerLabel,
  RecentSignals,
  recordingFileName,
  subtitleText,
} from "./call-rules";

describe("call rules", () => {
  it("makes peer ids from display names and reads their labels back", () => {
    const fixed = () => 0.5;
    expect(makePeerId("  Kovács  Éva!  ", "Member", fixed)).toBe("Kovács_Éva:iiii");
    expect(makePeerId("<>", "Member", fixed)).toBe("Member:iiii");
    expect(makePeerId("a".repeat(30), "Member", fixed)).toBe(`${"a".repeat(20)}:iiii`);
    expect(peerLabel("Kovács_Éva:ab12")).toBe("Kovács Éva");
    expect(callerLabel("Nagy_Béla:x1y2", "Peer")).toBe("Nagy Béla");
    expect(callerLabel("", "Peer")).toBe("Peer");
  });

  it("takes only frames from others addressed to this participant or to all", () => {
    expect(parseFrame("not json", "me:1")).toBeNull();
    expect(parseFrame(JSON.stringify({ type: "x" }), "me:1")).toBeNull();
    expect(parseFrame(JSON.stringify({ peer: "me:1", type: "presence_join" }), "me:1")).toBeNull();
    expect(parseFrame(JSON.stringify({ peer: "b:2", to: "c:3", type: "webrtc_offer" }), "me:1")).toBeNull();
    expect(parseFrame(JSON.stringify({ peer: "b:2", to: "me:1", type: "webrtc_offer" }), "me:1")?.peer).toBe("b:2");
    expect(parseFrame(JSON.stringify({ peer: "b:2", type: "presence_join" }), "me:1")?.type).toBe("presence_join");
  });

  it("drops an offer or candidate repeated within 3 s, never presence", () => {
    const recent = new RecentSignals();
    const offer = { peer: "b:2", type: "webrtc_offer", sdp: { type: "offer", sdp: "v=0 same" } };
    expect(recent.repeated(offer, 1000)).toBe(false);
    expect(recent.repeated({ ...offer }, 3999)).toBe(true);
    expect(recent.repeated({ ...offer }, 7000)).toBe(false);
    const join = { peer: "b:2", type: "presence_join" };
    expect(recent.repeated(join, 1000)).toBe(false);
    expect(recent.repeated(join, 1001)).toBe(false);
    const candidate = { peer: "b:2", type: "webrtc_ice", candidate: { candidate: "c1" } };
    expect(recent.repeated(candidate, 10)).toBe(false);
    expect(recent.repeated(candidate, 20)).toBe(true);
    expect(recent.repeated({ ...candidate, candidate: { candidate: "c2" } }, 20)).toBe(false);
  });

  it("takes a signal seen 'later' than now (a clock set back) for a new one", () => {
    // An offer renegotiated after the clock was set back an hour must not be dropped for that
    // hour as a repeat; the repeat window starts again from the new reading.
    const recent = new RecentSignals();
    const offer = { peer: "b:2", type: "webrtc_offer", sdp: { type: "offer", sdp: "v=0 same" } };
    const at = Date.UTC(2026, 9, 25, 1, 0);
    expect(recent.repeated(offer, at)).toBe(false);
    expect(recent.repeated({ ...offer }, at - 3_600_000)).toBe(false);
    expect(recent.repeated({ ...offer }, at - 3_600_000 + 500)).toBe(true);
  });

  it("keeps at most 200 keys, forgetting the oldest", () => {
    const recent = new RecentSignals();
    const ice = (n: number) => ({ peer: "b:2", type: "webrtc_ice", candidate: { n } });
    for (let n = 0; n <= 200; n += 1) recent.repeated(ice(n), 100);
    expect(recent.repeated(ice(0), 101)).toBe(false);
    expect(recent.repeated(ice(200), 101)).toBe(true);
  });

  it("round-trips manual codes and refuses what is not one", () => {
    const code = encodeManualCode({ kind: "offer", sdp: { type: "offer", sdp: "v=0\r\no=- ő 1" } });
    expect(decodeManualCode(code, "bad")).toEqual({ kind: "offer", sdp: { type: "offer", sdp: "v=0\r\no=- ő 1" } });
    expect(JSON.parse(new TextDecoder().decode(Uint8Array.from(atob(code), (c) => c.charCodeAt(0)))).kind).toBe(
      "offer",
    );
    for (const text of ["not a code", btoa("{}"), btoa(JSON.stringify({ kind: "other", sdp: { type: "x", sdp: "" } }))])
      expect(() => decodeManualCode(text, "bad code")).toThrow("bad code");
  });

  it("chooses ICE servers by mode, stored TURN address and the service's list", () => {
    const base = {
      mode: "eu_veyrholt",
      turnOverride: null,
      serviceServers: null,
      publicStun: ["stun:a", "stun:b"],
      stunUrl: "stun:own",
      turnUrl: "turn:own",
    };
    expect(chooseIceServers({ ...base, mode: "local_only", turnOverride: "turn:x" })).toEqual([]);
    expect(chooseIceServers({ ...base, turnOverride: " turn:x " })).toEqual([{ urls: "turn:x" }]);
    expect(chooseIceServers({ ...base, turnOverride: "  ", serviceServers: [{ urls: "turn:svc" }] })).toEqual([
      { urls: "turn:svc" },
    ]);
    expect(chooseIceServers({ ...base, mode: "standard" })).toEqual([{ urls: "stun:a" }, { urls: "stun:b" }]);
    expect(chooseIceServers(base)).toEqual([{ urls: "stun:own" }, { urls: "turn:own" }]);
    expect(chooseIceServers({ ...base, turnUrl: null })).toEqual([{ urls: "stun:own" }]);
  });

  it("subtitles a sent text only with a translation, after the language's prefix", () => {
    // [text, translation, language, Hungarian page, subtitle]
    const cases: [string, string, string, boolean, string][] = [
      ["hello", "", "en", false, ""],
      ["hello", "hello", "en", false, ""],
      ["hello", " hello ", "en", true, ""],
      ["hello", "szia", "off", false, ""],
      ["", "szia", "hu", false, ""],
      ["szia", "hello", "en", false, "[EN subtitle] hello"],
      ["szia", "hello", "en", true, "[EN felirat] hello"],
      ["hello", "hallo", "de", true, "[DE Untertitel] hallo"],
      ["hello", "hola", "es", false, "[ES subtítulo] hola"],
      ["hello", "merhaba", "tr", false, "[TR] merhaba"],
    ];
    for (const [text, translation, lang, isHu, subtitle] of cases)
      expect(subtitleText(text, translation, lang, isHu), `${text} → ${lang}`).toBe(subtitle);
  });

  it("names recordings, formats the elapsed time and reads the level", () => {
    expect(recordingFileName("", 5)).toBe("murrowen-meeting-5.webm");
    expect(recordingFileName("Launch", 17)).toBe("murrowen-Launch-17.webm");
    expect(formatElapsed(61_999)).toBe("01:01");
    expect(formatElapsed(-5)).toBe("00:00");
    expect(levelOf([])).toBe(0);
    expect(levelOf([255, 255])).toBe(1);
    expect(levelOf([51, 51])).toBeCloseTo(0.64);
  });
});

describe("where a call runs", () => {
  const rtc = { RTCPeerConnection: function RTCPeerConnection() {} };
  it.each([
    ["a browser with WebRTC", rtc, false, undefined, "here"],
    ["a browser without WebRTC", {}, false, undefined, "browser"],
    ["the window with WebRTC and capture on", rtc, true, { webrtc: true, mediaStream: true }, "here"],
    ["the window before it answered", rtc, true, undefined, "here"],
    ["the window whose WebKitGTK lacks WebRTC", {}, true, { webrtc: true, mediaStream: true }, "browser"],
    ["the window with capture off", rtc, true, { webrtc: true, mediaStream: false }, "browser"],
    ["the window with WebRTC off", rtc, true, { webrtc: false, mediaStream: true }, "browser"],
  ] as const)("%s", (_name, scope, inShell, support, place) => {
    expect(callPlace(scope, inShell, support)).toBe(place);
  });
});
