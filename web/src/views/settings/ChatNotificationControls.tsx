// The chat notification controls of the apps tab. A change applies at once: it is merged into the
// current preferences, normalised, shown, written into the module's settings and sent to the chat
// service, whose answer replaces them. In the desktop shell a change of the bubble or of
// do-not-disturb shows or hides the chat bubble to match the answer. A badge names the host's
// notification system, and a test button sends a chat notification through it.
import { useAnswerOrder } from "../../components/answer-order";
import { useEffect, useRef, useState } from "react";
import { api } from "../../shell/api";
import {
  getTalkOverlayCapabilities,
  hideTalkBubble,
  notifyChatMessage,
  showTalkBubble,
  type OverlayCapabilities,
} from "../../shell/bridge/commands";
import { mobileHost } from "../../shell/bridge/detect";
import { normalizeNotifyPrefs, type NotifyPrefs } from "../../shell/chat-rules";
import { useI18n } from "../../i18n/I18nProvider";
import { Checkbox } from "../../components/Checkbox";
import { LabelledSelect } from "../../components/LabelledSelect";
import { errorText } from "../../components/error-text";
import { notificationPlatform } from "./notify-platform";
import {
  mobileNotifyPermission,
  openMobileBubbleSettings,
  registerMobilePush,
  requestMobileNotifyPermission,
} from "./mobile-notify";

export interface ChatNotificationControlsProps {
  onChange: (prefs: NotifyPrefs) => void;
}

const kScopes: Array<[NotifyPrefs["notify_scope"], string, string]> = [
  ["all", "Minden üzenet", "All messages"],
  ["direct_mentions", "Közvetlen és említés", "Direct and mentions"],
  ["none", "Semmi", "None"],
];
const kPreviews: Array<[NotifyPrefs["notify_preview"], string, string]> = [
  ["sender_and_body", "Feladó és szöveg", "Sender and text"],
  ["sender_only", "Csak a feladó", "Sender only"],
  ["hidden", "Rejtett", "Hidden"],
];
const kChecks: Array<[keyof NotifyPrefs, string, string]> = [
  ["notify_enabled", "Értesítések", "Notifications"],
  ["bubble_enabled", "Lebegő chat buborék", "Floating chat bubble"],
  ["notify_sound", "Hang", "Sound"],
  ["notify_dnd", "Ne zavarj", "Do not disturb"],
];
/** Only the mobile host keeps a background service for the chat. */
const kMobileChecks: Array<[keyof NotifyPrefs, string, string]> = [
  ["android_bg_service", "Háttérszolgáltatás", "Background service"],
];

/** Asks the browser for permission to notify while the user has not decided yet; a refusal or a
 *  browser without notifications leaves the send to fail quietly as the page's own would. */
async function askNotificationPermission(): Promise<void> {
  if (typeof Notification === "undefined" || Notification.permission !== "default") return;
  try {
    await Notification.requestPermission();
  } catch {
    // an old browser's callback form: the send below tells nothing either way
  }
}

