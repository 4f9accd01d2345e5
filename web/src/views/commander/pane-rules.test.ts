import { describe, expect, it } from "vitest";
import { english as en, hungarian as hu } from "../../i18n/fixed-language.test-support";
import {
  localizedVolumes,
  actionTargets,
  archiveUri,
  breadcrumbs,
  fallbackUri,
  filterEntries,
  folderGone,
  isArchiveName,
  keepPosition,
  movedCursor,
  pushHistory,
  readHotlist,
  tabTitle,
  toggleHotlist,
  zipTarget,
  type FileEntry,
} from "./pane-rules";
import { commanderKey } from "./commander-keys";

const entry = (name: string, uri = `local:///d/${name}`): FileEntry => ({
  uri,
  name,
  path: uri.slice(8),
  extension: "",
  is_dir: false,
  is_archive: false,
  size: 0,
  modified_ms: 0,
});

describe("tabTitle", () => {
  it.each([
    ["local:///home/anna/Documents/", null, "hu", "Documents"],
    ["local:///", null, "hu", "/"],
    ["local:///mnt/usb", [{ uri: "local:///mnt/usb/", label: "USB stick" }], "en", "USB stick"],
    ["local:///storage/emulated/0", null, "hu", "Belső tárhely"],
    ["local:///storage/emulated/0/", null, "en", "Internal Storage"],
    ["local:///x/exactly-eighteen-ch", null, "en", "exactly-eighteen-ch".slice(0, 17) + "…"],
    ["local:///x/eighteen-chars-abcd", null, "en", "eighteen-chars-abc".slice(0, 17) + "…"],
    ["local:///x/eighteen-chars-abc", null, "en", "eighteen-chars-abc"],
  ])("%s is titled", (uri, volumes, lang, title) => {
    expect(tabTitle(uri, volumes, lang)).toBe(title);
  });
});

describe("filterEntries", () => {
  const entries = ["apple.txt", "Apricot.md", "banana.txt", "a[1].txt", "x/y"].map((name) => entry(name));
  it.each([
    ["", 5],
    ["  ", 5],
    ["/^a.*\\.txt$/", 2],
    ["/^AP/", 2],
    ["/an", 1],
    ["/", 1],
    ["/[", 0],
    ["/a[/", 0],
    ["[1]", 1],
    ["APPLE", 1],
  ])("%j keeps %d", (filter, count) => {
    expect(filterEntries(entries, filter)).toHaveLength(count);
  });
  it("uses an invalid expression as plain text", () => {
    const names = [entry("/["), entry("b")];
    expect(filterEntries(names, "/[").map((e) => e.name)).toEqual(["/["]);
  });
});

describe("breadcrumbs", () => {
  const volumes = [
    { uri: "local:///media/anna/USB", label: "USB", mount_path: "/media/anna/USB" },
    { uri: "local:///", label: "Root", mount_path: "/" },
  ];
  it("starts at the volume with the longest mount path", () => {
    expect(breadcrumbs("local:///media/anna/USB/photos/2024", volumes, "Internal")).toEqual([
      { label: "USB", uri: "local:///media/anna/USB" },
      { label: "photos", uri: "local:///media/anna/USB/photos" },
      { label: "2024", uri: "local:///media/anna/USB/photos/2024" },
    ]);
  });
  it("needs a /-bounded prefix and starts at / otherwise", () => {
    expect(breadcrumbs("local:///media/anna/USB2/x", volumes, "Internal")?.map((c) => c.label)).toEqual([
      "/",
      "media",
      "anna",
      "USB2",
      "x",
    ]);
  });
  it("names the mobile storage root and shows other schemes as text", () => {
    expect(breadcrumbs("local:///storage/emulated/0/DCIM", [], "Internal")?.map((c) => c.label)).toEqual([
      "Internal",
      "DCIM",
    ]);
    expect(breadcrumbs("archive:///a.zip!/", [], "Internal")).toBeNull();
  });
});

