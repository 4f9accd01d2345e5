// The chat view's call engine: one full-mesh WebRTC call (a peer connection per remote
// participant) signalled over the service's call socket "/ws/call" and, when the network mode
// has one, the cloud signalling socket in parallel; plus one serverless partner reached by
// offer and answer codes copied by hand. It speaks the frames of the guest call page, so guests
// on "/call/{room}" and the user's other machines (the service relays "call:" rooms) meet the
// view in one call. Every failure becomes the state's warning; listeners get each new state.
import { callSignallingUrl, callSocketUrl } from "../../shell/addresses";
import { api } from "../../shell/api";
import { PUBLIC_ENDPOINTS } from "../../shell/build-settings";
import { effectiveEndpoints, pageNetworkProfile } from "../../shell/network-mode";
import { readLocal } from "../../shell/storage";
import { callRoomLabel } from "./chat-rules";
import { ManualPartner } from "./call-manual";
import { startSpeakingMeter } from "./call-meter";
import {
  kIdleCall,
  type CallPeerState,
  type CallState,
  type JoinOptions,
  type CallTexts,
  type PeerEntry,
} from "./call-state";
import {
  chooseIceServers,
  kManualPeer,
  makePeerId,
  parseFrame,
  peerLabel,
  provisionalIceServers,
  RecentSignals,
  type SignalFrame,
} from "./call-rules";
import { errorText } from "../../components/error-text";

export type { CallPeerState, CallState, CallStatus, CallTexts, JoinOptions } from "./call-state";

type Listener = (state: CallState) => void;

export const kTurnOverrideKey = "quendrial-turn-url";
/** The public STUN pair of the "standard" network mode. */
export const kPublicStunServers = PUBLIC_ENDPOINTS.call_stun_urls;

export class CallEngine {
  private state: CallState = kIdleCall;
  private readonly listeners = new Set<Listener>();
  private readonly entries = new Map<string, PeerEntry>();
  private readonly recent = new RecentSignals();
  private readonly chains = new Map<string, Promise<void>>();
  private readonly manual = new ManualPartner({
    iceServers: async () => (this.ice ??= await this.resolveIce()),
    onChange: () => this.publish({}),
    texts: () => this.texts,
  });
  private stopAudioMeter: (() => void) | null = null;
  private presenceTimer: ReturnType<typeof setTimeout> | null = null;
  private ice: RTCIceServer[] | null = null;
  private left = true;
  private localSocket: WebSocket | null = null;
  private secondSocket: WebSocket | null = null;

  constructor(private texts: CallTexts) {}

  setTexts(texts: CallTexts): void {
    this.texts = texts;
  }

  subscribe(listener: Listener): () => void {
    this.listeners.add(listener);
    listener(this.state);
    return () => this.listeners.delete(listener);
  }

  getState(): CallState {
    return this.state;
  }

  private publish(change: Partial<CallState>): void {
    const peers: CallPeerState[] = [];
    for (const [peerId, entry] of this.entries)
      peers.push({ peerId, label: peerLabel(peerId), ...entry.state, stream: entry.stream });
    const manual = this.manual.current();
    if (manual)
      peers.push({
        peerId: kManualPeer,
        label: this.texts.tr("Kézi P2P Partner", "Manual P2P Peer"),
        stream: manual.stream.getTracks().length ? manual.stream : null,
        micMuted: false,
        camOn: manual.stream.getVideoTracks().length > 0,
        screenOn: false,
        connectionState: manual.connectionState,
      });
    this.state = { ...this.state, ...change, peers };
    for (const listener of this.listeners) listener(this.state);
  }

  private warn(text: string): void {
    this.publish({ warning: text });
  }

  private async resolveIce(): Promise<RTCIceServer[]> {
    const endpoints = effectiveEndpoints(pageNetworkProfile());
    let serviceServers: RTCIceServer[] | null = null;
    const override = readLocal(kTurnOverrideKey);
    if (endpoints.mode !== "local_only" && !(override && override.trim())) {
      try {
        const answer: { iceServers?: unknown } = await api.talkIceServers();
        if (Array.isArray(answer?.iceServers)) serviceServers = answer.iceServers as RTCIceServer[];
      } catch {
        // falls through to the mode's own servers
      }
    }
    return chooseIceServers({
      mode: endpoints.mode,
      turnOverride: override,
      serviceServers,
      publicStun: kPublicStunServers,
      stunUrl: endpoints.stun_url,
      turnUrl: endpoints.turn_url,
    });
  }

