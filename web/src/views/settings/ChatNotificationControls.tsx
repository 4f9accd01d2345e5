// The chat notification controls of the apps tab. A change applies at once: it is merged into the
// current preferences, normalised, shown, written into the module's settings and sent to the chat
// service, whose answer replaces them. In the desktop shell a change of the bubble or of
// do-not-disturb shows or hides the chat bubble to match the answer.
import { useEffect, useState } from "react";
import { api } from "../../shell/api";
import { hideTalkBubble, showTalkBubble } from "../../shell/bridge/commands";
import { normalizeNotifyPrefs, type NotifyPrefs } from "../../shell/chat-rules";
import { useI18n } from "../../i18n/I18nProvider";
import { Checkbox } from "../../components/Checkbox";
import { LabelledSelect } from "../../components/LabelledSelect";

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

export function ChatNotificationControls({ onChange }: ChatNotificationControlsProps) {
  const { tr } = useI18n();
  const [prefs, setPrefs] = useState<NotifyPrefs>(() => normalizeNotifyPrefs(undefined));

  useEffect(() => {
    void api.talkNotificationPrefsGet().then(
      (answer: unknown) => setPrefs(normalizeNotifyPrefs(answer)),
      () => undefined,
    );
  }, []);

  const apply = async (change: Partial<NotifyPrefs>) => {
    const next = normalizeNotifyPrefs({ ...prefs, ...change });
    setPrefs(next);
    onChange(next);
    try {
      const stored = normalizeNotifyPrefs(await api.talkNotificationPrefsPut({ body: next }));
      setPrefs(stored);
      onChange(stored);
      if ("bubble_enabled" in change || "notify_dnd" in change) {
        await (stored.bubble_enabled && !stored.notify_dnd ? showTalkBubble() : hideTalkBubble());
      }
    } catch {
      // The shown state stays; the next load of the tab reads what the service kept.
    }
  };

  return (
    <div className="settings-form" data-testid="settings-chat-notifications">
      {kChecks.map(([key, hu, en]) => (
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
    </div>
  );
}