describe("vanished folders", () => {
  const linuxVolumes = [{ uri: "local:///home/anna" }, { uri: "local:///media/usb" }];
  const windowsVolumes = [{ uri: "local:///C:/" }, { uri: "local:///D:/" }];
  it.each([
    ["local:///home/anna/gone", linuxVolumes, "Linux", "local:///home/anna"],
    ["local:///C:/Users/anna/Varmello/x", linuxVolumes, "Linux", "local:///media/usb"],
    ["local:///C:/Users/anna/x", linuxVolumes, "Linux", "local:///home/anna"],
    ["local:///home/anna/x", windowsVolumes, "Win32", "local:///C:/"],
    ["local:///Users/anna/Varmello", windowsVolumes, "Win32", "local:///D:/"],
    ["local:///tmp/gone", [], "Linux", null],
    ["local:///home/anna", linuxVolumes, "Linux", null],
  ])("%s falls back to %s", (failed, volumes, platform, expected) => {
    expect(fallbackUri(failed, volumes, platform)).toBe(expected);
  });
  it.each([
    [
      "the route's 404 for a missing folder",
      Object.assign(new Error("No such file or directory (os error 2)"), { status: 404 }),
      true,
    ],
    [
      "the route's 404 for a file path",
      Object.assign(new Error("Not a directory (os error 20)"), { status: 404 }),
      true,
    ],
    [
      "the route's 404 for an unreadable folder",
      Object.assign(new Error("Permission denied (os error 13)"), { status: 404 }),
      true,
    ],
    ["a message without a status", new Error("Directory does not exist: /x"), true],
    ["a refused token", Object.assign(new Error("Unauthorized"), { status: 401 }), false],
    ["a failing service", Object.assign(new Error("blocking task failed"), { status: 500 }), false],
    [
      "a route the service does not have",
      Object.assign(new Error("no route vfs_dir_sig"), { status: 404, name: "RouteNotBuilt" }),
      false,
    ],
    ["a dropped connection", new TypeError("Failed to fetch"), false],
  ])("a signature failure from %s says the folder is gone: %s", (_what, failure, gone) => {
    expect(folderGone(failure)).toBe(gone);
  });
  it("with no volumes the platform text decides the host", () => {
    expect(fallbackUri("local:///home/x", [], "Win32")).toBe("local:///");
    expect(fallbackUri("local:///home/x", [], "Linux")).toBe(null);
  });
});

describe("history and hotlist", () => {
  it("keeps the last 40 and drops the forward part", () => {
    let state = { history: ["a"], index: 0 };
    for (let i = 0; i < 45; i += 1) state = pushHistory(state.history, state.index, `u${i}`);
    expect(state.history).toHaveLength(40);
    expect(state.history[39]).toBe("u44");
    const back = pushHistory(["a", "b", "c"], 0, "d");
    expect(back).toEqual({ history: ["a", "d"], index: 1 });
    expect(pushHistory(["a", "b"], 1, "b")).toEqual({ history: ["a", "b"], index: 1 });
  });
  it("keeps 20 items, newest first, and a second star removes", () => {
    let list = readHotlist(null);
    for (let i = 0; i < 21; i += 1) list = toggleHotlist(list, `u${i}`, `L${i}`);
    expect(list).toHaveLength(20);
    expect(list[0].uri).toBe("u20");
    expect(list.some((item) => item.uri === "u0")).toBe(false);
    expect(toggleHotlist(list, "u20", "")).toHaveLength(19);
    expect(readHotlist("not json")).toEqual([]);
  });
});

