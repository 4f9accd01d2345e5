import { describe, expect, it } from "vitest";
import { english as tr, hungarian as hu } from "../../i18n/fixed-language.test-support";
import {
  categoryLabel,
  changeTypeLabel,
  filterMachines,
  focusedDrive,
  groupMachines,
  localMachineName,
  scanClock,
  scanStageLabel,
  usedPercent,
  type DriveSummary,
  ownerOptions,
} from "./drive-rules";
import { absoluteFolder, explorerLevel } from "./explorer-rules";
import { commaOrLineList } from "../../helpers/typed-lists";

const drive = (id: string, extra: Partial<DriveSummary> = {}): DriveSummary => ({ id, label: id, ...extra });

describe("machines", () => {
  it("names this machine from the dashboard, never the legacy node name", () => {
    expect(localMachineName({ device_name: " studio " }, [], "This Device")).toBe("studio");
    expect(
      localMachineName(
        { device_name: "varmello-node" },
        [
          drive("a", { last_device_name: "desk", is_online: false }),
          drive("b", { last_device_name: "laptop", is_online: true }),
        ],
        "This Device",
      ),
    ).toBe("laptop");
    expect(
      localMachineName(null, [drive("remote::x", { last_device_name: "other", is_online: true })], "This Device"),
    ).toBe("This Device");
  });

  it("places an offline drive carrying another machine's name under that machine", () => {
    const machines = groupMachines(
      [
        drive("a", { is_online: true }),
        drive("b", { is_online: false, last_device_name: "nas" }),
        drive("remote::c", { last_device_name: "nas", is_online: true }),
      ],
      [],
      null,
      "desk",
      "Remote Machine",
    );
    expect(machines.map((m) => [m.name, m.drives.map((d) => d.id)])).toEqual([
      ["desk", ["a"]],
      ["nas", ["remote::c", "b"]],
    ]);
    expect(machines[1].online).toBe(true);
  });

  it("merges a legacy-named peer into the machine with Windows drives", () => {
    const machines = groupMachines(
      [drive("remote::w", { last_device_name: "win-box", last_mount_path: "D:\\", is_online: false })],
      [],
      { device_name: "desk", peers: [{ device_name: "varmello-node", endpoint_id: "p1", online: true }] },
      "desk",
      "Remote Machine",
    );
    expect(machines).toHaveLength(2);
    expect(machines[1]).toMatchObject({
      name: "win-box",
      alias: "varmello-node",
      online: true,
      peerId: "p1",
      osHint: "windows",
    });
  });

  it("filters by search, group and online state", () => {
    const machines = groupMachines(
      [
        drive("a", { is_online: true, model: "Samsung T7" }),
        drive("b", { is_online: false, last_device_name: "nas", group_name: "office" }),
      ],
      [{ id: "nas", device_name: "nas", group_name: "office" }],
      null,
      "desk",
      "Remote",
    );
    expect(
      filterMachines(machines, { search: "t7", group: "all", onlineOnly: false }).map((m) => m.drives.length),
    ).toEqual([1]);
    expect(filterMachines(machines, { search: "", group: "office", onlineOnly: false }).map((m) => m.name)).toEqual([
      "nas",
    ]);
    expect(filterMachines(machines, { search: "", group: "all", onlineOnly: true }).map((m) => m.name)).toEqual([
      "desk",
    ]);
  });
});

describe("labels", () => {
  it("words the scan stage and its clock", () => {
    expect(scanStageLabel({ scan_id: "1", status: "running", stage_tree: { status: "running" } }, tr)).toBe(
      "2/3 Tree Walk",
    );
    expect(scanStageLabel({ scan_id: "1", status: "completed" }, tr)).toBe("3/3 Done");
    expect(scanClock({ scan_id: "1", status: "completed", started_at_ms: 1000, finished_at_ms: 66_450 }, 0)).toBe(
      "01:05.4",
    );
  });

  it("caps the used share and splits typed lists", () => {
    expect(usedPercent(drive("a", { total_bytes: 100, available_bytes: -5 }))).toBe(100);
    // More free than the stored capacity (a registration that kept the old total, a peer's list):
    // nothing is shown as used, never a negative share.
    expect(usedPercent(drive("a", { total_bytes: 100, available_bytes: 150 }))).toBe(0);
    expect(usedPercent(drive("a", { total_bytes: 0 }))).toBeNull();
    expect(commaOrLineList(" a, b\n, ,c ")).toEqual(["a", "b", "c"]);
  });
});

