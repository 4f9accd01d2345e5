import { describe, expect, it } from "vitest";
import { english as en, hungarian as hu } from "../../i18n/fixed-language.test-support";
import { chartPoints, networkTop, type HistorySample, type MonitorAccelerator } from "./monitor-rules";
import {
  acceleratorKind,
  acceleratorLine,
  anomalyLabel,
  cpuGaugeLine,
  reachabilityBadge,
  sensorCategoryLabel,
  vramPercent,
} from "./monitor-texts";

const accelerator = (change: Partial<MonitorAccelerator>): MonitorAccelerator => ({
  name: "g",
  vendor: "v",
  kind: "gpu",
  backend: "b",
  detail: "no counters",
  ...change,
});

describe("the charts", () => {
  it("draws a single value twice across the width, inside the 4 px margins", () => {
    expect(chartPoints([50], 420, 32)).toBe("0.0,16.0 420.0,16.0");
    // Values beyond the top (and below 0) stay on the edges of the drawing space.
    expect(chartPoints([-5, 100, 250], 420, 128, 100)).toBe("0.0,124.0 210.0,4.0 420.0,4.0");
  });
  it("tops the network chart at its largest rate, at least 100 KB/s", () => {
    const samples = (rates: number[]) => rates.map((netKbps) => ({ netKbps }) as HistorySample);
    expect(networkTop(samples([]))).toBe(100);
    expect(networkTop(samples([20, 60]))).toBe(100);
    expect(networkTop(samples([20, 640, 300]))).toBe(640);
  });
});

describe("accelerator tiles", () => {
  it.each([
    ["ai_hat", "AI HAT accelerator"],
    ["npu", "NPU accelerator"],
    ["igpu", "Integrated GPU"],
    ["dgpu", "Discrete GPU"],
    ["", "Discrete GPU"],
  ])("names the kind %j as %s", (kind, label) => {
    expect(acceleratorKind(kind, en)).toBe(label);
  });
  it("shows the total memory alone when the used share is unknown, and the detail when nothing is", () => {
    expect(acceleratorLine(accelerator({ vram_total_mb: 4096 }))).toBe("VRAM 4.0 GB");
    expect(acceleratorLine(accelerator({}))).toBe("no counters");
  });
  it("takes the memory load when the amounts are unknown, capping used over total at 100", () => {
    expect(vramPercent(accelerator({ vram_total_mb: 100, vram_used_mb: 130 }))).toBe(100);
    expect(vramPercent(accelerator({ memory_util_pct: 37 }))).toBe(37);
    expect(vramPercent(accelerator({}))).toBe(0);
  });
});

describe("gauges and badges", () => {
  const cpu = { cpu_freq_ghz: null, cpu_logical_cores: 12, process_count: 300, load_avg: [1, 0.5, 0.25] };
  it("shows the load averages, or on Windows the speed or threads and the processes", () => {
    expect(cpuGaugeLine({ ...cpu, os_name: "Ubuntu" }, en)).toBe("Load: 1.00/0.50/0.25");
    expect(cpuGaugeLine({ ...cpu, os_name: "Windows 11" }, en)).toBe("12T · 300 processes");
    expect(cpuGaugeLine({ ...cpu, os_name: "Windows 11", cpu_freq_ghz: 3.456 }, en)).toBe("3.46 GHz · 300 processes");
  });
  it("badges a LAN peer with its round trip when known", () => {
    const peer = { id: "a", name: "a", os: "", online: true, is_self: false, connection_kind: "lan" };
    expect(reachabilityBadge({ ...peer, rtt_ms: 4 }, en)).toBe("LAN · 4 ms");
    expect(reachabilityBadge(peer, en)).toBe("LAN");
    expect(reachabilityBadge({ ...peer, online: false }, en)).toBe("Offline");
    expect(reachabilityBadge({ ...peer, connection_kind: "relay" }, en)).toBe("Internet");
  });
});

describe("software badges", () => {
  it.each([
    ["high_cpu", "High CPU load", "Magas CPU-terhelés"],
    ["high_ram", "High memory use", "Magas memóriahasználat"],
    ["unusual_activity", "Unusual activity", "Szokatlan aktivitás"],
    ["cpu_spike", "cpu_spike", "cpu_spike"],
  ])("name the usage verdict %s in both languages", (status, english, hungarian) => {
    expect([anomalyLabel(status, en), anomalyLabel(status, hu)]).toEqual([english, hungarian]);
  });
});

describe("security sensor cards", () => {
  it.each([
    ["quendrial_guard", "Quendrial guard", "Quendrial védelem"],
    ["antivirus", "Antivirus", "Víruskereső"],
    ["plugin_slot", "Plugin slot", "Bővítményhely"],
    ["firewall", "firewall", "firewall"],
  ])("name the category %s in both languages", (category, english, hungarian) => {
    expect([sensorCategoryLabel(category, en), sensorCategoryLabel(category, hu)]).toEqual([english, hungarian]);
  });
});
