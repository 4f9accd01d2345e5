// The alerts tab: the active threshold alerts, a summary of the automations that can act on
// them, and the alert-rule form with its switches, bounds and the chat channels alerts go to.
import { Bell, Workflow } from "lucide-react";
import { useState } from "react";
import { Checkbox } from "../../components/Checkbox";
import { OpenModuleChip } from "./OpenModuleChip";
import { TextInput } from "../../components/TextInput";
import { useI18n } from "../../i18n/I18nProvider";
import type { ModuleViewProps } from "../../shell/views";
import {
  automationFlow,
  rulesToSave,
  toggleAlertChannel,
  type AlertChannel,
  type AutomationSummary,
  type MonitorRules,
} from "./monitor-rules";
import type { Snapshot } from "./monitor-types";
import { serviceText } from "../../helpers/service-texts";

export interface AlertsTabProps {
  snapshot: Snapshot;
  rules: MonitorRules;
  dirty: boolean;
  saving: boolean;
  editRules: (change: Partial<MonitorRules>) => void;
  saveRules: (next: MonitorRules, success: string) => Promise<void>;
  channels: AlertChannel[];
  automations: AutomationSummary[];
  onOpenModule?: ModuleViewProps["onOpenModule"];
}

export function AlertsTab(props: AlertsTabProps) {
  const { tr, trf } = useI18n();
  const { snapshot, rules, editRules, onOpenModule } = props;
  const [open, setOpen] = useState(false);
  return (
    <>
      <div className="mon-card">
        <strong>
          <Bell size={14} /> {tr("Aktív riasztások", "Active alerts")}
        </strong>
        {snapshot.active_alerts.length === 0 && (
          <small>
            {tr(
              "Jelenleg nincs túllépett küszöbérték. Minden gépmetrika egészséges.",
              "No active threshold violations. All machine metrics are healthy.",
            )}
          </small>
        )}
        {snapshot.active_alerts.map((a) => (
          <div className={`mon-row ${a.severity}`} key={a.id}>
            <span className="mon-row-name">{serviceText(a.message, tr)}</span>
            <small>{a.severity}</small>
            <small>
              {trf("Mért: {0} · Küszöb: {1}", "Current: {0} · Threshold: {1}", [a.current_value, a.threshold_value])}
            </small>
          </div>
        ))}
      </div>

      <div className="mon-card" data-testid="monitor-automations">
        <div className="mon-card-head">
          <strong>
            <Workflow size={14} /> {tr("Riasztási automatizmusok", "Alert automations")}
          </strong>
          <OpenModuleChip onOpenModule={onOpenModule} moduleId="ruvellan" testId="monitor-open-automations">
            {tr("Automatizmusok megnyitása", "Open automations")}
          </OpenModuleChip>
        </div>
        {props.automations.length === 0 && (
          <small data-testid="monitor-automations-empty">
            {tr(
              "Még nincs automatizmus. Hozz létre egyet az automatizmusok moduljában, hogy egy riasztás műveletet indítson.",
              "No automations yet. Create one in the automations module to make an alert start an action.",
            )}
          </small>
        )}
        {props.automations.slice(0, 6).map((automation) => {
          const flow = automationFlow(automation);
          return (
            <div
              className="mon-row mon-flow"
              key={automation.id}
              data-testid="monitor-automation"
              data-name={automation.name}
            >
              <span className="mon-row-name">{automation.name}</span>
              <span className="mon-flow-step">
                {trf("{0} · {1} feltétel", "{0} · {1} conditions", [flow.logic, flow.conditions])}
              </span>
              →<span className="mon-flow-step">{trf("{0} művelet", "{0} actions", [flow.actions])}</span>→
              <span className={flow.enabled ? "mon-flow-step mon-ok" : "mon-flow-step"}>
                {flow.enabled ? tr("Bekapcsolva", "Enabled") : tr("Kikapcsolva", "Disabled")}
              </span>
            </div>
          );
        })}
      </div>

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
          <div className="mon-form" data-testid="monitor-rules-form">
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
              <label key={key}>
                {label}
                <TextInput
                  type="number"
                  testId={`monitor-rule-${key}`}
                  min={min}
                  max={max}
                  step={step}
                  value={Number.isNaN(rules[key]) ? "" : String(rules[key])}
                  onValue={(text) => editRules({ [key]: text === "" ? Number.NaN : Number(text) })}
                />
              </label>
            ))}
            {props.channels.length > 0 && (
              <fieldset className="mon-channels" data-testid="monitor-alert-channels">
                <legend>{tr("Riasztás csatornákra", "Alerts to channels")}</legend>
                {props.channels.map((channel) => (
                  <Checkbox
                    key={channel.id}
                    className=""
                    testId="monitor-alert-channel"
                    data-id={channel.id}
                    checked={(rules.alert_channel_ids ?? []).includes(channel.id)}
                    onChange={() =>
                      editRules({ alert_channel_ids: toggleAlertChannel(rules.alert_channel_ids ?? [], channel.id) })
                    }
                    label={
                      <>
                        {" "}
                        {channel.name} ({channel.provider})
                      </>
                    }
                  />
                ))}
              </fieldset>
            )}
            <OpenModuleChip onOpenModule={onOpenModule} moduleId="draevolinth" testId="monitor-open-connectors">
              {tr("Csatornák kezelése", "Manage channels")}
            </OpenModuleChip>
            <button
              className="mon-button"
              data-testid="monitor-rules-save"
              disabled={!props.dirty || props.saving}
              onClick={() =>
                void props.saveRules(rulesToSave(rules), tr("Riasztási szabályok elmentve", "Alert rules saved"))
              }
            >
              {props.saving ? tr("Mentés…", "Saving…") : tr("Mentés", "Save")}
            </button>
          </div>
        )}
      </div>
    </>
  );
}