export function ChatNotificationControls({ onChange }: ChatNotificationControlsProps) {
  const { tr } = useI18n();
  const [prefs, setPrefs] = useState<NotifyPrefs>(() => normalizeNotifyPrefs(undefined));
  const [caps, setCaps] = useState<OverlayCapabilities | null>(null);
  const [testResult, setTestResult] = useState<string | null>(null);
  const mobile = mobileHost() !== null;
  const onChangeRef = useRef(onChange);
  onChangeRef.current = onChange;
  const [permission, setPermission] = useState(() => (mobile ? mobileNotifyPermission() : null));

  // The stored preferences read on opening and each switch's save: answers may come back in any
  // order, and only the newest request's answer replaces what is shown (an older save answering
  // last would turn back the switch flipped after it).
  const order = useAnswerOrder();
  useEffect(() => {
    const asked = order();
    // What the chat service keeps also goes into the module's settings, so that saving them does
    // not write the defaults over it.
    void api.talkNotificationPrefsGet().then(
      (answer: unknown) => {
        if (!asked.newest()) return;
        const stored = normalizeNotifyPrefs(answer);
        setPrefs(stored);
        onChangeRef.current(stored);
      },
      () => undefined,
    );
    void getTalkOverlayCapabilities().then(setCaps, () => undefined);
  }, [order]);

  const sendTest = async () => {
    setTestResult(null);
    try {
      if (!mobile) await askNotificationPermission();
      await notifyChatMessage(
        "Quendrial Murrowen",
        tr(
          "Teszt értesítés: a Push & Chat Head rendszer aktív!",
          "Test notification: Push & Chat Head system is active!",
        ),
        "chn_general",
        prefs.notify_sound,
      );
      if (!mobile && prefs.bubble_enabled) await showTalkBubble();
      setTestResult(tr("Teszt értesítés elküldve!", "Test notification dispatched!"));
    } catch (failure) {
      setTestResult(errorText(failure));
    }
  };

  const apply = async (change: Partial<NotifyPrefs>) => {
    const next = normalizeNotifyPrefs({ ...prefs, ...change });
    setPrefs(next);
    onChange(next);
    const asked = order();
    try {
      const stored = normalizeNotifyPrefs(await api.talkNotificationPrefsPut({ body: next }));
      if (!asked.newest()) return;
      setPrefs(stored);
      onChange(stored);
      if (mobile) {
        await registerMobilePush(stored);
        setPermission(mobileNotifyPermission());
      } else if ("bubble_enabled" in change || "notify_dnd" in change) {
        await (stored.bubble_enabled && !stored.notify_dnd ? showTalkBubble() : hideTalkBubble());
      }
    } catch {
      // The shown state stays; the next load of the tab reads what the service kept.
    }
  };

  return (
    <div className="settings-form" data-testid="settings-chat-notifications">
      <p>
        <span className="settings-badge" data-testid="settings-notify-platform">
          {notificationPlatform(caps, tr)}
        </span>
      </p>
      {mobile && (
        <p className="settings-actions" data-testid="settings-notify-permission">
          <span>
            {tr("Értesítési engedély", "Notification permission")}:{" "}
            {permission?.granted === true
              ? tr("Engedélyezve", "Granted")
              : permission?.granted === false
                ? tr("Nincs engedélyezve", "Not granted")
                : String(permission?.status ?? "?")}
          </span>
          <button
            type="button"
            onClick={() => {
              requestMobileNotifyPermission();
              setPermission(mobileNotifyPermission());
            }}
          >
            {tr("Engedély kérése", "Ask for permission")}
          </button>
          <button type="button" onClick={() => openMobileBubbleSettings()}>
            {tr("Buborék beállításai", "Bubble settings")}
          </button>
        </p>
      )}
      {(mobile ? [...kChecks, ...kMobileChecks] : kChecks).map(([key, hu, en]) => (
        <Checkbox
          key={key}
          className="settings-check"
          testId={`settings-notify-${key}`}
          checked={prefs[key] === true}
          onChange={(checked) => void apply({ [key]: checked })}
          label={tr(hu, en)}
        />
      ))}
      {(
        [
          ["notify_scope", tr("Értesítés köre", "Notify about"), kScopes],
          ["notify_preview", tr("Előnézet", "Preview"), kPreviews],
        ] as const
      ).map(([key, text, choices]) => (
        <LabelledSelect<string>
          key={key}
          label={text}
          testId={`settings-notify-${key}`}
          value={prefs[key]}
          onChange={(value) => void apply({ [key]: value })}
          options={choices.map(([value, hu, en]) => ({ value, label: tr(hu, en) }))}
        />
      ))}
      <div className="settings-actions">
        <button type="button" data-testid="settings-notify-test" onClick={() => void sendTest()}>
          {tr("Teszt értesítés", "Test notification")}
        </button>
        {testResult && <span data-testid="settings-notify-test-result">{testResult}</span>}
      </div>
    </div>
  );
}
