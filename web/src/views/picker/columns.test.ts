import { describe, expect, it } from "vitest";
import { english as en } from "../../i18n/fixed-language.test-support";
import type { FileEntry } from "../commander/pane-rules";
import {
  activeColumnFolder,
  chooseInColumn,
  openInColumns,
  quickPlaceLabel,
  searchEntries,
  startColumns,
} from "./columns";

const entry = (uri: string, isDir = true): FileEntry => ({
  uri,
  name: uri.split("/").pop() ?? uri,
  path: uri,
  extension: "",
  is_dir: isDir,
  is_archive: false,
  size: 0,
  modified_ms: 0,
});

describe("picker columns", () => {
  const root = startColumns("local:///r", [entry("local:///r/a"), entry("local:///r/b")]);
  const a = openInColumns(root, 0, "local:///r/a", [entry("local:///r/a/x"), entry("local:///r/a/f.txt", false)]);
  const x = openInColumns(a, 1, "local:///r/a/x", [entry("local:///r/a/x/deep")]);

  it("opens a chosen folder in a new column after the chosen one", () => {
    expect(x.map((column) => column.uri)).toEqual(["local:///r", "local:///r/a", "local:///r/a/x"]);
    expect(x.map((column) => column.chosen)).toEqual(["local:///r/a", "local:///r/a/x", null]);
    expect(activeColumnFolder(x)).toBe("local:///r/a/x");
  });
  it("replaces the columns after an earlier column when another folder is chosen there", () => {
    const b = openInColumns(x, 0, "local:///r/b", []);
    expect(b.map((column) => column.uri)).toEqual(["local:///r", "local:///r/b"]);
    expect(b[0].chosen).toBe("local:///r/b");
    expect(x).toHaveLength(3); // the earlier stack is left as it was
  });
  it("marks a chosen file and closes the columns after it", () => {
    const file = chooseInColumn(x, 1, "local:///r/a/f.txt");
    expect(file.map((column) => column.uri)).toEqual(["local:///r", "local:///r/a"]);
    expect(file[1].chosen).toBe("local:///r/a/f.txt");
    expect(activeColumnFolder(file)).toBe("local:///r/a");
  });
  it("ignores a column that is not in the stack", () => {
    expect(openInColumns(root, 3, "local:///q", [])).toEqual(root);
    expect(chooseInColumn(root, -1, "local:///q")).toEqual(root);
    expect(activeColumnFolder([])).toBeNull();
  });
});

describe("search hits", () => {
  it("keep where they were found and skip hits without a location", () => {
    const hits = searchEntries([
      {
        name: "plan.xlsx",
        uri: "catalog://V/plan.xlsx",
        local_uri: "",
        is_dir: false,
        size: 9,
        modified_ms: 5,
        extension: "xlsx",
        source_label: "Library",
        volume_id: "V",
        is_online: false,
        transport: "catalog",
      },
      {
        name: "notes.md",
        uri: "local:///h/notes.md",
        local_uri: "local:///h/notes.md",
        is_dir: false,
        size: 1,
        modified_ms: 1,
        extension: "md",
        source_label: "Home",
        volume_id: "local",
        is_online: true,
        transport: "local",
      },
      { name: "broken" },
    ]);
    expect(hits.map((hit) => [hit.name, hit.path, hit.source_label, hit.transport])).toEqual([
      ["plan.xlsx", "catalog://V/plan.xlsx", "Library", "catalog"],
      ["notes.md", "local:///h/notes.md", "Home", "local"],
    ]);
    expect(searchEntries({ hits: [] })).toEqual([]);
  });
});

describe("quick place names", () => {
  const hu = (huText: string) => huText;
  it("translates the home folders and keeps the mobile and sync places", () => {
    expect(quickPlaceLabel({ id: "home", label: "Home" }, hu)).toBe("Saját mappa");
    expect(quickPlaceLabel({ id: "documents", label: "Documents" }, hu)).toBe("Dokumentumok");
    expect(quickPlaceLabel({ id: "documents", label: "Documents" }, en)).toBe("Documents");
    expect(quickPlaceLabel({ id: "desktop", label: "Desktop" }, hu)).toBe("Asztal");
    expect(quickPlaceLabel({ id: "home", label: "Belső tárhely" }, en)).toBe("Belső tárhely");
    expect(quickPlaceLabel({ id: "downloads", label: "Letöltések" }, en)).toBe("Letöltések");
    expect(quickPlaceLabel({ id: "sync", label: "Varmello Sync" }, hu)).toBe("Varmello Sync");
  });
});
