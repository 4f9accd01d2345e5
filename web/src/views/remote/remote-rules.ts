// The remote-access view's pure rules: the join field, pointer mapping over a fitted image, the
// wheel step, the keys the keyboard capture sends and the loops' intervals.

export interface RemoteDisplay {
  index: number;
  name: string;
  width: number;
  height: number;
  is_main: boolean;
  x?: number;
  y?: number;
}

export interface RemoteDevice {
  id: string;
  node_id: string;
  name: string;
  os: string;
  kind: string;
  online: boolean;
  transport: string;
  display_count: number;
  can_one_click: boolean;
}

export interface ShareSession {
  code: string;
  invite_token: string;
  node_id: string;
  display_count: number;
  host_name: string;
  host_os: string;
  viewer_name: string;
  allow_control: boolean;
  status: string;
}

export interface WallFrame {
  display: RemoteDisplay;
  data_url: string;
  capture_ms: number;
  error: string;
}

const kInvitationPrefix = "qv-rem:";

/** "qv-rem:" invitations stay as typed, and so does the start of that prefix (an invitation typed
 *  by hand passes through "q", "qv", … before it reads "qv-rem:"); anything else keeps at most 12
 *  digits, grouped by four. */
export function normaliseJoinField(text: string): string {
  const trimmed = text.trim();
  const lower = trimmed.toLowerCase();
  if (lower.startsWith(kInvitationPrefix) || (lower !== "" && kInvitationPrefix.startsWith(lower))) return trimmed;
  const digits = text.replace(/\D/g, "").slice(0, 12);
  return (digits.match(/.{1,4}/g) ?? []).join("-");
}

/** The peer a device's one-click connect addresses. */
export function devicePeerId(device: RemoteDevice): string {
  if (device.kind === "self") return "self_host";
  return device.node_id || device.id;
}

/** x % and y % of the image drawn fitted (aspect kept, centred) in its box, each in 0-100. */
export function pointerPercent(
  pointX: number,
  pointY: number,
  box: { width: number; height: number },
  image: { width: number; height: number },
): { x: number; y: number } {
  const clamp = (value: number) => Math.min(100, Math.max(0, value));
  if (box.width <= 0 || box.height <= 0 || image.width <= 0 || image.height <= 0) return { x: 0, y: 0 };
  const imageAspect = image.width / image.height;
  const boxAspect = box.width / box.height;
  let drawnWidth = box.width;
  let drawnHeight = box.height;
  if (imageAspect > boxAspect) drawnHeight = box.width / imageAspect;
  else drawnWidth = box.height * imageAspect;
  const left = (box.width - drawnWidth) / 2;
  const top = (box.height - drawnHeight) / 2;
  return { x: clamp(((pointX - left) / drawnWidth) * 100), y: clamp(((pointY - top) / drawnHeight) * 100) };
}

/** The wheel's `delta_y`: −deltaY ÷ 25 rounded, in −12..12 (0 sends nothing). */
export function wheelDelta(deltaY: number): number {
  const steps = Math.round(-deltaY / 25);
  return Math.min(12, Math.max(-12, steps)) || 0;
}

export interface CapturedKey {
  action: "text" | "key";
  text?: string;
  key?: string;
  modifiers?: string[];
}

/** Whether a key typed into this element belongs to it rather than to the remote machine: a text
 *  field, a button, a link, a choice list or an editable area. */
export function ownsCapturedKey(element: { tagName?: string; isContentEditable?: boolean } | null): boolean {
  const tag = element?.tagName?.toLowerCase() ?? "";
  return ["input", "textarea", "select", "button", "a"].includes(tag) || element?.isContentEditable === true;
}

