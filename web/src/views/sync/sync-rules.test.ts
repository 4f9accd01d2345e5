import { describe, expect, it, vi } from "vitest";
import { english as en, hungarian as hu } from "../../i18n/fixed-language.test-support";
import {
  allowedTick,
  filterFiles,
  folderLocation,
  intervalSecs,
  intervalTooLarge,
  localLocation,
  machineName,
  maskedKey,
  matchDevice,
  peerDeviceKey,
  readOnlyTick,
  stateLabel,
  submitText,
  staticPeerLine,
  transferPercent,
  ttlDays,
  visibilityChange,
  type DeviceRecord,
  type SyncFile,
  type SyncFolder,
  type SyncPeer,
} from "./sync-rules";

describe("the sync key as shown", () => {
  it.each([
    ["VL-ABCD-EFGH-IJKL-MNOP-QRST", false, "VL-ABCD••••••••••••QRST"],
    ["VL-ABCD-EFGH-IJKL-MNOP-QRST", true, "VL-ABCD-EFGH-IJKL-MNOP-QRST"],
    ["", false, "—"],
    [null, true, "—"],
  ])("%s revealed=%s", (key, revealed, shown) => expect(maskedKey(key, revealed)).toBe(shown));
});

describe("locations for the file commander", () => {
  it.each([
    ["/home/ann/Varmello", "local:///home/ann/Varmello"],
    ["C:\\Users\\ann\\Sync", "local:///C:/Users/ann/Sync"],
    ["relative/dir", "local:///relative/dir"],
  ])("%s", (path, uri) => expect(localLocation(path)).toBe(uri));
  it("joins a folder to the sync directory with one slash", () => {
    expect(folderLocation("/home/ann/Sync/", "Photos")).toBe("local:///home/ann/Sync/Photos");
    expect(folderLocation("/home/ann/Sync")).toBe("local:///home/ann/Sync");
  });
});

describe("machine names from the device directory", () => {
  const devices: DeviceRecord[] = [
    { id: "dev-1", device_name: "laptop", custom_name: " Anna's laptop ", peer_id: "EP1" },
    { id: "nas", device_name: "storage-box", custom_name: "" },
  ];
  it("matches by endpoint id first, then by device name without case", () => {
    expect(matchDevice(devices, "EP1", "other")?.id).toBe("dev-1");
    expect(matchDevice(devices, "EPX", " Storage-Box ")?.id).toBe("nas");
    expect(matchDevice(devices, "EPX", "NAS")?.id).toBe("nas");
    expect(matchDevice(devices, "EPX", "")).toBeUndefined();
  });
  it("puts the announced name after a different custom name", () => {
    expect(machineName(devices[0], "laptop")).toBe("Anna's laptop (laptop)");
    expect(machineName({ id: "x", custom_name: "box" }, "box")).toBe("box");
    expect(machineName(devices[1], "storage-box")).toBe("storage-box");
    expect(machineName(undefined, "desk")).toBe("desk");
  });
  it("keys the drive inventory by record, else endpoint, else name", () => {
    const peer: SyncPeer = { endpoint_id: "EP9", device_name: "desk" };
    expect(peerDeviceKey(devices[0], peer)).toBe("dev-1");
    expect(peerDeviceKey(undefined, peer)).toBe("EP9");
    expect(peerDeviceKey(undefined, { endpoint_id: "", device_name: "desk" })).toBe("desk");
  });
});

describe("the files tab's filter", () => {
  const files: SyncFile[] = [
    { path: "Docs/a.txt", local_only: false, synced_peers: 2, total_peers: 2 },
    { path: "Docs/b.txt", local_only: false, synced_peers: 1, total_peers: 2, missing_peers: ["desk"] },
    { path: "Private/c.txt", local_only: true, synced_peers: 0, total_peers: 2 },
  ];
  it.each([
    ["all", "", ["Docs/a.txt", "Docs/b.txt", "Private/c.txt"]],
    ["synced", "", ["Docs/a.txt"]],
    ["pending", "", ["Docs/b.txt"]],
    ["local", "", ["Private/c.txt"]],
    ["all", " DOCS/ ", ["Docs/a.txt", "Docs/b.txt"]],
    ["pending", "private", []],
  ] as const)("%s with path filter %j", (filter, path, expected) => {
    expect(filterFiles(files, filter, path).map((file) => file.path)).toEqual(expected);
  });
});

