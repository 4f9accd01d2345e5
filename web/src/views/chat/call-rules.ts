// The call engine's pure rules: peer ids and labels, which signalling frames are taken and
// which are repeats, the manual offer/answer codes, the ICE server choice, the subtitle prefix
// of a sent message and the texts of the call panel that follow from a state.

export const kManualPeer = "manual:p2p";

/** A received signalling frame: {room, peer, type, to?, ...fields}. */
export interface SignalFrame {
  room?: string;
  peer?: unknown;
  type?: unknown;
  to?: unknown;
  sdp?: { type?: string; sdp?: string } | null;
  candidate?: unknown;
  micMuted?: unknown;
  camOn?: unknown;
  screenOn?: unknown;
  [key: string]: unknown;
}

const kPeerNameKept = /[^a-zA-Z0-9áéíóöőúüűÁÉÍÓÖŐÚÜŰ_ -]/g;

/** The peer id of a participant: the cleaned name (at most 20 characters, `fallback` when
 *  empty), ":" and 4 random base-36 characters. */
export function makePeerId(displayName: string, fallback: string, random: () => number = Math.random): string {
  let name = displayName.trim().replace(kPeerNameKept, "").replace(/\s+/g, "_").slice(0, 20);
  if (!name) name = fallback;
  let suffix = "";
  while (suffix.length < 4) suffix += Math.floor(random() * 36).toString(36);
  return `${name}:${suffix}`;
}

/** A peer's label: its id up to the last ":" with "_" turned back into blanks. */
export function peerLabel(peerId: string): string {
  const at = peerId.lastIndexOf(":");
  return (at >= 0 ? peerId.slice(0, at) : peerId).replace(/_/g, " ");
}

/** The caller label of an incoming-call banner: the peer id up to its first ":". */
export function callerLabel(peerId: unknown, fallback: string): string {
  const text = typeof peerId === "string" ? peerId : "";
  const at = text.indexOf(":");
  const label = (at >= 0 ? text.slice(0, at) : text).replace(/_/g, " ").trim();
  return label || fallback;
}

/** A frame this participant takes: JSON with a string `peer` that is not its own, addressed to
 *  it or to everyone. */
export function parseFrame(text: string, self: string): SignalFrame | null {
  let frame: unknown;
  try {
    frame = JSON.parse(text);
  } catch {
    return null;
  }
  if (!frame || typeof frame !== "object" || Array.isArray(frame)) return null;
  const typed = frame as SignalFrame;
  if (typeof typed.peer !== "string" || typed.peer === self) return null;
  if (typeof typed.to === "string" && typed.to !== self) return null;
  return typed;
}

/** The repeat key of an offer, answer or candidate; null for the other types. */
export function signalKey(frame: SignalFrame): string | null {
  const type = String(frame.type ?? "");
  if (type === "webrtc_ice") return `${String(frame.peer)}:${type}:${JSON.stringify(frame.candidate ?? null)}`;
  if (type === "webrtc_offer" || type === "webrtc_answer")
    return `${String(frame.peer)}:${type}:${String(frame.sdp?.sdp ?? "").slice(0, 64)}`;
  return null;
}

/** Offers, answers and candidates seen in the last 3 s (the same frame often arrives through
 *  both sockets); at most 200 keys, the oldest dropped first. */
export class RecentSignals {
  private readonly seen = new Map<string, number>();
  constructor(
    private readonly windowMs = 3000,
    private readonly limit = 200,
  ) {}
  /** Whether the frame is a repeat; a new one is remembered. A key stamped after `nowMs` (the
   *  clock went back) is no repeat: how long ago it came is not known. */
  repeated(frame: SignalFrame, nowMs: number): boolean {
    const key = signalKey(frame);
    if (key === null) return false;
    const at = this.seen.get(key);
    if (at !== undefined && nowMs >= at && nowMs - at < this.windowMs) return true;
    this.seen.delete(key);
    this.seen.set(key, nowMs);
    while (this.seen.size > this.limit) this.seen.delete(this.seen.keys().next().value as string);
    return false;
  }
  clear(): void {
    this.seen.clear();
  }
}

export interface ManualCode {
  kind: "offer" | "answer";
  sdp: { type: string; sdp: string };
}

/** Base64 of the UTF-8 JSON {kind, sdp}. */
export function encodeManualCode(code: ManualCode): string {
  const bytes = new TextEncoder().encode(JSON.stringify(code));
  let binary = "";
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary);
}

/** The code's {kind, sdp}; throws `message` when the text is not one. */
export function decodeManualCode(text: string, message: string): ManualCode {
  try {
    const binary = atob(text.trim());
    const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0));
    const parsed = JSON.parse(new TextDecoder("utf-8", { fatal: true }).decode(bytes));
    const kind = parsed?.kind;
    const sdp = parsed?.sdp;
    if ((kind === "offer" || kind === "answer") && sdp && typeof sdp.sdp === "string" && typeof sdp.type === "string")
      return { kind, sdp: { type: sdp.type, sdp: sdp.sdp } };
  } catch {
    // falls through to the error below
  }
  throw new Error(message);
}

