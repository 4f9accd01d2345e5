// The floating chat orb's rules: where it is shown, how a drag moves and docks it, what its badge
// and state read and which channel opening it goes to.

export const ORB_HIDDEN_KEY = "qv_mobile_orb_hidden";
export const ORB_VISIBILITY_EVENT = "qv-mobile-orb-visibility";
export const ORB_DRAG_THRESHOLD_PX = 6;
export const ORB_MAX_HEADS = 5;

export type OrbSide = "left" | "right";
export interface OrbDock {
  side: OrbSide;
  ratio: number;
}
export const ORB_DEFAULT_DOCK: OrbDock = { side: "right", ratio: 0.78 };

export interface UnreadHead {
  channelId: string;
  name: string;
  initials: string;
  color: string;
  avatar: string | null;
  count: number;
}

/** The orb lives in the phone layout, under a mobile host and outside the desktop shell, never
 *  in a pop-out window. */
export function orbWanted(where: { phone: boolean; mobileHost: boolean; inShell: boolean; popout: boolean }): boolean {
  if (where.popout) return false;
  return where.phone || where.mobileHost || !where.inShell;
}

const clamp = (value: number, low: number, high: number) => Math.min(Math.max(value, low), Math.max(low, high));

/** Where the orb is drawn while dragged: inside the window, clear of the header and the bottom bar. */
export function dragPosition(x: number, y: number, width: number, height: number): { x: number; y: number } {
  return { x: clamp(x, 4, width - 120), y: clamp(y, 56, height - 178) };
}

/** The orb's top edge kept clear of a bar at the bottom of the view (`clearTop`, null without
 *  one): at most its height and a small gap above the bar, never up into the header. */
export function orbTopClearOf(top: number, orbHeight: number, clearTop: number | null): number {
  if (clearTop === null) return top;
  return Math.max(56, Math.min(top, clearTop - orbHeight - 8));
}

/** Where a released orb docks: the nearer side, at its height as a share of the window. */
export function dockAt(x: number, y: number, width: number, height: number): OrbDock {
  return {
    side: x < width / 2 ? "left" : "right",
    ratio: clamp(y / Math.max(400, height), 0.16, 0.82),
  };
}

export function isDrag(dx: number, dy: number): boolean {
  return Math.hypot(dx, dy) >= ORB_DRAG_THRESHOLD_PX;
}

export function countLabel(count: number): string {
  return count > 99 ? "99+" : String(count);
}

/** The number the orb shows: the heads' counts added up, else the orb's own count. */
export function orbCount(heads: readonly UnreadHead[], latestCount: number): number {
  const sum = heads.reduce((total, head) => total + head.count, 0);
  return sum > 0 ? sum : latestCount;
}

export function orbState(heads: readonly UnreadHead[], latestCount: number): "unread" | "idle" {
  return heads.length > 0 || latestCount > 0 ? "unread" : "idle";
}

/** The channel opening the orb goes to, in order of preference. */
export function orbTargetChannel(
  heads: readonly UnreadHead[],
  latestChannelId: string | null,
  requestedChannelId: string | null,
): string {
  return heads[0]?.channelId || latestChannelId || requestedChannelId || "chn_general";
}

/** The orb's visibility from storage: only "1" hides it. */
export function storedOrbHidden(value: string | null): boolean {
  return value === "1";
}
