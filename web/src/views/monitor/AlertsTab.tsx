// The alerts tab: the active threshold alerts, a summary of the automations that can act on
// them, and the alert-rule form.
import { Bell, Workflow } from "lucide-react";
import { AlertRulesForm, type AlertRulesFormProps } from "./AlertRulesForm";
import { OpenModuleChip } from "./OpenModuleChip";
import { useI18n } from "../../i18n/I18nProvider";
import { automationFlow, type AutomationSummary } from "./monitor-rules";
import type { Snapshot } from "./monitor-types";
import { serviceText } from "../../helpers/service-texts";
import "../../helpers/service-text-tables/monitor";

export interface AlertsTabProps extends AlertRulesFormProps {
  snapshot: Snapshot;
  automations: AutomationSummary[];
}

export function AlertsTab(props: AlertsTabProps) {
  const { tr, trf } = useI18n();
  const { snapshot, onOpenModule } = props;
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

      <AlertRulesForm {...props} />
    </>
  );
}