  private iceServers(): RTCIceServer[] {
    if (this.ice) return this.ice;
    const endpoints = effectiveEndpoints(pageNetworkProfile());
    return provisionalIceServers(endpoints.mode, kPublicStunServers, endpoints.stun_url);
  }

  private switches() {
    return { micMuted: !this.state.micOn, camOn: this.state.camOn, screenOn: this.state.screenOn };
  }

  private sendFrame(type: string, fields: Record<string, unknown> = {}): void {
    const text = JSON.stringify({ room: `call:${this.state.roomId}`, peer: this.state.selfPeer, type, ...fields });
    for (const socket of [this.localSocket, this.secondSocket]) {
      if (socket && socket.readyState === WebSocket.OPEN) {
        try {
          socket.send(text);
        } catch {
          // a failed send is not repeated
        }
      }
    }
  }

  async join(options: JoinOptions): Promise<void> {
    const { tr, trf } = this.texts;
    if (this.state.status !== "idle") this.leave();
    this.left = false;
    this.ice = await this.resolveIce();
    const selfPeer = makePeerId(options.displayName, tr("Tag", "Member"));
    this.publish({
      ...kIdleCall,
      status: "joining",
      roomId: options.roomId,
      selfPeer,
      displayName: options.displayName,
      warning: "",
    });

    let stream: MediaStream | null = null;
    let warning = "";
    const wanted = options.wantAudio || options.wantVideo;
    if (wanted && navigator.mediaDevices?.getUserMedia) {
      const audio: MediaTrackConstraints | boolean = options.wantAudio
        ? options.audioDeviceId
          ? { deviceId: { exact: options.audioDeviceId } }
          : true
        : false;
      const video: MediaTrackConstraints | boolean = options.wantVideo
        ? {
            ...(options.videoDeviceId ? { deviceId: { exact: options.videoDeviceId } } : {}),
            width: { ideal: 1280 },
            height: { ideal: 720 },
          }
        : false;
      try {
        stream = await navigator.mediaDevices.getUserMedia({ audio, video });
      } catch (failure) {
        if (options.wantAudio && options.wantVideo) {
          try {
            stream = await navigator.mediaDevices.getUserMedia({ audio, video: false });
            warning = tr(
              "Kamera nem elérhető — a hívás csak hang módban indult el.",
              "Camera unavailable — call started in audio-only mode.",
            );
          } catch (second) {
            warning = trf(
              "Mikrofon/kamera nem elérhető ({0}) — hallgatói módban csatlakoztál.",
              "Microphone/camera unavailable ({0}) — joined in listener mode.",
              { 0: errorText(second) },
            );
          }
        } else {
          warning = trf(
            "Médiaeszköz hiba ({0}) — hallgatói módban csatlakoztál.",
            "Media device error ({0}) — joined in listener mode.",
            { 0: errorText(failure) },
          );
        }
      }
    } else if (wanted) {
      warning = tr(
        "WebView médiaeszköz nem elérhető — hallgatói módban csatlakoztál.",
        "WebView media device unavailable — joined in listener mode.",
      );
    }
    if (this.left) {
      stream?.getTracks().forEach((track) => track.stop());
      return;
    }
    this.publish({
      localStream: stream,
      micOn: options.wantAudio && !!stream?.getAudioTracks().length,
      camOn: options.wantVideo && !!stream?.getVideoTracks().length,
      warning,
      startedAtMs: Date.now(),
    });
    this.startMeter();

    const room = callRoomLabel(options.roomId);
    const localUrl = await callSocketUrl(room, selfPeer);
    const secondUrl = await callSignallingUrl(room, selfPeer);
    if (this.left) return;
    await new Promise<void>((resolve) => {
      let settled = false;
      const finish = () => {
        if (!settled) {
          settled = true;
          resolve();
        }
      };
      if (secondUrl !== localUrl) {
        try {
          const second = new WebSocket(secondUrl);
          this.secondSocket = second;
          second.onopen = () => {
            if (second === this.secondSocket) this.sendFrame("presence_join", this.switches());
          };
          second.onmessage = (event) => void this.handleText(String(event.data));
          second.onerror = () => {
            second.close();
            if (this.secondSocket === second) this.secondSocket = null;
          };
        } catch {
          this.secondSocket = null;
        }
      }
      let opened = false;
      const local = new WebSocket(localUrl);
      this.localSocket = local;
      local.onopen = () => {
        if (local !== this.localSocket) return finish();
        opened = true;
        this.publish({ status: "connected" });
        this.sendFrame("presence_join", this.switches());
        this.presenceTimer = setTimeout(() => {
          if (!this.left && this.entries.size === 0) this.sendFrame("presence_join", this.switches());
        }, 1200);
        finish();
      };
      local.onmessage = (event) => void this.handleText(String(event.data));
      local.onerror = () => {
        if (!opened && local === this.localSocket) {
          if (this.secondSocket && this.secondSocket.readyState === WebSocket.OPEN)
            this.publish({ status: "connected", warning: "" });
          else
            this.publish({
              status: "error",
              warning: tr(
                "Nem sikerült csatlakozni a hívás-jelző szerverhez (/ws/call).",
                "Failed to connect to call signaling server (/ws/call).",
              ),
            });
        }
        finish();
      };
      local.onclose = () => {
        if (
          opened &&
          !this.left &&
          !this.secondSocket &&
          local === this.localSocket &&
          this.state.status === "connected"
        )
          this.warn(tr("WebSocket híváskapcsolat bontva.", "WebSocket call connection closed."));
        finish();
      };
    });
  }

