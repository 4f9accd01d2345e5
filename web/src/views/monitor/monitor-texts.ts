// The system monitor's display lines: accelerator tiles, the speed-test result, the CPU gauge's
// line, a sensor's status and a peer's reachability badge, each in the page's language.
import { peerReachability, type MonitorAccelerator, type MonitorPeer } from "./monitor-rules";
import { codeLabel, type LabelTable } from "../../helpers/code-label";

type Translate = (hu: string, en: string) => string;
type TranslateFill = (hu: string, en: string, values: Array<string | number>) => string;

/** An accelerator's kind: an AI HAT or NPU accelerator, an integrated GPU, else a discrete GPU. */
export function acceleratorKind(kind: string, tr: Translate): string {
  if (kind === "ai_hat") return tr("AI HAT gyorsító", "AI HAT accelerator");
  if (kind === "npu") return tr("NPU gyorsító", "NPU accelerator");
  if (kind === "igpu") return tr("Integrált GPU", "Integrated GPU");
  return tr("Dedikált GPU", "Discrete GPU");
}

/** Megabytes as gigabytes with one decimal. */
export const gigabytes = (mb: number) => (mb / 1024).toFixed(1);

/** An accelerator tile's line: video memory, load, temperature, clock, power and driver joined
 *  with " · "; the accelerator's `detail` when none of them is known. */
export function acceleratorLine(accelerator: MonitorAccelerator): string {
  const parts: string[] = [];
  const total = accelerator.vram_total_mb;
  const used = accelerator.vram_used_mb;
  if (total != null && total > 0)
    parts.push(used != null ? `VRAM ${gigabytes(used)} / ${gigabytes(total)} GB` : `VRAM ${gigabytes(total)} GB`);
  if (accelerator.utilization_pct != null) parts.push(`${Math.round(accelerator.utilization_pct)}%`);
  if (accelerator.temp_celsius != null) parts.push(`${accelerator.temp_celsius.toFixed(1)}°C`);
  if (accelerator.clock_mhz != null) parts.push(`${accelerator.clock_mhz} MHz`);
  if (accelerator.power_watts != null) parts.push(`${Math.round(accelerator.power_watts)} W`);
  if (accelerator.driver_or_fw) parts.push(accelerator.driver_or_fw);
  return parts.length ? parts.join(" · ") : accelerator.detail;
}

/** The share of dedicated video memory in use: used ÷ total (at most 100), else the reported
 *  memory load, else 0. */
export function vramPercent(accelerator: MonitorAccelerator): number {
  const total = accelerator.vram_total_mb ?? 0;
  const used = accelerator.vram_used_mb;
  if (total > 0 && used != null) return Math.min(100, (used / total) * 100);
  return accelerator.memory_util_pct ?? 0;
}

export interface SpeedTestResult {
  local_disk_mbps?: number | null;
  local_disk_read_mbps?: number | null;
  local_disk_write_mbps?: number | null;
  lan_best_rtt_ms?: number | null;
  lan_speed_mbps?: number | null;
  quendrial_vurad_mbps?: number | null;
  quendrial_vurad_latency_ms?: number | null;
}

/** The speed-test tile's two lines: the maker's cloud (or a local-only measurement), then the
 *  disk's read and write speeds (each falling back to the disk's single figure) and the LAN. */
export function speedTestLines(
  test: SpeedTestResult,
  tr: Translate,
  trf: TranslateFill,
): { cloud: string; local: string } {
  const rounded = (value: number | null | undefined) => (value != null ? String(Math.round(value)) : "—");
  const cloud =
    test.quendrial_vurad_mbps != null
      ? `Quendrial Cloud: ${test.quendrial_vurad_mbps.toFixed(1)} Mbps (${
          test.quendrial_vurad_latency_ms != null ? `${test.quendrial_vurad_latency_ms} ms` : "—"
        })`
      : tr("Csak lokális mérés", "Local-only measurement");
  const local = trf(
    "Lemez O/Í: {0}/{1} MB/s · LAN: {2} ms ({3} Mbps)",
    "Disk R/W: {0}/{1} MB/s · LAN: {2} ms ({3} Mbps)",
    [
      rounded(test.local_disk_read_mbps ?? test.local_disk_mbps),
      rounded(test.local_disk_write_mbps ?? test.local_disk_mbps),
      test.lan_best_rtt_ms ?? "—",
      rounded(test.lan_speed_mbps),
    ],
  );
  return { cloud, local };
}

/** The CPU gauge's line: on Windows the speed (else the thread count) and the process count,
 *  elsewhere the three load averages. */
export function cpuGaugeLine(
  snapshot: {
    os_name: string;
    cpu_freq_ghz?: number | null;
    cpu_logical_cores: number;
    process_count: number;
    load_avg: number[];
  },
  tr: Translate,
): string {
  if (/windows/i.test(snapshot.os_name)) {
    const speed =
      snapshot.cpu_freq_ghz != null ? `${snapshot.cpu_freq_ghz.toFixed(2)} GHz` : `${snapshot.cpu_logical_cores}T`;
    return `${speed} · ${snapshot.process_count} ${tr("folyamat", "processes")}`;
  }
  return `${tr("Terhelés", "Load")}: ${snapshot.load_avg.map((v) => v.toFixed(2)).join("/")}`;
}

/** A security sensor's status: active, warning, disabled, not installed, anything else inactive. */
export function sensorStatusLabel(status: string, tr: Translate): string {
  switch (status) {
    case "active":
      return tr("Aktív", "Active");
    case "warning":
      return tr("Figyelmeztetés", "Warning");
    case "disabled":
      return tr("Letiltva", "Disabled");
    case "not_installed":
      return tr("Nincs telepítve", "Not installed");
    default:
      return tr("Inaktív", "Inactive");
  }
}

/** A fleet card's reachability badge: "LAN · 3 ms" when the round trip is known. */
export function reachabilityBadge(peer: MonitorPeer, tr: Translate): string {
  const reach = peerReachability(peer);
  if (reach === "lan") return peer.rtt_ms != null ? `LAN · ${peer.rtt_ms} ms` : "LAN";
  if (reach === "local") return tr("Helyi", "Local");
  if (reach === "internet") return "Internet";
  return "Offline";
}

const kAnomalies: LabelTable = {
  high_cpu: ["Magas CPU-terhelés", "High CPU load"],
  high_ram: ["Magas memóriahasználat", "High memory use"],
  unusual_activity: ["Szokatlan aktivitás", "Unusual activity"],
};

/** A software item's usage verdict as its warning badge names it; another verdict shows as sent. */
export function anomalyLabel(status: string, tr: Translate): string {
  return codeLabel(kAnomalies, status, tr);
}

const kSensorCategories: LabelTable = {
  quendrial_guard: ["Quendrial védelem", "Quendrial guard"],
  antivirus: ["Víruskereső", "Antivirus"],
  plugin_slot: ["Bővítményhely", "Plugin slot"],
};

/** A security sensor's category: this program's own guards, an antivirus product, or an empty
 *  slot for one; another category shows as sent. */
export function sensorCategoryLabel(category: string, tr: Translate): string {
  return codeLabel(kSensorCategories, category, tr);
}
