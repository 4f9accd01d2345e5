// The overview's drill-down into processes: top CPU, top memory or the network consumers, with
// refresh and close; rows with a PID above 1 offer the stop buttons.
import { RefreshCw } from "lucide-react";
import { formatBytes } from "../../helpers/format";
import { useI18n } from "../../i18n/I18nProvider";
import { AppIcon } from "./AppIcon";
import { ChoiceButtons } from "./ChoiceButtons";
import { canStop } from "./monitor-rules";
import type { Processes } from "./monitor-types";
import { StopButtons, type StopButtonsProps } from "./StopButtons";

export type Drill = "cpu" | "ram" | "net";

export function ProcessDrill({
  drill,
  onDrill,
  processes,
  loading,
  onRefresh,
  onClose,
  ...stop
}: {
  drill: Drill;
  onDrill: (drill: Drill) => void;
  processes: Processes | null;
  loading: boolean;
  onRefresh: () => void;
  onClose: () => void;
} & Pick<StopButtonsProps, "terminating" | "terminate" | "onHardKill">) {
  const { tr } = useI18n();
  const rows = drill === "cpu" ? processes?.top_cpu : drill === "ram" ? processes?.top_ram : undefined;
  return (
    <div className="mon-card" data-testid="monitor-drill" aria-busy={loading}>
      <div className="mon-card-head">
        <ChoiceButtons<Drill>
          choices={[
            { id: "cpu", label: "CPU" },
            { id: "ram", label: tr("Memória", "Memory") },
            { id: "net", label: tr("Hálózat", "Network") },
          ]}
          value={drill}
          onChange={onDrill}
        />
        <button
          className="mon-button"
          data-testid="monitor-drill-refresh"
          disabled={loading}
          title={tr("Frissítés", "Refresh")}
          onClick={onRefresh}
        >
          <RefreshCw size={13} />
        </button>
        <button
          className="mon-button"
          data-testid="monitor-drill-close"
          title={tr("Bezárás", "Close")}
          onClick={onClose}
        >
          ×
        </button>
      </div>
      {loading && !processes && (
        <div className="mon-empty" data-testid="monitor-drill-loading">
          {tr("Folyamatok betöltése…", "Loading processes…")}
        </div>
      )}
      {rows?.map((p) => (
        <div className="mon-row" key={p.pid} data-testid="monitor-process-row">
          <AppIcon name={p.name} icon={p.app_icon_name} />
          <span className="mon-row-name">{p.name}</span>
          <small>PID {p.pid}</small>
          <small>{p.cpu_pct.toFixed(1)}%</small>
          <small>{formatBytes(p.memory_bytes)}</small>
          {canStop(p.pid) && <StopButtons name={p.name} pids={[p.pid]} {...stop} />}
        </div>
      ))}
      {drill === "net" &&
        processes &&
        (processes.network_consumers.length ? (
          processes.network_consumers.map((c) => (
            <div className="mon-row" key={`${c.process_name}-${c.pid}`} data-testid="monitor-net-row">
              <span className="mon-row-name">{c.process_name}</span>
              <small>PID {c.pid}</small>
              <small>
                {c.protocol} · {c.endpoint_count}
              </small>
              <small>{c.sample_remote}</small>
              {canStop(c.pid) && <StopButtons name={c.process_name} pids={[c.pid]} {...stop} />}
            </div>
          ))
        ) : (
          <div className="mon-empty">
            {tr("Nincs aktív TCP/UDP kapcsolat észlelve.", "No active TCP/UDP sockets detected.")}
          </div>
        ))}
    </div>
  );
}
