// The call engine's signalling against stand-ins of the browser's sockets and peer connections:
// who offers after presence, one offer through both sockets taken once, candidates queued
// until the offer, the impolite side ignoring a colliding offer, leaving, and what a join gets when
// the camera or microphone is refused.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { english, englishWith } from "../../i18n/fixed-language.test-support";
import { CallEngine } from "./call-engine";

vi.mock("../../shell/addresses", () => ({
  callSocketUrl: async (room: string, peer: string) => `ws://local/ws/call?room=${room}&peer=${peer}`,
  callSignallingUrl: async (room: string, peer: string) => `wss://cloud/${room}?peer=${peer}`,
}));
vi.mock("../../shell/api", () => ({ api: { talkIceServers: async () => ({ iceServers: [] }) } }));

class FakeSocket {
  static OPEN = 1;
  static made: FakeSocket[] = [];
  readyState = 0;
  sent: Array<Record<string, unknown>> = [];
  onopen: (() => void) | null = null;
  onmessage: ((event: { data: string }) => void) | null = null;
  onerror: (() => void) | null = null;
  onclose: (() => void) | null = null;
  constructor(readonly url: string) {
    FakeSocket.made.push(this);
  }
  open() {
    this.readyState = 1;
    this.onopen?.();
  }
  send(text: string) {
    this.sent.push(JSON.parse(text));
  }
  close() {
    this.readyState = 3;
  }
  receive(frame: Record<string, unknown>) {
    this.onmessage?.({ data: JSON.stringify(frame) });
  }
}

class FakePeerConnection {
  static made: FakePeerConnection[] = [];
  signalingState = "stable";
  remoteDescription: { type: string; sdp: string } | null = null;
  localDescription: { type: string; sdp: string; toJSON(): unknown } | null = null;
  connectionState = "new";
  iceGatheringState = "complete";
  candidates: unknown[] = [];
  offers = 0;
  onicecandidate: unknown = null;
  ontrack: unknown = null;
  onnegotiationneeded: unknown = null;
  onconnectionstatechange: unknown = null;
  constructor(readonly config: unknown) {
    FakePeerConnection.made.push(this);
  }
  addTrack() {}
  addTransceiver() {}
  getSenders() {
    return [];
  }
  getTransceivers() {
    return [];
  }
  addEventListener() {}
  removeEventListener() {}
  async createOffer() {
    this.offers += 1;
    return { type: "offer", sdp: `offer-${this.offers}` };
  }
  async createAnswer() {
    return { type: "answer", sdp: "answer-1" };
  }
  async setLocalDescription(description: { type: string; sdp: string }) {
    this.localDescription = { ...description, toJSON: () => ({ ...description }) };
    this.signalingState = description.type === "offer" ? "have-local-offer" : "stable";
  }
  async setRemoteDescription(description: { type: string; sdp: string }) {
    this.remoteDescription = description;
    this.signalingState = description.type === "offer" ? "have-remote-offer" : "stable";
  }
  async addIceCandidate(candidate: unknown) {
    this.candidates.push(candidate);
  }
  close() {
    this.connectionState = "closed";
  }
  restartIce() {}
}

const texts = { tr: english, trf: english };