  /** Takes one frame of either socket. One peer's frames are handled one after another, so an
   *  offer is answered before the next one is looked at. */
  handleText(text: string): Promise<void> {
    if (this.left) return Promise.resolve();
    const frame = parseFrame(text, this.state.selfPeer);
    if (!frame) return Promise.resolve();
    // Timed on the monotonic clock, which a wall-clock correction does not move.
    if (this.recent.repeated(frame, performance.now())) return Promise.resolve();
    const peer = frame.peer as string;
    const handled = (this.chains.get(peer) ?? Promise.resolve())
      .then(() => (this.left ? undefined : this.handleFrame(peer, frame)))
      .catch(() => undefined);
    this.chains.set(peer, handled);
    void handled.then(() => {
      if (this.chains.get(peer) === handled) this.chains.delete(peer);
    });
    return handled;
  }

  private async handleFrame(peer: string, frame: SignalFrame): Promise<void> {
    const type = String(frame.type ?? "");
    if (type === "presence_join" || type === "presence_hello") {
      const known = this.entries.get(peer);
      const flag = (value: unknown, previous: boolean | undefined) =>
        typeof value === "boolean" ? value : (previous ?? false);
      const entry = this.entryFor(peer);
      entry.state = {
        stream: entry.stream,
        micMuted: flag(frame.micMuted, known?.state.micMuted),
        camOn: flag(frame.camOn, known?.state.camOn),
        screenOn: flag(frame.screenOn, known?.state.screenOn),
        connectionState: known?.state.connectionState ?? "connecting",
      };
      this.publish({});
      if (type === "presence_join" || !known) this.sendFrame("presence_hello", { to: peer, ...this.switches() });
      const pc = this.connectionFor(peer);
      if (this.state.selfPeer < peer && pc.signalingState === "stable" && !pc.remoteDescription)
        await this.makeOffer(peer);
      return;
    }
    if (type === "peer_media_state") {
      const entry = this.entries.get(peer);
      if (!entry) return;
      if (typeof frame.micMuted === "boolean") entry.state.micMuted = frame.micMuted;
      if (typeof frame.camOn === "boolean") entry.state.camOn = frame.camOn;
      if (typeof frame.screenOn === "boolean") entry.state.screenOn = frame.screenOn;
      this.publish({});
      return;
    }
    if (type === "presence_leave") {
      this.removePeer(peer);
      return;
    }
    if (type === "webrtc_offer" && frame.sdp) {
      const pc = this.connectionFor(peer);
      const entry = this.entryFor(peer);
      const polite = this.state.selfPeer < peer;
      const collision = entry.makingOffer || pc.signalingState !== "stable";
      if (collision && !polite) return;
      try {
        await pc.setRemoteDescription(frame.sdp as RTCSessionDescriptionInit);
        await this.applyQueued(peer);
        await pc.setLocalDescription(await pc.createAnswer());
        this.sendFrame("webrtc_answer", { to: peer, sdp: pc.localDescription?.toJSON() });
      } catch (failure) {
        this.warn(this.texts.trf("WebRTC offer hiba: {0}", "WebRTC offer error: {0}", { 0: errorText(failure) }));
      }
      return;
    }
    if (type === "webrtc_answer" && frame.sdp) {
      const pc = this.entries.get(peer)?.pc;
      if (!pc || pc.signalingState !== "have-local-offer") return;
      try {
        await pc.setRemoteDescription(frame.sdp as RTCSessionDescriptionInit);
        await this.applyQueued(peer);
      } catch {
        // a late or repeated answer changes nothing
      }
      return;
    }
    if (type === "webrtc_ice" && frame.candidate) {
      const pc = this.connectionFor(peer);
      const entry = this.entryFor(peer);
      const candidate = frame.candidate as RTCIceCandidateInit;
      if (!pc.remoteDescription) entry.queued.push(candidate);
      else await pc.addIceCandidate(candidate).catch(() => undefined);
    }
  }

