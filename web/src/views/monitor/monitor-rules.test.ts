import { describe, expect, it } from "vitest";
import {
  acceleratorPercent,
  appInitials,
  appendHistory,
  canStop,
  chartPoints,
  peerReachability,
  toggleWatched,
  sensorPasses,
  thermalLabel,
  uptimeText,
  visibleFleet,
  visibleSoftware,
  type HistorySample,
  type SoftwareLike,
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

describe("lists", () => {
  const item = (name: string, extra: Partial<SoftwareLike> = {}): SoftwareLike => ({
    name,
    publisher: "",
    category: "Utility",
    is_running: false,
    cpu_pct: 0,
    memory_bytes: 0,
    smart_watch: false,
    ...extra,
  });
  it("filters, searches and sorts the software", () => {
    const items = [item("b", { is_running: true, cpu_pct: 1 }), item("a"), item("c", { is_running: true, cpu_pct: 5 })];
    expect(visibleSoftware(items, "all", "", "running").map((i) => i.name)).toEqual(["c", "b", "a"]);
    expect(visibleSoftware(items, "running", "", "name").map((i) => i.name)).toEqual(["b", "c"]);
    expect(visibleSoftware(items, "all", " UTIL ", "name")).toHaveLength(3);
    expect(visibleSoftware(items, "watched", "", "name")).toHaveLength(0);
  });
  it("counts a switched-off sensor as inactive even when active", () => {
    expect(sensorPasses({ status: "active", enabled: false }, "inactive", true)).toBe(true);
    expect(sensorPasses({ status: "active", enabled: true }, "active", false)).toBe(false);
    expect(sensorPasses({ status: "active", enabled: true }, "inactive", false)).toBe(true);
  });
  it("drops an offline localhost from the fleet and filters by reachability", () => {
    const base = { id: "x", os: "", connection_kind: "lan", is_self: false };
    const peers = [
      { ...base, id: "1", name: "localhost", online: false },
      { ...base, id: "2", name: "desk", online: true, reachability_kind: "lan" },
      { ...base, id: "3", name: "cloud", online: true, reachability_kind: "internet", ownership_kind: "shared" },
      { ...base, id: "4", name: "self", online: true, is_self: true },
    ];
    expect(visibleFleet(peers, "all", "").map((p) => p.id)).toEqual(["2", "3"]);
    expect(visibleFleet(peers, "lan", "").map((p) => p.id)).toEqual(["2"]);
    expect(visibleFleet(peers, "shared", "").map((p) => p.id)).toEqual(["3"]);
    expect(visibleFleet(peers, "all", "DESK").map((p) => p.id)).toEqual(["2"]);
  });
});

describe("the thermal label", () => {
  const en = (_hu: string, english: string) => english;
  const hu = (hungarian: string) => hungarian;
  it.each([
    ["Normál", "Nominal", "Normál"],
    [undefined, "Nominal", "Normál"],
    ["", "Nominal", "Normál"],
    ["Package id 0", "Package id 0", "Package id 0"],
  ])("%s", (label, english, hungarian) => {
    expect(thermalLabel(label, en)).toBe(english);
    expect(thermalLabel(label, hu)).toBe(hungarian);
  });
});