async function joined(name: string) {
  const engine = new CallEngine(texts);
  const joining = engine.join({ roomId: "chn_a", displayName: name, wantAudio: false, wantVideo: false });
  await vi.waitFor(() => expect(FakeSocket.made.length).toBe(2));
  const [second, local] = FakeSocket.made;
  second.open();
  local.open();
  await joining;
  return { engine, local, second, self: engine.getState().selfPeer };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("call engine", () => {
  beforeEach(() => {
    FakeSocket.made = [];
    FakePeerConnection.made = [];
    vi.stubGlobal("WebSocket", FakeSocket);
    vi.stubGlobal("RTCPeerConnection", FakePeerConnection);
    vi.stubGlobal("MediaStream", class {});
    localStorage.setItem("quendrial-network-sovereignty-v1", JSON.stringify({ mode: "standard" }));
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    localStorage.clear();
  });

  it("joins on both sockets and only the side whose id sorts first offers", async () => {
    const { engine, local, second, self } = await joined("Mid");
    expect(engine.getState().status).toBe("connected");
    expect(second.sent[0]).toMatchObject({ type: "presence_join", peer: self, room: "call:chn_a" });
    expect(local.sent[0]).toMatchObject({ type: "presence_join", peer: self });

    local.receive({ peer: "Zed:0000", type: "presence_join", micMuted: true });
    await settle();
    expect(local.sent.some((f) => f.type === "presence_hello" && f.to === "Zed:0000")).toBe(true);
    expect(local.sent.some((f) => f.type === "webrtc_offer" && f.to === "Zed:0000")).toBe(true);
    expect(engine.getState().peers).toMatchObject([{ peerId: "Zed:0000", label: "Zed", micMuted: true }]);

    local.receive({ peer: "Abe:0000", type: "presence_join" });
    await settle();
    expect(local.sent.some((f) => f.type === "webrtc_offer" && f.to === "Abe:0000")).toBe(false);
    engine.leave();
    expect(local.sent.at(-1)).toMatchObject({ type: "presence_leave" });
    expect(engine.getState()).toMatchObject({ status: "idle", peers: [] });
  });

  it("answers one offer once though both sockets bring it, after the queued candidates", async () => {
    const { local, second } = await joined("Zed");
    const candidate = { candidate: "candidate:1", sdpMid: "0" };
    local.receive({ peer: "Abe:0000", type: "webrtc_ice", candidate });
    const offer = { peer: "Abe:0000", type: "webrtc_offer", sdp: { type: "offer", sdp: "v=0 offer" } };
    local.receive(offer);
    second.receive(offer);
    await vi.waitFor(() => expect(local.sent.filter((f) => f.type === "webrtc_answer")).toHaveLength(1));
    await settle();
    expect(local.sent.filter((f) => f.type === "webrtc_answer")).toHaveLength(1);
    const pc = FakePeerConnection.made[0];
    expect(pc.candidates).toEqual([candidate]);
    // A candidate after the offer is added at once, and the same candidate again is dropped.
    const later = { candidate: "candidate:2", sdpMid: "0" };
    local.receive({ peer: "Abe:0000", type: "webrtc_ice", candidate: later });
    second.receive({ peer: "Abe:0000", type: "webrtc_ice", candidate: later });
    await vi.waitFor(() => expect(pc.candidates).toEqual([candidate, later]));
  });

  it("the side whose id sorts later ignores an offer that collides with its own", async () => {
    const { local } = await joined("Zed");
    local.receive({ peer: "Abe:0000", type: "presence_join" });
    await settle();
    const pc = FakePeerConnection.made[0];
    pc.signalingState = "have-local-offer";
    local.receive({ peer: "Abe:0000", type: "webrtc_offer", sdp: { type: "offer", sdp: "v=0 colliding" } });
    await settle();
    expect(local.sent.some((f) => f.type === "webrtc_answer")).toBe(false);
    // Frames for someone else are not read.
    local.receive({ peer: "Abe:0000", to: "Other:1111", type: "presence_leave" });
    await settle();
    expect(FakePeerConnection.made[0].connectionState).not.toBe("closed");
  });

  describe("media at the join", () => {
    const track = (kind: string) => ({ kind, stop() {}, enabled: true });
    const stream = (kinds: string[]) => {
      const tracks = kinds.map(track);
      return {
        getTracks: () => tracks,
        getAudioTracks: () => tracks.filter((t) => t.kind === "audio"),
        getVideoTracks: () => tracks.filter((t) => t.kind === "video"),
      };
    };
    it.each([
      [
        "a camera failure joins audio-only with the camera warning",
        { audio: true, video: true },
        (wanted: { video: unknown }) => (wanted.video ? Promise.reject(new Error("busy")) : stream(["audio"])),
        { micOn: true, camOn: false, warning: "Camera unavailable — call started in audio-only mode." },
      ],
      [
        "a refused microphone and camera join as a listener",
        { audio: true, video: true },
        () => Promise.reject(new Error("denied")),
        { micOn: false, camOn: false, warning: "Microphone/camera unavailable (denied) — joined in listener mode." },
      ],
      [
        "one kind refused joins as a listener with the device error",
        { audio: true, video: false },
        () => Promise.reject(new Error("denied")),
        { micOn: false, camOn: false, warning: "Media device error (denied) — joined in listener mode." },
      ],
      [
        "both kinds at once",
        { audio: true, video: true },
        () => stream(["audio", "video"]),
        { micOn: true, camOn: true, warning: "" },
      ],
    ])("%s", async (_name, wanted, capture, expected) => {
      vi.stubGlobal("navigator", { mediaDevices: { getUserMedia: vi.fn(async (c) => capture(c)) } });
      const engine = new CallEngine({
        tr: english,
        trf: (hu, en, args) => englishWith(hu, en, Object.values(args)),
      });
      const joining = engine.join({
        roomId: "chn_a",
        displayName: "Mid",
        wantAudio: wanted.audio,
        wantVideo: wanted.video,
      });
      await vi.waitFor(() => expect(FakeSocket.made.length).toBe(2));
      FakeSocket.made[1].open();
      await joining;
      expect(engine.getState()).toMatchObject({ status: "connected", ...expected });
      expect(FakeSocket.made[1].sent[0]).toMatchObject({ type: "presence_join", micMuted: !expected.micOn });
      engine.leave();
    });
  });
});
