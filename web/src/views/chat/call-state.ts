// What the call engine tells its listeners: the call's state with each remote participant's,
// the options of a join and the texts its warnings are made from.
export type CallStatus = "idle" | "joining" | "connected" | "error";

export interface CallPeerState {
  peerId: string;
  label: string;
  stream: MediaStream | null;
  micMuted: boolean;
  camOn: boolean;
  screenOn: boolean;
  connectionState: string;
}

export interface CallState {
  status: CallStatus;
  roomId: string;
  selfPeer: string;
  displayName: string;
  localStream: MediaStream | null;
  screenStream: MediaStream | null;
  micOn: boolean;
  camOn: boolean;
  screenOn: boolean;
  speakingLevel: number;
  warning: string;
  startedAtMs: number | null;
  peers: CallPeerState[];
}

export interface JoinOptions {
  roomId: string;
  displayName: string;
  wantAudio: boolean;
  wantVideo: boolean;
  audioDeviceId?: string;
  videoDeviceId?: string;
}

export interface CallTexts {
  tr: (hu: string, en: string) => string;
  trf: (hu: string, en: string, args: Record<string, string | number>) => string;
}

export interface PeerEntry {
  pc: RTCPeerConnection | null;
  state: Omit<CallPeerState, "peerId" | "label">;
  stream: MediaStream | null;
  queued: RTCIceCandidateInit[];
  makingOffer: boolean;
}

export const kIdleCall: CallState = {
  status: "idle",
  roomId: "",
  selfPeer: "",
  displayName: "",
  localStream: null,
  screenStream: null,
  micOn: false,
  camOn: false,
  screenOn: false,
  speakingLevel: 0,
  warning: "",
  startedAtMs: null,
  peers: [],
};
