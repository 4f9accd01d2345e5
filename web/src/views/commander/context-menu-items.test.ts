import { beforeEach, describe, expect, it, vi } from "vitest";
import { english as tr, english as trf } from "../../i18n/fixed-language.test-support";
import type { ModuleHandOver } from "../../shell/views";
import { menuItems, type MenuContext } from "./context-menu-items";
import { initialPane } from "./pane-state";
import { fileEntry } from "./file-entry.test-support";

const entry = (name: string, isDir = false) => fileEntry(name, { isDir });

function context(openModule?: (id: string, handOver?: ModuleHandOver) => void): MenuContext {
  const none = () => undefined;
  return {
    panes: { left: initialPane("home", "local:///home/u"), right: initialPane("tmp", "local:///tmp") },
    hotlist: [],
    clipboard: null,
    syncDir: null,
    verifyDefault: true,
    conflictDefault: "rename",
    tr,
    trf,
    setActiveSide: none,
    runKey: none,
    setDialog: none,
    setClipboard: none,
    paste: async () => undefined,
    navigate: none,
    load: async () => undefined,
    viewEntry: none,
    multiRename: none,
    openCopy: none,
    copyText: async () => undefined,
    toggleStar: none,
    showToast: none,
    openModule,
  };
}

const sendIds = (items: { id: string }[]) => items.map((item) => item.id).filter((id) => id.startsWith("send-"));

describe("the commander's send-to items", () => {
  beforeEach(() => sessionStorage.clear());

  it.each([
    ["contract.PDF", false, ["send-project", "send-anonymise", "send-esign", "send-share"]],
    ["notes.txt", false, ["send-project", "send-anonymise", "send-share"]],
    ["Reports", true, ["send-project", "send-anonymise"]],
  ])("%s offers the modules that take it", (name, isDir, expected) => {
    expect(sendIds(menuItems(context(vi.fn()), "left", entry(name, isDir)))).toEqual(expected);
  });

  it("are left out where no module can be opened", () => {
    expect(sendIds(menuItems(context(), "left", entry("contract.pdf")))).toEqual([]);
  });

  it("hand each module what it takes", () => {
    const openModule = vi.fn();
    const items = menuItems(context(openModule), "left", entry("contract.pdf"));
    const run = (id: string) => items.find((item) => item.id === id)!.run();

    run("send-anonymise");
    expect(openModule).toHaveBeenLastCalledWith("palquinder", { uri: "/home/u/contract.pdf" });
    run("send-esign");
    expect(openModule).toHaveBeenLastCalledWith("tessorin", {
      uri: "local:///home/u/contract.pdf",
      name: "contract.pdf",
    });
    run("send-project");
    expect(openModule).toHaveBeenLastCalledWith("haldervinor");
    expect(JSON.parse(sessionStorage.getItem("haldervinor-pending-attachment")!)).toMatchObject({
      name: "contract.pdf",
      uri: "local:///home/u/contract.pdf",
      isDir: false,
    });
    run("send-share");
    expect(openModule).toHaveBeenLastCalledWith("hub", { tab: "gwendorel" });
    expect(sessionStorage.getItem("hub-pending-share-uri")).toBe("local:///home/u/contract.pdf");
  });
});

describe("the commander's clipboard items", () => {
  it.each([
    ["copy", "Copied {0} item(s)"],
    ["cut", "Cut {0} item(s)"],
  ] as const)("%s puts the entry on the clipboard and says so", (id, said) => {
    const setClipboard = vi.fn();
    const showToast = vi.fn();
    const items = menuItems({ ...context(), setClipboard, showToast }, "left", entry("notes.txt"));
    items.find((item) => item.id === id)!.run();
    expect(setClipboard).toHaveBeenCalledWith({ mode: id, uris: ["local:///home/u/notes.txt"] });
    expect(showToast).toHaveBeenCalledWith(said);
  });
});

describe("the commander's menu items", () => {
  const ids = (items: { id: string }[]) => items.map((item) => item.id);
  const selectedPanes = (uris: string[]) => {
    const base = context();
    const left = { ...base.panes.left, selected: new Set(uris) };
    return { ...base, panes: { ...base.panes, left } };
  };

  it("the empty pane area offers creating, and pasting only while the clipboard holds something", () => {
    expect(ids(menuItems(context(), "left", null))).toEqual(["new-md", "new-file", "mkdir"]);
    const cut = menuItems({ ...context(), clipboard: { mode: "cut", uris: ["local:///x"] } }, "left", null);
    expect(cut.map((item) => [item.id, item.label]).slice(-1)).toEqual([["paste", "Move Here (Clipboard)"]]);
  });

  it("a member of an archive is only opened, copied, sent and inspected", () => {
    const member = { ...entry("a.txt"), uri: "archive:///home/u/x.zip!/a.txt" };
    const offered = ids(menuItems(context(), "left", member));
    for (const id of ["edit", "rename", "multi-rename", "cut", "move-other", "pack", "delete"])
      expect(offered).not.toContain(id);
    expect(offered).toEqual(expect.arrayContaining(["open", "copy", "copy-other", "info", "compare"]));
  });

  it("items acting on several targets name their number", () => {
    const items = menuItems(selectedPanes(["local:///home/u/a", "local:///home/u/b"]), "left", entry("a"));
    const label = (id: string) => items.find((item) => item.id === id)!.label;
    expect(label("copy")).toBe("Copy (2) (Ctrl+C)");
    expect(label("delete")).toBe("Delete (2) (F8)");
    expect(label("open")).toBe("Open");
  });

  it("send to smart copy switches to the module with the targets and the other pane's folder", () => {
    const openSmartCopy = vi.fn();
    const openCopy = vi.fn();
    const selected = ["local:///home/u/a", "local:///home/u/b"];
    const run = (extra: Partial<MenuContext>) =>
      menuItems({ ...selectedPanes(selected), openCopy, ...extra }, "left", entry("a"))
        .find((item) => item.id === "smart-copy")!
        .run();
    run({ openSmartCopy });
    expect(openSmartCopy).toHaveBeenCalledWith({ tab: "copy", sources: selected, destDir: "local:///tmp" });
    expect(openCopy).not.toHaveBeenCalled();
    // a window without the module switch plans it in the copy dialog
    run({});
    expect(openCopy).toHaveBeenCalledWith("copy", selected, "local:///tmp");
  });
});