describe("visibility changes", () => {
  const peers: SyncPeer[] = [{ endpoint_id: "P1" }, { endpoint_id: "P2" }];
  const open: SyncFolder = {
    name: "Photos",
    visibility: { mode: "shared_all", allowed_peers: [], read_only_peers: ["P2"] },
  };
  it("switching to selected peers without an allowed list shares with every known peer", () => {
    expect(visibilityChange(open, "selected_peers", peers)).toEqual({
      folder: "Photos",
      mode: "selected_peers",
      allowed_peers: ["P1", "P2"],
      read_only_peers: ["P2"],
    });
  });
  it("switching to selected peers keeps an allowed list it has; other modes send none", () => {
    const chosen: SyncFolder = { name: "Photos", visibility: { mode: "local_only", allowed_peers: ["P2"] } };
    expect(visibilityChange(chosen, "selected_peers", peers).allowed_peers).toEqual(["P2"]);
    expect(visibilityChange(chosen, "shared_all", peers).allowed_peers).toEqual([]);
  });
  it("ticks toggle one peer in the allowed or read-only list", () => {
    const folder: SyncFolder = {
      name: "F",
      visibility: { mode: "selected_peers", allowed_peers: ["P1"], read_only_peers: [] },
    };
    expect(allowedTick(folder, "P2").allowed_peers).toEqual(["P1", "P2"]);
    expect(allowedTick(folder, "P1").allowed_peers).toEqual([]);
    expect(readOnlyTick(folder, "P1")).toEqual({
      folder: "F",
      mode: "selected_peers",
      allowed_peers: ["P1"],
      read_only_peers: ["P1"],
    });
  });
});

describe("numbers of the forms and the transfer", () => {
  it.each([
    ["", 30],
    ["0", 30],
    ["abc", 30],
    ["7", 7],
    ["999", 365],
    ["-4", 1],
  ])("ttl %j", (text, days) => expect(ttlDays(text)).toBe(days));
  it.each([
    ["", 15],
    [0, 15],
    [null, 15],
    ["2", 3],
    [60, 60],
    ["x", 15],
  ] as const)("interval %j", (text, secs) => expect(intervalSecs(text)).toBe(secs));
  it.each([
    ["9007199254740991", false],
    ["9007199254740992", true],
    ["1e30", true],
    ["1e999", true],
    ["-1e30", false],
    ["x", false],
    ["", false],
  ] as const)("cycle %j too large to send: %s", (text, tooLarge) => expect(intervalTooLarge(text)).toBe(tooLarge));
  it.each([
    [0, 0, 0],
    [50, 200, 25],
    [1, 3, 33],
    [500, 100, 100],
  ])("%i of %i is %i%%", (done, total, percent) => {
    expect(transferPercent({ direction: "pull", file_path: "f", bytes_done: done, total_bytes: total })).toBe(percent);
  });
  it("names a saved peer by its label and first address, else its id's start", () => {
    expect(staticPeerLine({ node_id: "abcdef0123456789", label: "NAS", addrs: ["10.0.0.2:48201", "x"] })).toBe(
      "NAS (10.0.0.2:48201)",
    );
    expect(staticPeerLine({ node_id: "abcdef0123456789", label: "NAS" })).toBe("NAS (abcdef01)");
  });
});

describe("the engine's state label", () => {
  it.each([
    ["Online — várakozás társgépre", "Online — waiting for a peer"],
    ["Online (3 aktív gép)", "Online (3 active machines)"],
    ["Szüneteltetve", "Paused"],
    ["Kikapcsolva", "Disabled"],
    ["Indítás…", "Starting…"],
    ["Nem elérhető", "Unavailable"],
    ["Hiba: disk full", "Error: disk full"],
    ["Something new", "Something new"],
    [undefined, "—"],
  ])("%s", (label, english) => {
    expect(stateLabel(label, en)).toBe(english);
    if (label) expect(stateLabel(label, hu)).toBe(label);
  });
});

describe("submitText", () => {
  it.each([
    ["a blank text sends nothing", "   ", true, [], false],
    ["the text goes trimmed and a success is followed up", "  qv-peer://a \n", true, ["qv-peer://a"], true],
    ["a failed action leaves the form as it was", "qv-peer://b", false, ["qv-peer://b"], false],
  ])("%s", async (_, text, ok, sent, done) => {
    const asked: string[] = [];
    let followed = false;
    const action = vi.fn(async (value: string) => {
      asked.push(value);
      return ok;
    });
    submitText(text, action, () => (followed = true));
    await Promise.all(action.mock.results.map((result) => result.value));
    expect(asked).toEqual(sent);
    expect(followed).toBe(done);
  });
});
