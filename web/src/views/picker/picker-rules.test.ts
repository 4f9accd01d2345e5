import { describe, expect, it } from "vitest";
import { englishWith as trf } from "../../i18n/fixed-language.test-support";
import {
  isSelectable,
  localizedPlaces,
  normaliseExtensions,
  openingLocation,
  sortEntries,
  toggleItem,
  uploadEstimate,
} from "./picker-rules";

const item = (uri: string, size = 10) => ({ uri, name: uri, isDir: false, sizeBytes: size });

describe("picker selection", () => {
  it("toggles the same file off on a second click in single mode", () => {
    const once = toggleItem([], item("a"), false, undefined, undefined, trf).selection;
    expect(once.map((i) => i.uri)).toEqual(["a"]);
    expect(toggleItem(once, item("a"), false, undefined, undefined, trf).selection).toEqual([]);
    expect(toggleItem(once, item("b"), false, undefined, undefined, trf).selection.map((i) => i.uri)).toEqual(["b"]);
  });
  it("refuses beyond the item count and the total size", () => {
    const two = [item("a"), item("b")];
    expect(toggleItem(two, item("c"), true, 2, undefined, trf).error).toBe("At most 2 item(s) may be selected.");
    expect(toggleItem(two, item("c", 2000), true, undefined, 1024, trf).error).toBe(
      "Exceeds maximum total size (1.0 KB).",
    );
    expect(toggleItem(two, item("a"), true, 2, undefined, trf).selection).toHaveLength(1);
  });
  it("accepts by mode and extension", () => {
    const ext = normaliseExtensions(["*.PDF", "md", ""]);
    expect(ext).toEqual([".pdf", ".md"]);
    expect(isSelectable("file", "a.PDF", false, ext)).toBe(true);
    expect(isSelectable("file", "a.txt", false, ext)).toBe(false);
    expect(isSelectable("file", "dir", true, ext)).toBe(false);
    expect(isSelectable("folder", "dir", true, ext)).toBe(true);
    expect(isSelectable("both", "dir", true, ext)).toBe(true);
    expect(isSelectable("save", "a.md", false, [])).toBe(false);
  });
  it("estimates uploads locally by target", () => {
    const twenty = uploadEstimate(
      [{ ...item("u", 20 * 1024 * 1024), uploadedFile: { name: "u", data_base64: "" } }],
      "murrowen",
    );
    expect([twenty.eta_seconds, twenty.estimated_mbps, twenty.recommended_mode]).toEqual([1, 24, "inline_file"]);
    expect(uploadEstimate([], "local").eta_seconds).toBe(0);
    expect(uploadEstimate([item("x", 30 * 1024 * 1024)], "cloud")).toMatchObject({
      estimated_mbps: 12,
      recommended_mode: "p2p_package",
      eta_seconds: 3,
    });
  });
  it("sorts folders first and flips only the key's order", () => {
    const rows = [
      { name: "file10", is_dir: false, size: 5, modified_ms: 1 },
      { name: "file9", is_dir: false, size: 50, modified_ms: 2 },
      { name: "Zdir", is_dir: true, size: 0, modified_ms: 0 },
    ];
    expect(sortEntries(rows, "name", true, "en").map((r) => r.name)).toEqual(["Zdir", "file9", "file10"]);
    expect(sortEntries(rows, "size", false, "en").map((r) => r.name)).toEqual(["Zdir", "file9", "file10"]);
  });
});

describe("the folder the picker opens once the quick places are known", () => {
  const quick = "local:///home/u";
  const volume = "local:///mnt/data";
  it.each([
    ["a folder of this machine stays", "local:///srv/x", false, "local:///home/u/Saved", null],
    ["no start opens the default save folder", null, false, "local:///home/u/Saved", "local:///home/u/Saved"],
    ["the bare root opens the default save folder", "local:///", false, "local:///s", "local:///s"],
    ["without a default the first quick folder", null, false, null, quick],
    ["a foreign Varmello folder opens the default", "local:///C:/Users/a/Varmello", true, "local:///s", "local:///s"],
    ["a foreign Varmello folder without a default", "local:///C:/Users/a/Varmello", true, null, quick],
    ["another foreign folder opens the first quick folder", "local:///C:/Data", true, "local:///s", quick],
  ])("%s", (_case, given, foreign, saveDefault, expected) => {
    expect(openingLocation(given, foreign, saveDefault, quick, volume)).toBe(expected);
  });
  it("falls back to the first volume and then the root", () => {
    expect(openingLocation(null, false, null, undefined, volume)).toBe(volume);
    expect(openingLocation("local:///C:/x", true, null, undefined, undefined)).toBe("local:///");
  });
});

describe("the quick places in the page's language", () => {
  it("names the home folder's drive in English and leaves every other label", () => {
    const english = (_hu: string, en: string) => en;
    const places = localizedPlaces(
      {
        volumes: [
          { id: "home", label: "Saját mappa" },
          { id: "disk-0", label: "/dev/vda" },
        ],
        machines: [
          {
            drives: [
              { id: "home", label: "Saját mappa" },
              { id: "usb", label: "Saját mappa" },
            ],
          },
        ],
      },
      english,
    );
    expect(places.volumes?.map((v) => v.label)).toEqual(["My Folder", "/dev/vda"]);
    expect(places.machines?.[0].drives?.map((d) => d.label)).toEqual(["My Folder", "Saját mappa"]);
  });
});
