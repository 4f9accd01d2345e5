import { describe, expect, it } from "vitest";
import { buildMachines } from "./machines";

describe("machine list", () => {
  it("names this machine, its peers and the machines of published drives", () => {
    const machines = buildMachines(
      { device_name: "Laptop", peers: [{ device_name: "Tower", endpoint_id: "p1", online: true, rtt_ms: 12 }, { device_name: "Old", online: false }] },
      [
        { id: "d1", label: "Ext", last_device_name: "tower", is_online: true },
        { id: "d2", label: "Own", last_device_name: "LAPTOP" },
        { id: "d3", custom_name: "Archive", label: "x", last_device_name: "Nas", is_online: false },
      ],
      [{ device_name: "laptop", custom_name: "Anna's laptop" }, { peer_id: "p1", custom_name: "Big tower" }],
      [{ uri: "local:///", label: "Root" }],
      "This Machine",
    );
    expect(machines.map((m) => [m.name, m.online, m.connection, m.drives.map((d) => d.uri)])).toEqual([
      ["Anna's laptop", true, "local", ["local:///"]],
      ["Big tower", true, "lan", ["catalog://d1/"]],
      ["Old", false, "offline", []],
      ["Nas", false, "offline", ["catalog://d3/"]],
    ]);
    expect(machines[3].drives[0].label).toBe("Archive");
  });
  it("without a dashboard is this machine alone", () => {
    expect(buildMachines(null, [], [], [], "Ez a gép").map((m) => m.name)).toEqual(["Ez a gép"]);
  });
});