  private entryFor(peer: string): PeerEntry {
    let entry = this.entries.get(peer);
    if (!entry) {
      entry = {
        pc: null,
        state: { stream: null, micMuted: false, camOn: false, screenOn: false, connectionState: "connecting" },
        stream: null,
        queued: [],
        makingOffer: false,
      };
      this.entries.set(peer, entry);
    }
    return entry;
  }

  private async applyQueued(peer: string): Promise<void> {
    const entry = this.entries.get(peer);
    if (!entry?.pc) return;
    for (const candidate of entry.queued.splice(0)) await entry.pc.addIceCandidate(candidate).catch(() => undefined);
  }

  private outgoingVideo(): MediaStreamTrack | null {
    return this.state.screenStream?.getVideoTracks()[0] ?? this.state.localStream?.getVideoTracks()[0] ?? null;
  }

  private addLocalTracks(pc: RTCPeerConnection): void {
    const local = this.state.localStream;
    const audio = local?.getAudioTracks()[0] ?? null;
    const video = this.outgoingVideo();
    if (audio && local) pc.addTrack(audio, local);
    else pc.addTransceiver("audio", { direction: "recvonly" });
    if (video)
      pc.addTrack(video, this.state.screenStream?.getVideoTracks()[0] === video ? this.state.screenStream! : local!);
    else pc.addTransceiver("video", { direction: "recvonly" });
  }

  private connectionFor(peer: string): RTCPeerConnection {
    const entry = this.entryFor(peer);
    if (entry.pc) return entry.pc;
    const pc = new RTCPeerConnection({ iceServers: this.iceServers() });
    entry.pc = pc;
    this.addLocalTracks(pc);
    pc.onicecandidate = (event) => {
      if (event.candidate) this.sendFrame("webrtc_ice", { to: peer, candidate: event.candidate.toJSON() });
    };
    pc.ontrack = (event) => {
      if (this.entries.get(peer) !== entry) return;
      if (!entry.stream) entry.stream = new MediaStream();
      if (!entry.stream.getTracks().includes(event.track)) entry.stream.addTrack(event.track);
      entry.state.stream = entry.stream;
      entry.state.camOn = entry.stream.getVideoTracks().length > 0;
      this.publish({});
    };
    pc.onnegotiationneeded = () => {
      if (this.state.selfPeer < peer && pc.signalingState === "stable") void this.makeOffer(peer);
    };
    pc.onconnectionstatechange = () => {
      if (this.entries.get(peer) !== entry) return;
      entry.state.connectionState = pc.connectionState;
      this.publish({});
      if (pc.connectionState === "failed") {
        try {
          pc.restartIce();
        } catch {
          // a failed restart is not reported
        }
      }
      if (pc.connectionState === "closed") this.removePeer(peer);
    };
    this.publish({});
    return pc;
  }

  private async makeOffer(peer: string): Promise<void> {
    const entry = this.entries.get(peer);
    if (!entry?.pc || entry.makingOffer) return;
    entry.makingOffer = true;
    try {
      await entry.pc.setLocalDescription(await entry.pc.createOffer());
      this.sendFrame("webrtc_offer", { to: peer, sdp: entry.pc.localDescription?.toJSON() });
    } catch (failure) {
      this.warn(this.texts.trf("Offer küldési hiba: {0}", "Offer send error: {0}", { 0: errorText(failure) }));
    } finally {
      entry.makingOffer = false;
    }
  }

