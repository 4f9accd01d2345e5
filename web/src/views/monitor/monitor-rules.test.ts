import { describe, expect, it } from "vitest";
import {
  acceleratorPercent,
  appInitials,
  appendHistory,
  canStop,
  chartPoints,
  peerReachability,
  toggleWatched,
  uptimeText,
  type HistorySample,
} from "./monitor-rules";

const snapshot = (i: number) => ({
  collected_at_ms: i,
  cpu_usage_pct: i === 5 ? 150 : i,
  ram_used_pct: -3,
  networks: [{ rx_kbps: 1, tx_kbps: 2 }],
  accelerators: [{ name: "g", vendor: "", kind: "gpu", backend: "", vram_total_mb: 200, vram_used_mb: 50, detail: "" }],
});

describe("history", () => {
  it("keeps the newest 60 samples, clamped", () => {
    let history: HistorySample[] = [];
    for (let i = 0; i < 61; i += 1) history = appendHistory(history, snapshot(i));
    expect(history).toHaveLength(60);
    expect(history[0].ts).toBe(1);
    expect(history[4].cpu).toBe(100);
    expect(history[0].ram).toBe(0);
    expect(history[0].netKbps).toBe(3);
    expect(history[0].gpus).toEqual([25]);
  });
  it("draws the newest sample at the right edge", () => {
    expect(chartPoints([0, 100], 590, 100)).toBe("580.0,100.0 590.0,0.0");
    expect(chartPoints([], 10, 10)).toBe("");
  });
});

describe("texts and rules", () => {
  it("formats the uptime", () => {
    expect(uptimeText(90061)).toBe("1d 1h 1m");
    expect(uptimeText(3660)).toBe("1h 1m");
    expect(uptimeText(59)).toBe("0m");
  });
  it("makes initials", () => {
    expect(appInitials("visual studio-code")).toBe("VS");
    expect(appInitials("firefox")).toBe("FI");
    expect(appInitials("  ")).toBe("AP");
  });
  it("classifies reachability, trusting the service's kind", () => {
    const peer = { id: "p", name: "p", os: "", online: true, connection_kind: "relay", is_self: false };
    expect(peerReachability({ ...peer, reachability_kind: "lan" })).toBe("lan");
    expect(peerReachability(peer)).toBe("internet");
    expect(peerReachability({ ...peer, online: false })).toBe("offline");
  });
  it("toggles smart watch without case", () => {
    expect(toggleWatched(["Firefox"], "firefox")).toEqual([]);
    expect(toggleWatched([], "Code")).toEqual(["Code"]);
  });
  it("never offers stopping PID 1", () => {
    expect(canStop(1)).toBe(false);
    expect(canStop(42)).toBe(true);
    expect(acceleratorPercent({ name: "", vendor: "", kind: "", backend: "", detail: "", utilization_pct: 7 })).toBe(7);
  });
});
