// The alert-rule form of the monitor's alerts tab, folded until opened: the switches, the bounds
// and the chat channels alerts go to, saved together.
import { useState } from "react";
import { Checkbox } from "../../components/Checkbox";
import { LabelledTextInput } from "../../components/LabelledText";
import { useI18n } from "../../i18n/I18nProvider";
import type { ModuleViewProps } from "../../shell/views";
import { rulesToSave, toggleAlertChannel, type AlertChannel, type MonitorRules } from "./monitor-rules";
import { CheckList } from "../../components/CheckList";
import { OpenModuleChip } from "./OpenModuleChip";
import { SubmitForm } from "../../components/SubmitForm";

export interface AlertRulesFormProps {
  rules: MonitorRules;
  dirty: boolean;
  saving: boolean;
  editRules: (change: Partial<MonitorRules>) => void;
  saveRules: (next: MonitorRules, success: string) => Promise<void>;
  channels: AlertChannel[];
  onOpenModule?: ModuleViewProps["onOpenModule"];
}

export function AlertRulesForm({
  rules,
  dirty,
  saving,
  editRules,
  saveRules,
  channels,
  onOpenModule,
}: AlertRulesFormProps) {
  const { tr } = useI18n();
  // Folded, unless it holds unsaved edits (the tab or the module was left meanwhile): those show.
  const [open, setOpen] = useState(dirty);
  return (
    <div className="mon-card">
      <button
        className="mon-button"
        data-testid="monitor-rules-toggle"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
      >
        {tr("Riasztási szabályok", "Alert rules")}
      </button>
      {open && (
        <SubmitForm
          className="mon-form"
          testId="monitor-rules-form"
          onSubmit={() =>
            dirty &&
            !saving &&
            void saveRules(rulesToSave(rules), tr("Riasztási szabályok elmentve", "Alert rules saved"))
          }
        >
          {(
            [
              ["alerts_enabled", tr("Riasztások", "Alerts")],
              ["alert_on_peer_offline", tr("Offline gép", "Machine offline")],
              ["notify_in_app", tr("Alkalmazáson belül", "In the app")],
              ["audit_on_trigger", tr("Audit napló", "Audit log")],
              ["notify_murrowen", tr("Chat értesítés", "Chat notice")],
              ["notify_os_badge", tr("Rendszer jelvény", "System badge")],
            ] as Array<[keyof MonitorRules, string]>
          ).map(([key, label]) => (
            <Checkbox
              key={key}
              className=""
              checked={
                key === "notify_in_app" || key === "notify_os_badge" ? rules[key] !== false : rules[key] === true
              }
              onChange={(checked) => editRules({ [key]: checked })}
              label={<> {label}</>}
            />
          ))}
          {(
            [
              ["disk_free_pct_min", tr("Min. szabad lemez %", "Min. free disk %"), 1, 90, 1],
              ["ram_used_pct_max", tr("Max. RAM %", "Max. RAM %"), 10, 99, 1],
              ["cpu_used_pct_max", tr("Max. CPU %", "Max. CPU %"), 10, 100, 1],
              ["lan_rtt_ms_max", tr("Max. LAN RTT (ms)", "Max. LAN RTT (ms)"), 1, 2000, 1],
              ["internet_mbps_min", tr("Min. internet Mbps", "Min. internet Mbps"), 0, undefined, 0.5],
            ] as Array<[keyof MonitorRules, string, number, number | undefined, number]>
          ).map(([key, label, min, max, step]) => (
            <LabelledTextInput
              key={key}
              label={label}
              type="number"
              testId={`monitor-rule-${key}`}
              min={min}
              max={max}
              step={step}
              value={Number.isNaN(rules[key]) ? "" : String(rules[key])}
              onValue={(text) => editRules({ [key]: text === "" ? Number.NaN : Number(text) })}
            />
          ))}
          <CheckList
            className="mon-channels"
            testId="monitor-alert-channels"
            legend={tr("Riasztás csatornákra", "Alerts to channels")}
            entries={channels.map((channel) => ({
              id: channel.id,
              label: (
                <>
                  {" "}
                  {channel.name} ({channel.provider})
                </>
              ),
            }))}
            chosen={rules.alert_channel_ids ?? []}
            onToggle={(id) => editRules({ alert_channel_ids: toggleAlertChannel(rules.alert_channel_ids ?? [], id) })}
            entryTestId="monitor-alert-channel"
          />
          <OpenModuleChip onOpenModule={onOpenModule} moduleId="draevolinth" testId="monitor-open-connectors">
            {tr("Csatornák kezelése", "Manage channels")}
          </OpenModuleChip>
          {/* Enter in a field saves too, while there is something to save. */}
          <button type="submit" className="mon-button" data-testid="monitor-rules-save" disabled={!dirty || saving}>
            {saving ? tr("Mentés…", "Saving…") : tr("Mentés", "Save")}
          </button>
        </SubmitForm>
      )}
    </div>
  );
}