export interface IceInputs {
  mode: string;
  turnOverride: string | null;
  serviceServers: RTCIceServer[] | null;
  publicStun: readonly string[];
  stunUrl: string;
  turnUrl: string | null;
}

/** The ICE servers of a call: none in local-only mode; the stored TURN address; the service's
 *  list; the public STUN pair in standard mode; else the mode's STUN and TURN addresses. */
export function chooseIceServers(inputs: IceInputs): RTCIceServer[] {
  if (inputs.mode === "local_only") return [];
  if (inputs.turnOverride && inputs.turnOverride.trim()) return [{ urls: inputs.turnOverride.trim() }];
  if (inputs.serviceServers) return inputs.serviceServers;
  if (inputs.mode === "standard") return inputs.publicStun.map((urls) => ({ urls }));
  const servers: RTCIceServer[] = [];
  if (inputs.stunUrl) servers.push({ urls: inputs.stunUrl });
  if (inputs.turnUrl) servers.push({ urls: inputs.turnUrl });
  return servers;
}

/** The ICE servers of a connection made before any join resolved them. */
export function provisionalIceServers(mode: string, publicStun: readonly string[], stunUrl: string): RTCIceServer[] {
  if (mode === "local_only") return [];
  if (mode === "standard") return publicStun.slice(0, 1).map((urls) => ({ urls }));
  return stunUrl ? [{ urls: stunUrl }] : [];
}

export const kSubtitleLanguages = ["en", "hu", "de", "es", "tr", "ro", "sk", "sr", "off"] as const;

const kSubtitlePrefixes: Record<string, readonly [string, string]> = {
  en: ["[EN felirat]", "[EN subtitle]"],
  de: ["[DE Untertitel]", "[DE Untertitel]"],
  hu: ["[HU felirat]", "[HU subtitle]"],
  es: ["[ES felirat]", "[ES subtítulo]"],
  fr: ["[FR sous-titre]", "[FR sous-titre]"],
};

function subtitlePrefix(lang: string, isHu: boolean): string {
  const known = kSubtitlePrefixes[lang];
  return known ? known[isHu ? 0 : 1] : `[${lang.toUpperCase()}]`;
}

/** The subtitle line of a sent text: its translation into the subtitle language after that
 *  language's prefix and a blank. Empty for "off" and whenever there is no translation: a missing
 *  one, or one that is the text itself (a prefix before the same words translates nothing). */
export function subtitleText(text: string, translation: string, lang: string, isHu: boolean): string {
  const translated = translation.trim();
  if (!text.trim() || lang === "off" || !translated || translated === text.trim()) return "";
  return `${subtitlePrefix(lang, isHu)} ${translated}`;
}

/** "murrowen-<room>-<unix ms>.webm" ("meeting" without a room name). */
export function recordingFileName(roomName: string, nowMs: number): string {
  return `murrowen-${roomName || "meeting"}-${nowMs}.webm`;
}

/** MM:SS of an elapsed time. */
export function formatElapsed(ms: number): string {
  const seconds = Math.max(0, Math.floor(ms / 1000));
  const mm = String(Math.floor(seconds / 60)).padStart(2, "0");
  const ss = String(seconds % 60).padStart(2, "0");
  return `${mm}:${ss}`;
}

/** The level meter's reading: the mean of the frequency bins over 255, times 3.2, at most 1. */
export function levelOf(bins: ArrayLike<number>): number {
  if (!bins.length) return 0;
  let sum = 0;
  for (let i = 0; i < bins.length; i += 1) sum += bins[i];
  return Math.min(1, (sum / bins.length / 255) * 3.2);
}

/** The first two characters of a label in upper case, `fallback` when empty. */
export function initials(label: string, fallback: string): string {
  const text = label.trim().slice(0, 2).toUpperCase();
  return text || fallback;
}

/** What the desktop window's settings allow for calls (the shell's "get_call_support"). */
export interface CallSupport {
  webrtc: boolean;
  mediaStream: boolean;
}

/** Where a call of this page runs: "here" when the page has WebRTC (and, inside the desktop
 *  window, the window has WebRTC and media capture switched on; `support` undefined while the
 *  window has not answered), else "browser": the call page opens in the user's browser. */
export function callPlace(
  scope: { RTCPeerConnection?: unknown },
  inShell: boolean,
  support: CallSupport | undefined,
): "here" | "browser" {
  if (typeof scope.RTCPeerConnection !== "function") return "browser";
  if (inShell && support && !(support.webrtc && support.mediaStream)) return "browser";
  return "here";
}