  private removePeer(peer: string): void {
    const entry = this.entries.get(peer);
    if (!entry) return;
    this.entries.delete(peer);
    try {
      entry.pc?.close();
    } catch {
      // already closed
    }
    this.publish({});
  }

  private connections(): RTCPeerConnection[] {
    const list: RTCPeerConnection[] = [];
    for (const entry of this.entries.values()) if (entry.pc) list.push(entry.pc);
    const manual = this.manual.current();
    if (manual) list.push(manual.pc);
    return list;
  }

  private senderOf(pc: RTCPeerConnection, kind: "audio" | "video"): RTCRtpSender | null {
    return pc.getSenders().find((sender) => sender.track?.kind === kind) ?? null;
  }

  private sendMediaState(): void {
    this.sendFrame("peer_media_state", this.switches());
  }

  async toggleMicrophone(): Promise<void> {
    const { trf } = this.texts;
    const local = this.state.localStream;
    if (!this.state.micOn && !local?.getAudioTracks().length) {
      try {
        const captured = await navigator.mediaDevices.getUserMedia({ audio: true });
        const track = captured.getAudioTracks()[0];
        const stream = new MediaStream([...(local?.getTracks() ?? []), track]);
        for (const pc of this.connections()) pc.addTrack(track, stream);
        this.publish({ localStream: stream, micOn: true });
        this.startMeter();
        this.sendMediaState();
      } catch (failure) {
        this.warn(trf("Mikrofon hiba: {0}", "Microphone error: {0}", { 0: errorText(failure) }));
      }
      return;
    }
    const on = !this.state.micOn;
    local?.getAudioTracks().forEach((track) => (track.enabled = on));
    this.publish(on ? { micOn: true } : { micOn: false, speakingLevel: 0 });
    this.sendMediaState();
  }

  async toggleCamera(deviceId?: string): Promise<void> {
    const { trf } = this.texts;
    const video: MediaTrackConstraints | boolean = deviceId ? { deviceId: { exact: deviceId } } : true;
    const local = this.state.localStream;
    try {
      if (!local || !local.getVideoTracks().length) {
        const captured = await navigator.mediaDevices.getUserMedia({ video });
        const track = captured.getVideoTracks()[0];
        const stream = local ?? new MediaStream();
        stream.addTrack(track);
        for (const pc of this.connections()) {
          const sender = this.senderOf(pc, "video") ?? this.emptyVideoSender(pc);
          if (sender) {
            if (!this.state.screenOn) await sender.replaceTrack(track);
          } else pc.addTrack(track, stream);
        }
        this.publish({ localStream: new MediaStream(stream.getTracks()), camOn: true });
      } else {
        const on = !this.state.camOn;
        local.getVideoTracks().forEach((track) => (track.enabled = on));
        this.publish({ camOn: on });
      }
      this.sendMediaState();
    } catch (failure) {
      this.warn(trf("Kamera hiba: {0}", "Camera error: {0}", { 0: errorText(failure) }));
    }
  }

  /** The sender of a video transceiver that sends nothing yet (made receive-only). */
  private emptyVideoSender(pc: RTCPeerConnection): RTCRtpSender | null {
    const transceiver = pc
      .getTransceivers()
      .find((t) => t.receiver.track?.kind === "video" && !t.sender.track && t.currentDirection !== "stopped");
    if (!transceiver) return null;
    if (transceiver.direction === "recvonly") transceiver.direction = "sendrecv";
    return transceiver.sender;
  }

