import { describe, expect, it } from "vitest";
import { buildMachines } from "./machines";

describe("machine list", () => {
  it("names this machine, its peers and the machines of published drives", () => {
    const machines = buildMachines(
      {
        device_name: "Laptop",
        peers: [
          { device_name: "Tower", endpoint_id: "p1", online: true, rtt_ms: 12 },
          { device_name: "Old", online: false },
        ],
      },
      [
        { id: "d1", label: "Ext", last_device_name: "tower", is_online: true },
        { id: "d2", label: "Own", last_device_name: "LAPTOP" },
        { id: "d3", custom_name: "Archive", label: "x", last_device_name: "Nas", is_online: false },
      ],
      [
        { device_name: "laptop", custom_name: "Anna's laptop" },
        { peer_id: "p1", custom_name: "Big tower" },
      ],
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
  it.each([
    ["no dashboard", null, "Ez a gép"],
    ["a dashboard without a device name (sync off)", { device_name: "", peers: [] }, "Ez a gép"],
    ["the old default device name", { device_name: "varmello-node" }, "varmello-node"],
  ])("with %s this machine's own drives are not listed as another machine", (_, dashboard, name) => {
    const machines = buildMachines(
      dashboard,
      [
        { id: "remote::tower::d9", label: "Far", last_device_name: "tower", is_online: true },
        { id: "d1", label: "/dev/vda", last_device_name: "vm", is_online: true },
        { id: "d2", label: "/dev/vda", last_device_name: "vm", is_online: true },
        { id: "d3", label: "Stick", last_device_name: "laptop", is_online: false },
      ],
      [],
      [{ uri: "local:///", label: "/dev/vda" }],
      "Ez a gép",
    );
    expect(machines.map((m) => [m.name, m.self, m.drives.map((d) => d.uri)])).toEqual([
      [name, true, ["local:///"]],
      ["tower", false, ["catalog://remote::tower::d9/"]],
      ["laptop", false, ["catalog://d3/"]],
    ]);
  });
  it("without a dashboard is this machine alone", () => {
    expect(buildMachines(null, [], [], [], "Ez a gép").map((m) => m.name)).toEqual(["Ez a gép"]);
  });
});
