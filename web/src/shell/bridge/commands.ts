// One wrapper per interface command of the desktop shell, each with what it does outside the
// shell (a plain browser or the thin client on the local network).
import { callMobileHost, isDesktopShell, mobileHost } from "./detect";
import { readSession } from "../storage";
import { TOKEN_SESSION_KEY } from "../connection";
import { isSafeLink } from "../../helpers/safe-link";
import { isEgressRefusal } from "../../helpers/service-texts";
import "../../helpers/service-text-tables/web-windows";

async function invoke<T>(command: string, args?: Record<string, unknown>): Promise<T> {
  const core = await import("./core");
  return core.invoke<T>(command, args);
}

async function invokeIgnoringFailure(command: string, args?: Record<string, unknown>): Promise<void> {
  if (!isDesktopShell()) return;
  try {
    await invoke(command, args);
  } catch {
    // this command's failures are not the user's concern
  }
}

async function invokeInShell(command: string, args?: Record<string, unknown>): Promise<void> {
  if (!isDesktopShell()) return;
  await invoke(command, args);
}

export function isApplePlatform(): boolean {
  const text = `${navigator.platform} ${navigator.userAgent}`;
  return /mac|iphone|ipad|ipod/i.test(text);
}

/** The page's own address with `app` (and `note`) set, carrying the token when it has none, so
 *  that the new browser window can reach the service. */
export function popoutAddress(pageHref: string, params: Record<string, string>): string {
  const address = new URL(pageHref);
  for (const key of ["mode", "note", "channel", "tab"]) address.searchParams.delete(key);
  for (const [key, value] of Object.entries(params)) address.searchParams.set(key, value);
  if (!address.searchParams.get("token")) {
    const token = readSession(TOKEN_SESSION_KEY);
    if (token) address.searchParams.set("token", token);
  }
  return address.toString();
}

export async function openAppWindow(appId: string, title: string): Promise<void> {
  if (isDesktopShell()) return invoke("open_app_window", { appId, title });
  window.open(popoutAddress(window.location.href, { app: appId }), `quendrial-${appId}`, "width=1120,height=740");
}

export async function openNoteWindow(noteId: string, title: string): Promise<void> {
  if (isDesktopShell()) return invoke("open_note_window", { noteId, title });
  window.open(
    popoutAddress(window.location.href, { app: "wendolary", note: noteId }),
    `quendrial-note-${noteId}`,
    "width=680,height=640",
  );
}

/** Whether an address carries the API token in its query. */
export function carriesToken(address: string): boolean {
  try {
    return new URL(address, "http://127.0.0.1/").searchParams.has("token");
  } catch {
    return /[?&]token=/.test(address);
  }
}

/** Opens a URL outside the page; answers whether it opened. An address that carries the API
 *  token is refused: the system browser would keep it in its history and hand it to others.
 *  So is any scheme but http, https and mailto: addresses reach here from the service, release
 *  notes and peers, and a "javascript:" one would run inside the page's own origin. */
export function openExternal(url: string): boolean {
  if (carriesToken(url) || !isSafeLink(url)) return false;
  if (callMobileHost<boolean>("openExternalUrl", url) === true) return true;
  try {
    // with "noopener" the browser answers null even when the window opened
    window.open(url, "_blank", "noopener,noreferrer");
    return true;
  } catch {
    return false;
  }
}

export function openAuthBrowser(url: string): boolean {
  if (callMobileHost<boolean>("openAuthBrowser", url) === true) return true;
  return openExternal(url);
}

export function isStoreManagedMobileInstall(): boolean {
  if (mobileHost()) {
    const answer = callMobileHost<boolean>("isPlayStoreInstall");
    return answer === undefined ? true : Boolean(answer);
  }
  return isDesktopShell() && /android|iphone|ipad|ipod/i.test(navigator.userAgent);
}

/** The desktop shell's refusal of a web-page window, in its own words, and whether the address
 *  opened in the system browser instead. */