describe("operations", () => {
  it("names zips and archives", () => {
    expect(zipTarget("backup", "local:///out/")).toBe("local:///out/backup.zip");
    expect(zipTarget("local:///x/Y.ZIP", "local:///out")).toBe("local:///x/Y.ZIP");
    expect(archiveUri("C:\\data\\a.zip")).toBe("archive://C:/data/a.zip!/");
    expect(["a.zip", "a.TAR.GZ", "b.tgz", "c.tar", "d.gz"].map(isArchiveName)).toEqual([true, true, true, true, false]);
  });
  it("acts on the selection, else the row under the cursor", () => {
    const rows = [entry("a"), entry("b")];
    expect(actionTargets(rows, new Set(), 1)).toEqual(["local:///d/b"]);
    expect(actionTargets(rows, new Set(["local:///d/a"]), 1)).toEqual(["local:///d/a"]);
    expect(actionTargets([], new Set(), 0)).toEqual([]);
  });
  it("keeps the cursor on its entry across a reload", () => {
    const before = [entry("a"), entry("b"), entry("c")];
    const after = [entry("0"), entry("a"), entry("b")];
    expect(keepPosition(before, 1, new Set(["local:///d/c", "local:///d/a"]), after)).toEqual({
      cursor: 2,
      selected: new Set(["local:///d/a"]),
    });
    expect(keepPosition(before, 2, new Set(), after).cursor).toBe(2);
    expect(keepPosition(before, 2, new Set(), [entry("z")]).cursor).toBe(0);
  });
});

describe("commanderKey", () => {
  const key = (
    k: string,
    mods: Partial<{ altKey: boolean; shiftKey: boolean; ctrlKey: boolean; metaKey: boolean }> = {},
  ) => commanderKey({ key: k, altKey: false, shiftKey: false, ctrlKey: false, metaKey: false, ...mods });
  it.each([
    ["F5", {}, "copy"],
    ["F6", {}, "move"],
    ["F6", { shiftKey: true }, "rename"],
    ["F5", { altKey: true }, "pack"],
    ["F9", { altKey: true }, "unpack"],
    ["d", { ctrlKey: true, shiftKey: true }, "compare"],
    ["d", { ctrlKey: true }, "hotlist"],
    ["m", { metaKey: true }, "multi-rename"],
    [" ", {}, "toggle-select"],
    ["ArrowLeft", { altKey: true }, "back"],
    ["q", { ctrlKey: true }, "view"],
    ["a", {}, null],
    ["F5", { ctrlKey: true }, null],
    ["Home", {}, "first"],
    ["End", {}, "last"],
    ["PageUp", {}, "page-up"],
    ["PageDown", {}, "page-down"],
    ["End", { ctrlKey: true }, null],
  ])("%s %j is %s", (k, mods, action) => {
    expect(key(k, mods)).toBe(action);
  });
});

describe("keys that move the cursor by a page or to an end", () => {
  it.each([
    ["first", 40, 100, 20, 0],
    ["last", 3, 100, 20, 99],
    ["page-down", 0, 100, 20, 19],
    ["page-down", 90, 100, 20, 99],
    ["page-up", 50, 100, 20, 31],
    ["page-up", 5, 100, 20, 0],
    ["page-down", 0, 100, 1, 1],
    ["last", 0, 0, 20, 0],
    ["page-up", 500, 100, 20, 80],
  ] as const)("%s from %i of %i rows, %i on screen, goes to %i", (key, cursor, count, page, expected) => {
    expect(movedCursor(key, cursor, count, page)).toBe(expected);
  });
});

describe("the volumes as shown", () => {
  const volumes = [
    { id: "home", uri: "local:///home/anna", label: "Saját mappa" },
    { id: "root", uri: "local:///", label: "/dev/sda1" },
    { id: "home", uri: "local:///home/bela", label: "Renamed" },
  ];
  it.each([
    [en, ["My Folder", "/dev/sda1", "Renamed"]],
    [hu, ["Saját mappa", "/dev/sda1", "Renamed"]],
  ])("the home folder's label is in the page's language", (tr, labels) => {
    const shown = localizedVolumes(volumes, tr);
    expect(shown.map((volume) => volume.label)).toEqual(labels);
    expect(shown.map((volume) => volume.uri)).toEqual(volumes.map((volume) => volume.uri));
  });
});
