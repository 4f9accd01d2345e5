import { beforeEach, describe, expect, it, vi } from "vitest";
import { english as tr, english as trf } from "../../i18n/fixed-language.test-support";
import type { ModuleHandOver } from "../../shell/views";
import { menuItems, type MenuContext } from "./context-menu-items";
import type { FileEntry } from "./pane-rules";
import { initialPane } from "./pane-state";

function entry(name: string, isDir = false): FileEntry {
  return {
    uri: `local:///home/u/${name}`,
    name,
    path: `/home/u/${name}`,
    extension: name.includes(".") ? name.split(".").pop()! : "",
    is_dir: isDir,
    is_archive: false,
    size: 10,
    modified_ms: 0,
  };
}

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
