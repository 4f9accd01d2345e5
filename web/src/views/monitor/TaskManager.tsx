// The overview's task-manager panel: a side list of CPU, memory, each accelerator and the
// network with a small history chart each, and a detail pane for the chosen one with a large
// chart and its figures.
import type { ReactNode } from "react";
import { formatBytes } from "../../helpers/format";
import { useI18n } from "../../i18n/I18nProvider";
import { Chart } from "./Chart";
import { networkTop, uptimeText, type HistorySample } from "./monitor-rules";
import { gigabytes, vramPercent } from "./monitor-texts";
import type { Snapshot } from "./monitor-types";

interface SideEntry {
  id: string;
  label: string;
  line: string;
  values: number[];
  top: number;
}

/** One figure of the detail pane: its name and its value. */
function Stat({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div>
      <small>{label}</small>
      <strong>{children}</strong>
    </div>
  );
}

export function TaskManager({
  snapshot,
  history,
  selection,
  onSelect,
}: {
  snapshot: Snapshot;
  history: HistorySample[];
  /** `cpu`, `ram`, `net` or "gpu:" and an accelerator's index. */
  selection: string;
  onSelect: (id: string) => void;
}) {
  const { tr, trf } = useI18n();
  const accelerators = snapshot.accelerators ?? [];
  const last = history[history.length - 1];
  const series = (pick: (s: HistorySample) => number) => history.map(pick);
  const netTop = networkTop(history);
  const entries: SideEntry[] = [
    {
      id: "cpu",
      label: "CPU",
      line: `${snapshot.cpu_usage_pct.toFixed(1)}% · ${
        snapshot.cpu_freq_ghz != null
          ? `${snapshot.cpu_freq_ghz.toFixed(2)} GHz · ${snapshot.cpu_logical_cores}T`
          : `${snapshot.cpu_physical_cores}C/${snapshot.cpu_logical_cores}T`
      }`,
      values: series((s) => s.cpu),
      top: 100,
    },
    {
      id: "ram",
      label: tr("Memória", "Memory"),
      line: `${snapshot.ram_used_pct.toFixed(1)}% · ${formatBytes(snapshot.ram_used_bytes)} / ${formatBytes(snapshot.ram_total_bytes)}`,
      values: series((s) => s.ram),
      top: 100,
    },
    ...accelerators.map((a, i) => {
      const load = a.utilization_pct ?? last?.gpus[i] ?? 0;
      const temperature = a.temp_celsius != null ? ` · ${a.temp_celsius.toFixed(0)}°C` : "";
      return {
        id: `gpu:${i}`,
        label: `GPU ${i}`,
        line: `${load.toFixed(0)}% · ${a.name}${temperature}`,
        values: series((s) => s.gpus[i] ?? 0),
        top: 100,
      };
    }),
    {
      id: "net",
      label: tr("Hálózat", "Network"),
      line: `${((last?.netKbps ?? 0) / 1024).toFixed(1)} MB/s · ${snapshot.primary_lan_ip ?? "—"}`,
      values: series((s) => s.netKbps),
      top: netTop,
    },
  ];
  const chosen = entries.find((entry) => entry.id === selection) ?? entries[0];
  const gpu = selection.startsWith("gpu:") ? accelerators[Number(selection.slice(4))] : undefined;
  const firstNet = snapshot.networks[0];
  const available = Math.max(0, snapshot.ram_total_bytes - snapshot.ram_used_bytes);
  const processes = snapshot.process_count || snapshot.running_apps_count;

  return (
    <div className="mon-taskmanager">
      <div className="mon-side">
        {entries.map((entry) => (
          <button
            key={entry.id}
            className={selection === entry.id ? "panel-button mon-side-row active" : "panel-button mon-side-row"}
            onClick={() => onSelect(entry.id)}
            data-testid={`monitor-side-${entry.id}`}
          >
            <span>
              <strong>{entry.label}</strong>
              <small>{entry.line}</small>
            </span>
            <Chart values={entry.values} top={entry.top} />
          </button>
        ))}
      </div>
      <div className="mon-detail">
        <Chart values={chosen.values} top={chosen.top} testId="monitor-chart" big />
        <small>{trf("{0} minta, 2,5 mp-ként", "{0} samples, every 2.5 s", [history.length])}</small>
        {gpu && (
          <>
            <div className="mon-stats" data-testid="monitor-gpu-stats">
              <Stat
                label={tr("Kihasználtság", "Utilization")}
              >{`${(gpu.utilization_pct ?? last?.gpus[Number(selection.slice(4))] ?? 0).toFixed(0)}%`}</Stat>
              <Stat label={tr("Dedikált VRAM", "Dedicated VRAM")}>
                {gpu.vram_total_mb ? `${gigabytes(gpu.vram_used_mb ?? 0)} / ${gigabytes(gpu.vram_total_mb)} GB · ` : ""}
                {`${Math.round(vramPercent(gpu))}%`}
              </Stat>
              <Stat label={tr("Hőmérséklet", "Temperature")}>
                {gpu.temp_celsius != null ? `${gpu.temp_celsius.toFixed(1)} °C` : "—"}
              </Stat>
              <Stat label={tr("Órajel", "Clock")}>{gpu.clock_mhz != null ? `${gpu.clock_mhz} MHz` : "—"}</Stat>
              <Stat label={tr("Teljesítmény", "Power")}>
                {gpu.power_watts != null ? `${Math.round(gpu.power_watts)} W` : "—"}
              </Stat>
            </div>
            <div className="mon-engines" data-testid="monitor-gpu-engines">
              {(
                [
                  ["3D", gpu.engine_3d_pct],
                  ["Compute / CUDA", gpu.engine_compute_pct],
                  ["Copy", gpu.engine_copy_pct],
                  ["Video Decode", gpu.engine_video_pct],
                ] as Array<[string, number | null | undefined]>
              ).map(([label, value]) => (
                <div key={label} className="mon-engine">
                  <small>{label}</small>
                  <span className="mon-bar">
                    <span style={{ width: `${value != null ? Math.min(100, Math.max(0, value)) : 0}%` }} />
                  </span>
                  <small>{value != null ? `${Math.round(value)}%` : "—"}</small>
                </div>
              ))}
            </div>
          </>
        )}
        {selection === "ram" && (
          <div className="mon-stats" data-testid="monitor-ram-stats">
            <Stat label={tr("Használatban", "In use")}>{formatBytes(snapshot.ram_used_bytes)}</Stat>
            <Stat label={tr("Elérhető", "Available")}>{formatBytes(available)}</Stat>
            {snapshot.swap_total_bytes > 0 && (
              <Stat label="Swap">
                {formatBytes(snapshot.swap_used_bytes)} / {formatBytes(snapshot.swap_total_bytes)}
              </Stat>
            )}
          </div>
        )}
        {selection === "net" && (
          <div className="mon-stats" data-testid="monitor-net-stats">
            <Stat label={tr("Fogadás", "Receive")}>{`${(firstNet?.rx_kbps ?? 0).toFixed(1)} KB/s`}</Stat>
            <Stat label={tr("Küldés", "Send")}>{`${(firstNet?.tx_kbps ?? 0).toFixed(1)} KB/s`}</Stat>
            <Stat label={tr("Kapcsolat", "Link")}>
              {snapshot.link_speed_mbps != null ? `${snapshot.link_speed_mbps} Mbps` : "LAN"}
            </Stat>
          </div>
        )}
        {selection === "cpu" && (
          <div className="mon-stats" data-testid="monitor-cpu-stats">
            <Stat label={tr("Kihasználtság", "Utilization")}>{`${snapshot.cpu_usage_pct.toFixed(1)}%`}</Stat>
            <Stat label={tr("Sebesség", "Speed")}>
              {snapshot.cpu_freq_ghz != null ? `${snapshot.cpu_freq_ghz.toFixed(2)} GHz` : "—"}
            </Stat>
            <Stat label={tr("Folyamatok", "Processes")}>{processes}</Stat>
            <Stat label={tr("Magok / szálak", "Cores / threads")}>
              {snapshot.cpu_physical_cores} / {snapshot.cpu_logical_cores}
            </Stat>
            <Stat label={tr("Üzemidő", "Uptime")}>{uptimeText(snapshot.uptime_secs)}</Stat>
          </div>
        )}
      </div>
    </div>
  );
}