describe("explorer", () => {
  const entries = [
    { rel_path: "photos", name: "photos", is_dir: true, size: 0 },
    { rel_path: "photos/2024/deep/x.jpg", name: "x.jpg", is_dir: false, size: 300 },
    { rel_path: "docs/a.txt", name: "a.txt", is_dir: false, size: 100 },
    { rel_path: "\\top.bin", name: "top.bin", is_dir: false, size: 5 },
  ];
  it("adds a deep file to the top folder of the level only", () => {
    const root = explorerLevel(entries, "");
    expect(root.folders.map((f) => [f.name, f.bytes, f.files, f.bar])).toEqual([
      ["photos", 300, 1, 100],
      ["docs", 100, 1, 33],
    ]);
    expect(root.files.map((f) => f.name)).toEqual(["top.bin"]);
    expect(explorerLevel(entries, "photos/").folders.map((f) => [f.name, f.bytes])).toEqual([["2024", 300]]);
    expect(explorerLevel(entries, "docs").folders).toEqual([]);
  });
  it("builds absolute folders in the mount path's separator", () => {
    expect(absoluteFolder("/media/usb/", "photos/2024")).toBe("/media/usb/photos/2024");
    expect(absoluteFolder("D:\\", "photos/2024")).toBe("D:\\photos\\2024");
  });
});

describe("file categories", () => {
  it.each([
    ["Képek / Fotók", "Images / Photos"],
    ["Videók", "Videos"],
    ["Hang / Zene", "Audio / Music"],
    ["Dokumentumok", "Documents"],
    ["Archívumok & Telepítők", "Archives & Installers"],
    ["Kód & Adat", "Code & Data"],
    ["Egyéb", "Other"],
    ["Something new", "Something new"],
  ])("%s", (category, english) => {
    expect(categoryLabel(category, tr)).toBe(english);
    expect(categoryLabel(category, hu)).toBe(category);
  });
});

describe("change event types", () => {
  it.each([
    ["added", "új", "added"],
    ["modified", "módosult", "modified"],
    ["deleted", "törölve", "deleted"],
    ["renamed", "áthelyezve", "moved"],
    ["something", "something", "something"],
  ])("%s", (type, hungarian, english) => {
    expect(changeTypeLabel(type, hu)).toBe(hungarian);
    expect(changeTypeLabel(type, tr)).toBe(english);
  });
});

describe("owner picker", () => {
  it("lists companies, then contacts with their company in parentheses", () => {
    expect(
      ownerOptions(
        [{ id: "k1", name: "Fleet Kft" }],
        [
          { id: "c1", name: "Mira", company: " Fleet Kft " },
          { id: "c2", name: "Ann", company: " " },
        ],
      ),
    ).toEqual([
      { value: "cmp:k1", label: "Fleet Kft" },
      { value: "per:c1", label: "Mira (Fleet Kft)" },
      { value: "per:c2", label: "Ann" },
    ]);
  });
});

describe("the drive another module asks to show", () => {
  const usb = drive("usb", { last_mount_path: "E:\\", is_online: true });
  const media = drive("media", { last_mount_path: "/media/archive/disk", is_online: true });
  const laptopDrive = drive("remote::lap", { last_mount_path: "/mnt/l" });
  const drives = [usb, media, laptopDrive];
  const machine = (key: string, name: string, list: DriveSummary[], extra = {}) => ({
    key,
    name,
    local: key === "__local__",
    online: true,
    users: [],
    drives: list,
    ...extra,
  });
  const machines = [
    machine("__local__", "desk", [usb, media]),
    machine("laptop", "Laptop", [laptopDrive], { device: { id: "dev-9", custom_name: "Anna's laptop" } }),
  ];
  it.each([
    ["a mount path with backslashes", { mountPath: "E:\\" }, { driveId: "usb", machineKey: null }],
    ["a folder above a mount path", { mountPath: "/media/archive" }, { driveId: "media", machineKey: null }],
    [
      "the root, which matches only itself",
      { mountPath: "/", deviceKey: "DEV-9" },
      { driveId: "remote::lap", machineKey: "laptop" },
    ],
    ["a device's custom name", { deviceKey: "anna's LAPTOP" }, { driveId: "remote::lap", machineKey: "laptop" }],
    ["an unknown machine", { mountPath: "/nowhere", deviceKey: "other" }, null],
  ])("found by %s", (_by, focus, expected) => {
    expect(focusedDrive(drives, machines, focus)).toEqual(expected);
  });
});
