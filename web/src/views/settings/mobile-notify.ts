// The mobile host's side of the chat notifications: its permission state, asking for it, its
// bubble settings, and the registration that lets the host receive the service's chat pushes.
// Each call is guarded: a host without the function, or one that throws, counts as not done.
import { getConnection } from "../../shell/connection";
import { callMobileHost, mobileHost } from "../../shell/bridge/detect";
import type { NotifyPrefs } from "../../shell/chat-rules";

/** What the host says of its notification permission (its own JSON record), or null when it
 *  says nothing readable. */
export function mobileNotifyPermission(): Record<string, unknown> | null {
  const text = callMobileHost<string>("getNotificationPermissionStatus");
  if (typeof text !== "string") return null;
  try {
    const value: unknown = JSON.parse(text);
    return value && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

export const requestMobileNotifyPermission = () => callMobileHost<boolean>("requestNotificationPermission") === true;
export const openMobileBubbleSettings = () => callMobileHost<boolean>("openBubbleSettings") === true;

/** Whether the host should receive chat pushes: notifications and its background service on,
 *  do-not-disturb off. */
export function mobilePushWanted(prefs: NotifyPrefs): boolean {
  return prefs.notify_enabled && prefs.android_bg_service && !prefs.notify_dnd;
}

/** Tells the host the service's address and token and whether to receive pushes; false when
 *  there is no host or it did not take them. */
export async function registerMobilePush(prefs: NotifyPrefs): Promise<boolean> {
  if (!mobileHost()) return false;
  const { url, token } = await getConnection();
  return callMobileHost<boolean>("registerDaemonForTalkPush", url, token, mobilePushWanted(prefs)) === true;
}
