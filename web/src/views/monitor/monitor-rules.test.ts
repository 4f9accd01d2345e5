import { describe, expect, it } from "vitest";
import { english as en, hungarian as hu } from "../../i18n/fixed-language.test-support";
import {
  acceleratorPercent,
  adapterLine,
  mediumLabel,
  appInitials,
  automationFlow,
  kDefaultRules,
  rulesToSave,
  softwarePublishers,
  toggleAlertChannel,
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
  findDeviceRecord,
  fleetGroups,
  machineForm,
  machineOwnerName,
  peerOwner,
  type DeviceRecord,
  type HistorySample,
  type MonitorPeer,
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
    expect(chartPoints([0, 100], 590, 100)).toBe("0.0,96.0 590.0,4.0");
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

describe("machine dialog values", () => {
  const devices: DeviceRecord[] = [
    // Another machine of the directory, never seen as a peer: its peer id is empty.
    { id: "d0", device_name: "lab-pc", peer_id: "", custom_name: "Not this one" },
    { id: "d1", device_name: "Atlas", peer_id: "p-other", custom_name: "By name" },
    { id: "d2", device_name: "zeta", peer_id: "p1", custom_name: "By peer" },
    { id: "d3", device_name: "host-a", custom_name: "By device id", color: "#059669" },
  ];
  const peer = (extra: Partial<MonitorPeer>): MonitorPeer => ({
    id: "p9",
    name: "atlas",
    os: "Linux",
    online: true,
    connection_kind: "lan",
    is_self: false,
    ...extra,
  });
  it.each([
    ["the device id first", peer({ device_id: "d3", id: "p1" }), "d3"],
    ["then the peer id", peer({ id: "p1" }), "d2"],
    ["then the name without case", peer({}), "d1"],
    // This machine's peer has an empty id and no device id: an empty id names no record.
    ["its name when the peer's id is empty", peer({ id: "", name: "host-a", is_self: true, device_id: "" }), "d3"],
  ])("finds the record by %s", (_how, shown, id) => {
    expect(findDeviceRecord(devices, shown, "host-a")?.id).toBe(id);
  });
  it("finds this machine by its host name and falls back to defaults", () => {
    expect(findDeviceRecord(devices, null, "HOST-A")?.id).toBe("d3");
    const blank = machineForm([], null, "", false);
    expect(blank).toMatchObject({ id: "", device_name: "local-host", color: "#2563EB", allowed_contact_ids: [] });
    expect(machineForm([], peer({ device_id: "dev-9" }), "h", true)).toMatchObject({
      id: "dev-9",
      peerId: "p9",
      remote: true,
      device_name: "atlas",
    });
  });
  it("takes the typed owner, else the contact's name, else the company's", () => {
    const contacts = [{ id: "c1", name: "Mira" }];
    const companies = [{ id: "k1", name: "Fleet Kft" }];
    const form = machineForm([], null, "h", false);
    expect(machineOwnerName({ ...form, owner_name: " Ann ", owner_contact_id: "c1" }, contacts, companies)).toBe("Ann");
    expect(machineOwnerName({ ...form, owner_contact_id: "c1", owner_company_id: "k1" }, contacts, companies)).toBe(
      "Mira",
    );
    expect(machineOwnerName({ ...form, owner_company_id: "k1" }, contacts, companies)).toBe("Fleet Kft");
    expect(machineOwnerName(form, contacts, companies)).toBe("");
    expect(peerOwner(peer({ owner_company_id: "k1", owner_contact_id: "c1" }), contacts, companies)).toBe("Fleet Kft");
  });
});

describe("fleet groups", () => {
  const peer = (id: string, group: string, extra: Partial<MonitorPeer> = {}): MonitorPeer => ({
    id,
    name: `m${id}`,
    os: "Linux",
    online: true,
    connection_kind: "lan",
    is_self: false,
    group_name: group,
    ...extra,
  });
  const peers = [peer("1", " Lab "), peer("2", "Office"), peer("3", "Lab"), peer("4", "Home", { is_self: true })];
  it("lists the other machines' trimmed groups once, sorted", () => {
    expect(fleetGroups(peers)).toEqual(["Lab", "Office"]);
  });
  it("keeps a group's machines and searches groups and owners", () => {
    expect(visibleFleet(peers, "all", "", "Lab").map((p) => p.id)).toEqual(["1", "3"]);
    expect(visibleFleet([...peers, peer("5", "", { owner_name: "Mira" })], "all", "mira").map((p) => p.id)).toEqual([
      "5",
    ]);
  });
});

describe("alert channels, automation cards, rule numbers and publishers", () => {
  it.each([
    ["any", [1, 2], [], true, { logic: "OR", conditions: 2, actions: 1, enabled: true }],
    ["all", [1], [1, 2, 3], false, { logic: "AND", conditions: 1, actions: 3, enabled: false }],
    ["", [], [1], true, { logic: "AND", conditions: 0, actions: 1, enabled: true }],
  ])("an automation with logic %j sums up", (logic, conditions, actions, enabled, flow) => {
    expect(automationFlow({ id: "a", name: "A", enabled, condition_logic: logic, conditions, actions })).toEqual(flow);
  });
  it("switches a channel in and out of the alert channels", () => {
    expect(toggleAlertChannel(["c1"], "c2")).toEqual(["c1", "c2"]);
    expect(toggleAlertChannel(["c1", "c2"], "c1")).toEqual(["c2"]);
  });
  it("saves fields without a number as 0 and the LAN bound as at least 1", () => {
    const typed = {
      ...kDefaultRules,
      disk_free_pct_min: Number.NaN,
      cpu_used_pct_max: "x" as unknown as number,
      lan_rtt_ms_max: Number.NaN,
    };
    const saved = rulesToSave(typed);
    expect(saved.disk_free_pct_min).toBe(0);
    expect(saved.cpu_used_pct_max).toBe(0);
    expect(saved.lan_rtt_ms_max).toBe(1);
    expect(rulesToSave({ ...kDefaultRules, lan_rtt_ms_max: 0 }).lan_rtt_ms_max).toBe(1);
    expect(rulesToSave({ ...kDefaultRules, internet_mbps_min: 12.5 }).internet_mbps_min).toBe(12.5);
  });
  // The service keeps the LAN bound as a whole number of milliseconds and refuses the whole
  // rule set for a fraction or a number past its range.
  it.each([
    [40.5, 41],
    [40.4, 40],
    [0.4, 1],
    [1e20, Number.MAX_SAFE_INTEGER],
  ])("saves the LAN bound %j as the whole number %j", (typed, saved) => {
    expect(rulesToSave({ ...kDefaultRules, lan_rtt_ms_max: typed }).lan_rtt_ms_max).toBe(saved);
  });
  it("lists the trimmed publishers once and filters by one", () => {
    const app = (name: string, publisher: string): SoftwareLike => ({
      name,
      publisher,
      category: "Utility",
      is_running: false,
      cpu_pct: 0,
      memory_bytes: 0,
      smart_watch: false,
    });
    const items = [app("B", " Acme "), app("A", "Acme"), app("C", ""), app("D", "Beta")];
    expect(softwarePublishers(items)).toEqual(["Acme", "Beta"]);
    expect(visibleSoftware(items, "all", "", "name", "Acme").map((item) => item.name)).toEqual(["A", "B"]);
  });
});

describe("the local IP tile", () => {
  it.each([
    ["wifi", "Wi-Fi"],
    ["ethernet", "Ethernet"],
    ["offline", "Offline"],
    ["lan", "LAN"],
    ["cellular", "LAN"],
    [null, "LAN"],
  ])("the medium %j reads %j", (medium, label) => {
    expect(mediumLabel(medium)).toBe(label);
  });
  it("joins the adapter, the link speed and the number of addresses", () => {
    expect(
      adapterLine({ ssid_or_adapter: "Home", link_name: "wlan0", link_speed_mbps: 866, local_ips: ["a", "b"] }),
    ).toBe("Home · 866 Mbps link · 2 IP");
    expect(adapterLine({ link_name: "eth0", local_ips: ["a"] })).toBe("eth0");
    expect(adapterLine({})).toBe("");
  });
});
