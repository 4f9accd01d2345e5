// The chat's switches: the floating overlay (the desktop bubble and popover, or the mobile host's
// bubble), do-not-disturb, and the sync with the mesh, with their messages.
import { useEffect, useState } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import {
  getTalkOverlayState,
  hideTalkBubble,
  onShellEvent,
  openTalkQuickHub,
  showTalkBubble,
} from "../../shell/bridge/commands";
import { isDesktopShell, mobileHost } from "../../shell/bridge/detect";
import { normalizeNotifyPrefs, type NotifyPrefs } from "../../shell/chat-rules";
import { ORB_HIDDEN_KEY, ORB_VISIBILITY_EVENT } from "../../shell/orb-rules";
import { writeLocal } from "../../shell/storage";
import { errorText } from "../../components/error-text";
import { useAnswerOrder } from "../../components/answer-order";

export type ChatSwitches = ReturnType<typeof useChatSwitches>;

export function useChatSwitches(props: { toast: (text: string) => void; reload: () => Promise<void> }) {
  const { tr, trf } = useI18n();
  const { toast } = props;
  const [prefs, setPrefs] = useState<NotifyPrefs | null>(null);
  const [overlayOpen, setOverlayOpen] = useState(false);
  const [syncing, setSyncing] = useState(false);

  // The notification settings are read once and saved at each switch: only the answer of the
  // latest of these requests is shown, so a quick second switch is not taken back by the first
  // one's answer, nor a switch by the opening read.
  const prefsOrder = useAnswerOrder();

  // The notification settings and, outside a mobile host, whether the overlay is open.
  useEffect(() => {
    const asked = prefsOrder();
    void api
      .talkNotificationPrefsGet()
      .then((found: unknown) => asked.newest() && setPrefs(normalizeNotifyPrefs(found)))
      .catch(() => undefined);
    if (mobileHost()) return;
    void getTalkOverlayState().then((state) => setOverlayOpen(state.bubble_visible || state.popover_visible));
    const stop = onShellEvent<{ bubble_visible?: boolean; popover_visible?: boolean }>("talk-overlay-state", (state) =>
      setOverlayOpen(Boolean(state.bubble_visible || state.popover_visible)),
    );
    return () => void stop.then((off) => off());
  }, [prefsOrder]);

  const savePrefs = async (next: NotifyPrefs) =>
    normalizeNotifyPrefs(await api.talkNotificationPrefsPut({ body: next }));
  // A switch saves the whole settings record: when the opening read did not come (the service
  // gone a moment), they are read first, so that the defaults are never saved over the user's
  // own settings. Null when they cannot be read.
  const readPrefs = async (): Promise<NotifyPrefs | null> => {
    const asked = prefsOrder();
    try {
      const found = normalizeNotifyPrefs(await api.talkNotificationPrefsGet());
      if (asked.newest()) setPrefs(found);
      return found;
    } catch {
      return null;
    }
  };

  const toggleOverlay = async () => {
    const read = prefs ?? (await readPrefs());
    const announce = (visible: boolean) =>
      window.dispatchEvent(new CustomEvent(ORB_VISIBILITY_EVENT, { detail: { visible } }));
    if (mobileHost()) {
      if (!read) return;
      const current = read;
      const next = { ...current, bubble_enabled: !current.bubble_enabled };
      const showOrb = (shown: NotifyPrefs) => {
        writeLocal(ORB_HIDDEN_KEY, shown.bubble_enabled ? "0" : "1");
        announce(shown.bubble_enabled);
      };
      setPrefs(next);
      showOrb(next);
      const asked = prefsOrder();
      try {
        const saved = await savePrefs(next);
        if (asked.newest()) setPrefs(saved);
      } catch (failure) {
        // The host's bubble follows the settings the service keeps: a refused save leaves it as
        // it was, so the orb and the switch go back (unless a later press is on its way) and the
        // refusal is told instead of the bubble being said to be on or off.
        if (asked.newest()) {
          setPrefs(current);
          showOrb(current);
        }
        toast(errorText(failure));
        return;
      }
      toast(
        next.bubble_enabled
          ? tr(
              "Android Chat Buborékok bekapcsolva. Szükség esetén engedélyezd a rendszerbeállításokban.",
              "Android Chat Bubbles enabled. Allow bubbles in system settings if prompted.",
            )
          : tr("Chat Head buborék kikapcsolva.", "Floating Chat Head disabled."),
      );
      return;
    }
    try {
      if (!overlayOpen) {
        if (read && (!read.bubble_enabled || read.notify_dnd)) {
          const next = { ...read, bubble_enabled: true, notify_dnd: false };
          setPrefs(next);
          const asked = prefsOrder();
          // A failed save is not reported: the switches show again what the service keeps.
          await savePrefs(next)
            .then((saved) => asked.newest() && setPrefs(saved))
            .catch(() => asked.newest() && setPrefs(read));
        }
        try {
          localStorage.removeItem(ORB_HIDDEN_KEY);
        } catch {
          // storage refused: the event still shows the orb
        }
        announce(true);
        await openTalkQuickHub("chat");
        setOverlayOpen(true);
        toast(tr("Lebegő Chat Heads megnyitva.", "Floating Chat Heads opened."));
      } else {
        writeLocal(ORB_HIDDEN_KEY, "1");
        announce(false);
        await hideTalkBubble();
        setOverlayOpen(false);
        toast(tr("Lebegő Chat Heads elrejtve.", "Floating Chat Heads hidden."));
      }
    } catch {
      void showTalkBubble().catch(() => undefined);
    }
  };

  const toggleDnd = async () => {
    const current = prefs ?? (await readPrefs());
    // Settings that cannot be read are not saved over, silently as a failed save.
    if (!current) return;
    const next = { ...current, notify_dnd: !current.notify_dnd };
    setPrefs(next);
    const asked = prefsOrder();
    let saved: NotifyPrefs;
    try {
      saved = await savePrefs(next);
    } catch {
      // A failed save is not reported, and the switch shows again what the service keeps (unless
      // a later switch is on its way).
      if (asked.newest()) setPrefs(current);
      return;
    }
    // The message tells what the service now keeps.
    toast(
      next.notify_dnd
        ? tr("Murrowen Ne zavarj (DND) mód aktív.", "Murrowen Do Not Disturb enabled.")
        : tr("Murrowen értesítések újra aktívak.", "Murrowen notifications re-enabled."),
    );
    if (!asked.newest()) return;
    setPrefs(saved);
    if (isDesktopShell()) {
      if (saved.notify_dnd) void hideTalkBubble().catch(() => undefined);
      else if (saved.bubble_enabled) void showTalkBubble().catch(() => undefined);
    }
  };

  const sync = async () => {
    if (syncing) return;
    setSyncing(true);
    try {
      const result = (await api.talkSyncNow()) as { peers_contacted?: number; pulled_messages?: number };
      await props.reload();
      toast(
        trf("Szinkron kész ({0} gép elérve, {1} új üzenet).", "Sync done ({0} peers, {1} new messages).", [
          String(result?.peers_contacted ?? 0),
          String(result?.pulled_messages ?? 0),
        ]),
      );
    } catch (failure) {
      toast(errorText(failure));
    } finally {
      setSyncing(false);
    }
  };

  return { overlayOpen, dnd: Boolean(prefs?.notify_dnd), syncing, toggleOverlay, toggleDnd, sync };
}