export interface WebWindowRefusal {
  refusal: string;
  openedOutside: boolean;
}

/** Opens an address in a native web-page window, else in the system browser. Answers the shell's
 *  refusal (an address that is not HTTPS, a mode that blocks outside pages) for the page to tell
 *  the user, null when the shell opened the window or there is no shell to ask. */
export async function openSkarvelWindow(url: string, title: string): Promise<WebWindowRefusal | null> {
  if (isDesktopShell() && !isStoreManagedMobileInstall()) {
    try {
      await invoke("open_skarvel_window", { url, title });
      return null;
    } catch (error) {
      // the system browser shows it instead, unless the network mode keeps the page out (local-only,
      // or the terms not accepted yet): the browser would reach it all the same
      const refusal = error instanceof Error ? error.message : String(error);
      return { refusal, openedOutside: isEgressRefusal(refusal) ? false : openExternal(url) };
    }
  }
  openExternal(url);
  return null;
}

export const focusMainWindow = () => invokeIgnoringFailure("focus_main_window");

export async function getAutostartEnabled(): Promise<boolean | null> {
  if (!isDesktopShell()) return null;
  try {
    return Boolean(await invoke<boolean>("get_autostart_enabled"));
  } catch {
    return null;
  }
}

export async function setAutostartEnabled(enabled: boolean): Promise<boolean> {
  if (!isDesktopShell()) return enabled;
  return Boolean(await invoke<boolean>("set_autostart_enabled", { enabled }));
}

export interface ShortcutLabels {
  talk_hub: string;
  pellinor: string;
  omberlayne: string;
}

function defaultShortcuts(): ShortcutLabels {
  return isApplePlatform()
    ? { talk_hub: "⌥⇧Space", pellinor: "⌥⇧C", omberlayne: "⌥⇧R" }
    : { talk_hub: "Alt+Shift+Space", pellinor: "Alt+Shift+C", omberlayne: "Alt+Shift+R" };
}

export async function getGlobalShortcuts(): Promise<ShortcutLabels> {
  if (!isDesktopShell()) return defaultShortcuts();
  try {
    return await invoke<ShortcutLabels>("get_global_shortcuts");
  } catch {
    return defaultShortcuts();
  }
}

export interface OverlayCapabilities {
  platform: string;
  supports_floating_bubble: boolean;
  supports_native_push: boolean;
  wayland_limited: boolean;
  macos_floating_dock: boolean;
}

export async function getTalkOverlayCapabilities(): Promise<OverlayCapabilities | null> {
  if (mobileHost()) {
    return {
      platform: "android",
      supports_floating_bubble: true,
      supports_native_push: true,
      wayland_limited: false,
      macos_floating_dock: false,
    };
  }
  if (!isDesktopShell()) {
    return {
      platform: "web",
      supports_floating_bubble: false,
      supports_native_push: typeof Notification !== "undefined",
      wayland_limited: false,
      macos_floating_dock: false,
    };
  }
  try {
    return await invoke<OverlayCapabilities>("get_talk_overlay_capabilities");
  } catch {
    return null;
  }
}

/** What the desktop window allows for calls: WebRTC and media capture in its settings.
 *  Outside the shell: undefined (the page's own WebRTC decides); a failed answer: neither. */
export async function getCallSupport(): Promise<{ webrtc: boolean; mediaStream: boolean } | undefined> {
  if (!isDesktopShell()) return undefined;
  try {
    const answer = await invoke<{ webrtc?: unknown; mediaStream?: unknown }>("get_call_support");
    return { webrtc: answer?.webrtc === true, mediaStream: answer?.mediaStream === true };
  } catch {
    return { webrtc: false, mediaStream: false };
  }
}

export interface OverlayState {
  bubble_visible: boolean;
  popover_visible: boolean;
}

export async function getTalkOverlayState(): Promise<OverlayState> {
  const none = { bubble_visible: false, popover_visible: false };
  if (!isDesktopShell()) return none;
  try {
    return await invoke<OverlayState>("get_talk_overlay_state");
  } catch {
    return none;
  }
}

