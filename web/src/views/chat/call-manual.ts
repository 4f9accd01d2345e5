// The call's one serverless partner, reached by an offer and an answer code copied by hand: its
// peer connection, the stream it sends and its connection state. Each new code replaces the
// partner before it.
import { decodeManualCode, encodeManualCode } from "./call-rules";
import type { CallTexts } from "./call-state";

/** Waits until every candidate is gathered, at most `limitMs`. */
function gathered(pc: RTCPeerConnection, limitMs: number): Promise<void> {
  if (pc.iceGatheringState === "complete") return Promise.resolve();
  return new Promise((resolve) => {
    const timer = setTimeout(done, limitMs);
    function done() {
      clearTimeout(timer);
      pc.removeEventListener("icegatheringstatechange", check);
      resolve();
    }
    function check() {
      if (pc.iceGatheringState === "complete") done();
    }
    pc.addEventListener("icegatheringstatechange", check);
  });
}

export interface ManualPeer {
  pc: RTCPeerConnection;
  stream: MediaStream;
  connectionState: string;
}

export interface ManualPartnerDeps {
  iceServers: () => Promise<RTCIceServer[]>;
  /** Called on each change of the partner (a track, its connection state). */
  onChange: () => void;
  texts: () => CallTexts;
}

export class ManualPartner {
  private peer: ManualPeer | null = null;

  constructor(private readonly deps: ManualPartnerDeps) {}

  current(): ManualPeer | null {
    return this.peer;
  }

  close(): void {
    if (!this.peer) return;
    try {
      this.peer.pc.close();
    } catch {
      // already closed
    }
    this.peer = null;
  }

  private async fresh(): Promise<RTCPeerConnection> {
    this.close();
    const iceServers = await this.deps.iceServers();
    const pc = new RTCPeerConnection({ iceServers });
    const peer = { pc, stream: new MediaStream(), connectionState: "new" };
    this.peer = peer;
    pc.ontrack = (event) => {
      if (this.peer !== peer) return;
      if (!peer.stream.getTracks().includes(event.track)) peer.stream.addTrack(event.track);
      this.deps.onChange();
    };
    pc.onconnectionstatechange = () => {
      if (this.peer !== peer) return;
      peer.connectionState = pc.connectionState;
      this.deps.onChange();
    };
    this.deps.onChange();
    return pc;
  }

  /** A code that carries this side's offer with every candidate gathered (at most 2.5 s). */
  async createOfferCode(local: MediaStream | null): Promise<string> {
    const pc = await this.fresh();
    if (local && local.getTracks().length) for (const track of local.getTracks()) pc.addTrack(track, local);
    else {
      pc.addTransceiver("audio", { direction: "recvonly" });
      pc.addTransceiver("video", { direction: "recvonly" });
    }
    await pc.setLocalDescription(await pc.createOffer());
    await gathered(pc, 2500);
    const description = pc.localDescription!;
    return encodeManualCode({ kind: "offer", sdp: { type: description.type, sdp: description.sdp } });
  }

  /** Takes a partner's offer code and answers with this side's answer code. */
  async acceptOfferCode(code: string, local: MediaStream | null): Promise<string> {
    const { tr } = this.deps.texts();
    const decoded = decodeManualCode(code, tr("A kód nem olvasható.", "The code cannot be read."));
    if (decoded.kind !== "offer") throw new Error(tr("Ez nem Offer kód.", "This is not an Offer code."));
    const pc = await this.fresh();
    if (local) for (const track of local.getTracks()) pc.addTrack(track, local);
    await pc.setRemoteDescription(decoded.sdp as RTCSessionDescriptionInit);
    await pc.setLocalDescription(await pc.createAnswer());
    await gathered(pc, 2500);
    const description = pc.localDescription!;
    return encodeManualCode({ kind: "answer", sdp: { type: description.type, sdp: description.sdp } });
  }

  /** Takes the partner's answer to this side's pending offer. */
  async acceptAnswerCode(code: string): Promise<void> {
    const { tr } = this.deps.texts();
    const pc = this.peer?.pc;
    if (!pc || pc.signalingState !== "have-local-offer")
      throw new Error(tr("Előbb generálj kézi Offer kódot.", "Generate a manual Offer code first."));
    const decoded = decodeManualCode(code, tr("A kód nem olvasható.", "The code cannot be read."));
    if (decoded.kind !== "answer") throw new Error(tr("Ez nem Answer kód.", "This is not an Answer code."));
    await pc.setRemoteDescription(decoded.sdp as RTCSessionDescriptionInit);
  }
}