/** What the keyboard capture sends for one key press. */
export function capturedKey(event: {
  key: string;
  metaKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}): CapturedKey {
  const modifiers: string[] = [];
  if (event.metaKey) modifiers.push("cmd");
  if (event.ctrlKey) modifiers.push("ctrl");
  if (event.altKey) modifiers.push("alt");
  if (event.shiftKey) modifiers.push("shift");
  const single = [...event.key].length === 1;
  if (single && modifiers.length === 0) return { action: "text", text: event.key };
  const named = new Set([
    "Enter",
    "Escape",
    "Tab",
    "Backspace",
    "Delete",
    "ArrowUp",
    "ArrowDown",
    "ArrowLeft",
    "ArrowRight",
  ]);
  let key = event.key;
  if (key === " ") key = "Space";
  else if (!named.has(key) && single) key = key.toLowerCase();
  return { action: "key", key, modifiers };
}

/** The wall refreshes every max(450, 1000 ÷ min(rate, 2)) ms. */
export function wallInterval(rate: number): number {
  return Math.max(450, Math.round(1000 / Math.min(rate, 2)));
}

/** The single display's next cycle after max(60, 1000 ÷ rate − the cycle's own time) ms. A time
 *  below 0 or unreadable (a wall clock set back during the cycle) counts as 0, so the wait is
 *  never longer than one frame. */
export function frameDelay(rate: number, tookMs: number): number {
  const took = Number.isFinite(tookMs) && tookMs > 0 ? tookMs : 0;
  return Math.max(60, Math.round(1000 / rate) - took);
}

/** The transport as the toolbar names it. */
export function transportLabel(transport: string, tr: (hu: string, en: string) => string): string {
  if (transport === "lan") return tr("helyi hálózat", "local network");
  if (transport === "quic_p2p") return tr("QUIC P2P", "QUIC peer-to-peer");
  return transport;
}

/** A number of displays: "1 display" and "3 displays" in English, "{n} monitor" in Hungarian. */
export function displayCountText(count: number, tr: (hu: string, en: string) => string): string {
  return `${count} ${count === 1 ? tr("monitor", "display") : tr("monitor", "displays")}`;
}

/** A share code's state as its card names it: waiting for a viewer, active, or denied. */
export function shareStatusLabel(status: string, tr: (hu: string, en: string) => string): string {
  if (status === "waiting") return tr("várakozik", "waiting");
  if (status === "active") return tr("aktív", "active");
  if (status === "denied") return tr("elutasítva", "denied");
  return status;
}

export interface SpatialTile {
  index: number;
  /** Percentages of the stage. */
  left: number;
  top: number;
  width: number;
  height: number;
}

/**
 * The spatial wall: the displays' bounding box from their desktop positions (a display without
 * one sits at 0, 0; width and height count at least 1); the stage keeps the box's aspect ratio
 * clamped to 1.2-4.8, and each display is placed in percent of the box's spans.
 */
export function spatialLayout(displays: readonly RemoteDisplay[]): { aspect: number; tiles: SpatialTile[] } {
  if (displays.length === 0) return { aspect: 16 / 9, tiles: [] };
  const boxes = displays.map((d) => ({
    index: d.index,
    x: d.x ?? 0,
    y: d.y ?? 0,
    w: Math.max(1, d.width),
    h: Math.max(1, d.height),
  }));
  const minX = Math.min(...boxes.map((b) => b.x));
  const minY = Math.min(...boxes.map((b) => b.y));
  const spanW = Math.max(...boxes.map((b) => b.x + b.w)) - minX;
  const spanH = Math.max(...boxes.map((b) => b.y + b.h)) - minY;
  return {
    aspect: Math.min(4.8, Math.max(1.2, spanW / spanH)),
    tiles: boxes.map((b) => ({
      index: b.index,
      left: ((b.x - minX) / spanW) * 100,
      top: ((b.y - minY) / spanH) * 100,
      width: (b.w / spanW) * 100,
      height: (b.h / spanH) * 100,
    })),
  };
}

/** The connected session: the remote node ("self_host" for this machine), its name, system and
 *  transport, the share code it was joined by, and whether it may be controlled. */
export interface RemoteSession {
  peerId: string;
  name: string;
  os: string;
  transport: string;
  shareCode?: string;
  allowControl: boolean;
}