  async toggleScreen(): Promise<void> {
    const { tr, trf } = this.texts;
    if (this.state.screenStream) {
      this.state.screenStream.getTracks().forEach((track) => track.stop());
      const camera = this.state.localStream?.getVideoTracks()[0] ?? null;
      for (const pc of this.connections()) {
        const sender = this.senderOf(pc, "video");
        if (sender) await sender.replaceTrack(camera).catch(() => undefined);
      }
      this.publish({ screenStream: null, screenOn: false });
      this.sendMediaState();
      return;
    }
    if (!navigator.mediaDevices?.getDisplayMedia) {
      this.warn(
        tr("Képernyőmegosztás ezen az eszközön nem elérhető.", "Screen sharing is not available on this device."),
      );
      return;
    }
    try {
      const screen = await navigator.mediaDevices.getDisplayMedia({ video: true, audio: false });
      const track = screen.getVideoTracks()[0];
      for (const pc of this.connections()) {
        const sender = this.senderOf(pc, "video") ?? this.emptyVideoSender(pc);
        if (sender) await sender.replaceTrack(track);
        else pc.addTrack(track, screen);
      }
      track.onended = () => {
        if (this.state.screenStream === screen) void this.toggleScreen();
      };
      this.publish({ screenStream: screen, screenOn: true });
      this.sendMediaState();
    } catch (failure) {
      this.warn(
        trf("Képernyőmegosztás megszakítva: {0}", "Screen sharing interrupted: {0}", { 0: errorText(failure) }),
      );
    }
  }

  async switchInputDevice(kind: "audio" | "video", deviceId: string): Promise<void> {
    const { trf } = this.texts;
    try {
      const constraint = { deviceId: { exact: deviceId } };
      const captured = await navigator.mediaDevices.getUserMedia(
        kind === "audio" ? { audio: constraint } : { video: constraint },
      );
      const track = kind === "audio" ? captured.getAudioTracks()[0] : captured.getVideoTracks()[0];
      const old = this.state.localStream;
      const kept = (old?.getTracks() ?? []).filter((t) => {
        if (t.kind !== kind) return true;
        t.stop();
        return false;
      });
      const stream = new MediaStream([...kept, track]);
      for (const pc of this.connections()) {
        const sender =
          pc.getSenders().find((s) => s.track?.kind === kind || (s.track === null && kind === "video")) ?? null;
        if (sender) {
          if (kind === "audio" || !this.state.screenOn) await sender.replaceTrack(track);
        } else pc.addTrack(track, stream);
      }
      if (kind === "audio") {
        this.publish({ localStream: stream, micOn: true });
        this.startMeter();
      } else this.publish({ localStream: stream, camOn: true });
      this.sendMediaState();
    } catch (failure) {
      this.warn(trf("Eszközváltás sikertelen: {0}", "Failed to switch device: {0}", { 0: errorText(failure) }));
    }
  }

  /** What a recording takes: the shared screen, else the own camera and microphone. */
  recordableStream(): MediaStream | null {
    return this.state.screenStream ?? this.state.localStream;
  }

  private stopMeter(): void {
    this.stopAudioMeter?.();
    this.stopAudioMeter = null;
  }

  private startMeter(): void {
    this.stopMeter();
    const stream = this.state.localStream;
    if (!stream) return;
    this.stopAudioMeter = startSpeakingMeter(stream, (level) => {
      if (!this.state.micOn) {
        if (this.state.speakingLevel !== 0) this.publish({ speakingLevel: 0 });
        return;
      }
      this.publish({ speakingLevel: level() });
    });
  }

  /** A code that carries this side's offer with every candidate gathered (at most 2.5 s). */
  async createManualOfferCode(): Promise<string> {
    return this.manual.createOfferCode(this.state.localStream);
  }

  /** Takes a partner's offer code and answers with this side's answer code. */
  async acceptManualOfferCode(code: string): Promise<string> {
    return this.manual.acceptOfferCode(code, this.state.localStream);
  }

  /** Takes the partner's answer to this side's pending offer. */
  async acceptManualAnswerCode(code: string): Promise<void> {
    return this.manual.acceptAnswerCode(code);
  }

  leave(): void {
    this.left = true;
    this.stopMeter();
    if (this.presenceTimer) clearTimeout(this.presenceTimer);
    this.presenceTimer = null;
    if (this.state.status !== "idle") this.sendFrame("presence_leave");
    for (const socket of [this.localSocket, this.secondSocket]) {
      try {
        socket?.close();
      } catch {
        // already closed
      }
    }
    this.localSocket = null;
    this.secondSocket = null;
    for (const entry of this.entries.values()) {
      try {
        entry.pc?.close();
      } catch {
        // already closed
      }
    }
    this.entries.clear();
    this.chains.clear();
    this.manual.close();
    this.recent.clear();
    this.state.localStream?.getTracks().forEach((track) => track.stop());
    this.state.screenStream?.getTracks().forEach((track) => track.stop());
    this.publish({ ...kIdleCall });
  }
}
