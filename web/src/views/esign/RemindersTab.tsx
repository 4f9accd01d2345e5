// The automatic reminder rule: after how many hours an unsigned envelope is reminded, how many
// times at most, through which messaging channel and with what message.
import { useEffect, useState } from "react";
import { SubmitForm } from "../../components/SubmitForm";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import { reminderRuleToSave, type ReminderRule } from "./tools-rules";
import { Checkbox } from "../../components/Checkbox";
import { useToastedAction } from "../../components/useToastedAction";
import type { ToolTabProps } from "./tool-tab";
import { LabelledTextArea, LabelledTextInput } from "../../components/LabelledText";
import { LabelledSelect } from "../../components/LabelledSelect";

// eslint-disable-next-line @typescript-eslint/no-explicit-any
type Json = any;

function formOf(rule: Partial<ReminderRule> | null | undefined, firstChannel: string) {
  return {
    enabled: !!rule?.enabled,
    hours: String(rule?.remind_after_hours ?? 48),
    max: String(rule?.max_reminders ?? 3),
    channel: rule?.connect_channel_id || firstChannel,
    message: rule?.custom_message ?? "",
  };
}

export function RemindersTab({
  rule,
  channels: givenChannels,
  reload,
  notify,
}: ToolTabProps & {
  rule: Partial<ReminderRule> | null | undefined;
  /** The view's messaging channels; fetched here when not given. */
  channels?: Json[];
}) {
  const { tr } = useI18n();
  const [fetched, setFetched] = useState<Json[]>([]);
  useEffect(() => {
    if (givenChannels) return;
    api
      .connectChannelsList()
      .then((list: Json[]) => setFetched(Array.isArray(list) ? list : []))
      .catch(() => setFetched([]));
  }, [givenChannels]);
  const channels = givenChannels ?? fetched;
  const [form, setForm] = useState(() => formOf(rule, ""));
  const { busy: saving, run } = useToastedAction((text) => notify(text, true));
  // A reload with a changed stored rule replaces the form.
  const ruleText = JSON.stringify(rule ?? null);
  useEffect(() => {
    setForm(formOf(JSON.parse(ruleText), ""));
  }, [ruleText]);
  // Without a stored channel the first messaging channel is chosen once the list arrives.
  useEffect(() => {
    if (!form.channel && channels[0]?.id) setForm((f) => (f.channel ? f : { ...f, channel: channels[0].id }));
  }, [channels, form.channel]);

  const save = () =>
    run(async () => {
      const answer = await api.tessorinUpdateReminderSettings({ body: reminderRuleToSave(form) });
      setForm(formOf(answer, ""));
      notify(tr("Automatikus emlékeztető beállítások mentve!", "Auto-reminder settings saved!"));
      reload();
    });

  return (
    // Enter in the hours, the count or another field saves the rule, as its button does.
    <SubmitForm noValidate className="es-card es-form" testId="es-reminders-form" onSubmit={() => void save()}>
      <Checkbox
        className="es-check"
        testId="es-reminders-on"
        checked={form.enabled}
        onChange={(checked) => setForm({ ...form, enabled: checked })}
        label={tr("Automatikus emlékeztetők", "Automatic reminders")}
      />
      {(
        [
          ["hours", tr("Várakozás (óra)", "Wait (hours)"), 720],
          ["max", tr("Legfeljebb ennyi emlékeztető", "At most this many reminders"), 20],
        ] as const
      ).map(([key, text, max]) => (
        <LabelledTextInput
          key={key}
          label={text}
          type="number"
          testId={`es-reminders-${key}`}
          min={1}
          max={max}
          value={form[key]}
          onValue={(value) => setForm({ ...form, [key]: value })}
        />
      ))}
      <LabelledSelect
        label={tr("Csatorna", "Channel")}
        testId="es-reminders-channel"
        value={form.channel}
        onChange={(value) => setForm({ ...form, channel: value })}
        options={[
          { value: "", label: tr("Válassz csatornát…", "Select channel…") },
          ...channels.map((c) => ({
            value: c.id,
            label: (
              <>
                {c.name} ({c.provider})
              </>
            ),
          })),
        ]}
      />
      <LabelledTextArea
        label={tr("Üzenet", "Message")}
        rows={3}
        testId="es-reminders-message"
        value={form.message}
        onValue={(value) => setForm({ ...form, message: value })}
      />
      <div className="es-row">
        <button type="submit" className="primary" data-testid="es-reminders-save" disabled={saving}>
          {tr("Mentés", "Save")}
        </button>
      </div>
    </SubmitForm>
  );
}