export const showTalkBubble = () => invokeInShell("show_talk_bubble");
export const hideTalkBubble = () => invokeInShell("hide_talk_bubble");
export const moveTalkBubbleBy = (dx: number, dy: number) => invokeInShell("move_talk_bubble_by", { dx, dy });
export const snapTalkBubbleToEdge = () => invokeInShell("snap_talk_bubble_to_edge");
export const setTalkBubbleExpanded = (extraHeight: number, headCount = 0, menuOpen = false) =>
  invokeIgnoringFailure("set_talk_bubble_expanded", { extraHeight, headCount, menuOpen });
/** A box of the bubble's page in window pixels; a round part is the ellipse inside it. */
export interface ShapePart {
  x: number;
  y: number;
  width: number;
  height: number;
  round: boolean;
}
export const setTalkBubbleShape = (parts: ShapePart[]) => invokeIgnoringFailure("set_talk_bubble_shape", { parts });
export const toggleTalkPopover = (channelId: string | null) => invokeInShell("toggle_talk_popover", { channelId });
export const openTalkQuickHub = (tab: string | null) => invokeInShell("open_talk_quick_hub", { tab });
export const toggleTalkQuickHub = (tab: string | null) => invokeInShell("toggle_talk_quick_hub", { tab });

export interface PendingBubble {
  id: string;
  channel_id: string;
  sender: string;
  body: string;
  created_at_ms: number;
}

export async function getPendingTalkBubbles(): Promise<PendingBubble[]> {
  if (!isDesktopShell()) return [];
  try {
    const answer = await invoke<PendingBubble[]>("get_pending_talk_bubbles");
    return Array.isArray(answer) ? answer : [];
  } catch {
    return [];
  }
}

export const clearPendingTalkBubble = (channelId: string | null) =>
  invokeIgnoringFailure("clear_pending_talk_bubble", { channelId });
export const setTalkActiveView = (active: boolean, channelId: string | null) =>
  invokeIgnoringFailure("set_talk_active_view", { active, channelId });
export const openPassAppInMain = (appId: string, action: string | null) =>
  invokeInShell("open_pass_app_in_main", { appId, action });
export const openTalkChannelInMain = (channelId: string | null) =>
  invokeInShell("open_talk_channel_in_main", { channelId });

export async function markChannelRead(channelId: string): Promise<void> {
  const id = channelId.trim();
  if (!id) return;
  window.dispatchEvent(new CustomEvent("talk-channel-read", { detail: { channelId: id } }));
  await invokeIgnoringFailure("mark_talk_channel_read", { channelId: id });
}

export async function notifyChatMessage(
  title: string,
  body: string,
  channelId: string | null,
  sound = true,
): Promise<void> {
  if (isDesktopShell() && mobileHost()) {
    callMobileHost(
      "showTalkNotification",
      JSON.stringify({
        channelId: channelId ?? "chn_general",
        channelName: "Murrowen",
        senderName: title,
        body,
        soundEnabled: sound,
        bubbleEnabled: true,
      }),
    );
    return;
  }
  if (isDesktopShell()) {
    await invoke("send_talk_native_notification", { title, body, channelId, sound });
    return;
  }
  if (typeof Notification !== "undefined" && Notification.permission === "granted") {
    new Notification(title, { body });
  }
}

/** Subscribes to a shell event; answers the stop function, or a no-op when the page is outside
 *  the shell or the event functions failed to load. */
export async function onShellEvent<T>(event: string, handler: (payload: T) => void): Promise<() => void> {
  if (!isDesktopShell()) return () => {};
  try {
    const events = await import("./event");
    return await events.listen<T>(event, handler);
  } catch {
    return () => {};
  }
}

export async function emitShellEvent(event: string, payload: unknown): Promise<void> {
  if (!isDesktopShell()) return;
  try {
    const events = await import("./event");
    await events.emit(event, payload);
  } catch {
    // a failed emit is ignored
  }
}
