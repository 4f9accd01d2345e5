import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { renderInLanguage } from "../../i18n/in-language.test-support";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { typeInto } from "../../helpers/user-input.test-support";
import type { ModuleViewProps } from "../../shell/views";

// The service as the editor sees it: the files it reads and every folder listing asked for.
const files: Record<string, string> = {};
const listed: Array<[string, boolean]> = [];
let projectReads = 0;
// The projects the service lists.
let projectList: unknown[] = [];
// The safety scan of a file; a test may keep one waiting.
let scanFor: (uri: string) => Promise<unknown> = async () => ({
  status: "clean",
  copy_count: 1,
  blake3: "b3",
  checks: [],
});
let createProject: (name: string) => Promise<unknown> = async (name) => ({ id: "p1", name, folders: [] });
// The folder attached to a project; a test may have the service refuse it.
let addProjectFolder: (id: string, body: unknown) => Promise<unknown> = async (_id, body) => ({
  id: "f1",
  ...(body as object),
});
// A listing a test keeps waiting (null: answered at once).
let holdListing: (uri: string, hidden: boolean) => Promise<unknown> | null = () => null;
let profile: Record<string, unknown> = { sections: {} };
const folders: Record<string, Array<{ name: string; uri: string; is_dir: boolean }>> = {};
const writes: string[] = [];
// The writes the service refuses, with the text it answers them with.
const writeRefusals: Record<string, string> = {};
const profileWrites: Array<Record<string, unknown>> = [];

vi.mock("../../shell/connection", async (original) => ({
  ...(await original<typeof import("../../shell/connection")>()),
  fetchText: async (path: string) => {
    const uri = decodeURIComponent(path.replace(/^.*uri=/, ""));
    if (!(uri in files)) throw new Error("not found");
    return files[uri];
  },
}));
vi.mock("../../shell/api", () => ({
  hasRoute: () => true,
  api: {
    profileGet: async () => profile,
    profilePut: async (options: { body: Record<string, unknown> }) => {
      profileWrites.push(options.body);
      profile = options.body;
      return options.body;
    },
    projectsList: async () => {
      projectReads += 1;
      return projectList;
    },
    // a test may keep the creation of a project waiting
    projectsCreate: (options: { body: { name: string } }) => createProject(options.body.name),
    projectsAddFolder: (id: string, options: { body: unknown }) => addProjectFolder(id, options.body),
    securityScan: (options: { query: { uri: string } }) => scanFor(options.query.uri),
    vfsList: async (options: { query: { uri: string; show_hidden: boolean } }) => {
      listed.push([options.query.uri, options.query.show_hidden]);
      const held = holdListing(options.query.uri, options.query.show_hidden);
      if (held) return held;
      return { entries: folders[options.query.uri] ?? [], parent_uri: null };
    },
    // a written file appears in the listing of its folder
    vfsWrite: async (options: { body: { uri: string } }) => {
      const uri = options.body.uri;
      if (uri in writeRefusals) throw new Error(writeRefusals[uri]);
      writes.push(uri);
      const folder = uri.slice(0, uri.lastIndexOf("/"));
      const listing = folders[folder] ?? [];
      if (!listing.some((entry) => entry.uri === uri))
        folders[folder] = [...listing, { name: uri.slice(folder.length + 1), uri, is_dir: false }];
      return {};
    },
  },
}));

const { default: LintorveView } = await import("./LintorveView");
const { ToastHost, useToast } = await import("../../shell/Toast");
const { editorTabs } = await import("./editor-store");
const { flushProfilePatches, resetProfileDocumentForTest } = await import("../../shell/profile-document");

beforeEach(() => {
  localStorage.clear();
  for (const uri of Object.keys(writeRefusals)) delete writeRefusals[uri];
  resetProfileDocumentForTest();
  profile = { sections: {} };
  profileWrites.length = 0;
  createProject = async (name) => ({ id: "p1", name, folders: [] });
  addProjectFolder = async (_id, body) => ({ id: "f1", ...(body as object) });
  listed.length = 0;
  holdListing = () => null;
  projectReads = 0;
  projectList = [];
  for (const tab of editorTabs.snapshot().tabs) editorTabs.close(tab.id);
  Object.assign(files, { "local:///w/a.md": "# A\n", "local:///w/b.md": "# B\n" });
  folders["local:///w"] = [
    { name: "sub", uri: "local:///w/sub", is_dir: true },
    { name: "a.md", uri: "local:///w/a.md", is_dir: false },
  ];
  folders["local:///w/sub"] = [{ name: "c.md", uri: "local:///w/sub/c.md", is_dir: false }];
  localStorage.setItem("lintorve-workspace-uri", "local:///w");
  Object.defineProperty(window, "innerWidth", { value: 1200, configurable: true });
});
afterEach(() => vi.restoreAllMocks());
const dom = mountedRoot();

async function mount(showToast: (text: string) => void = () => {}) {
  const props: ModuleViewProps = {
    moduleId: "lintorve",
    onHome: () => {},
    showToast,
    phone: false,
    popout: false,
  };
  await renderInLanguage(dom, "en", <LintorveView {...props} />);
  await vi.waitFor(() => expect(listed.length).toBeGreaterThan(0));
}
const byTest = (id: string) => dom.container.querySelector<HTMLElement>(`[data-testid="${id}"]`);
const allByTest = (id: string) => [...dom.container.querySelectorAll<HTMLElement>(`[data-testid="${id}"]`)];
async function click(element: HTMLElement) {
  await act(async () => element.click());
}

describe("the editor's open editors", () => {
  it("lists the open tabs, offers save all for one unsaved tab, and asks before closing it", async () => {
    await mount();
    await act(async () => {
      await editorTabs.open("local:///w/a.md", "a.md");
      const b = await editorTabs.open("local:///w/b.md", "b.md");
      editorTabs.update(b.id, "# B changed\n");
    });
    expect(allByTest("ed-open-editor").map((row) => row.textContent)).toEqual(["a.md", "● b.md"]);
    expect(byTest("ed-open-save-all")).not.toBeNull();
    // the tab strip offers save all only with more than one unsaved tab
    expect(byTest("ed-save-all")).toBeNull();

    const confirm = vi.spyOn(window, "confirm").mockReturnValue(false);
    const closeB = () => allByTest("ed-open-editor")[1].querySelector<HTMLElement>("[data-testid=ed-open-close]")!;
    await click(closeB());
    expect(confirm).toHaveBeenCalledWith('Unsaved changes in "b.md". Close without saving?');
    expect(allByTest("ed-open-editor")).toHaveLength(2);
    confirm.mockReturnValue(true);
    await click(closeB());
    expect(allByTest("ed-open-editor").map((row) => row.textContent)).toEqual(["a.md"]);
    expect(localStorage.getItem("lintorve-draft:local:///w/b.md")).toBe("# B changed\n");
    expect(byTest("ed-open-save-all")).toBeNull();
  });
  it("keeps no draft of a closed tab while drafts are switched off", async () => {
    profile = { sections: { editor_prefs: { autosave: false } } };
    await mount();
    await act(async () => {
      const a = await editorTabs.open("local:///w/a.md", "a.md");
      editorTabs.update(a.id, "# A changed\n");
    });
    vi.spyOn(window, "confirm").mockReturnValue(true);
    await click(allByTest("ed-open-editor")[0].querySelector<HTMLElement>("[data-testid=ed-open-close]")!);
    expect(allByTest("ed-open-editor")).toHaveLength(0);
    expect(localStorage.getItem("lintorve-draft:local:///w/a.md")).toBeNull();
  });
});

describe("the editor's save all", () => {
  // The frame's notices show one at a time, each replacing the one before.
  function WithFrameNotices() {
    const showToast = useToast();
    return <LintorveView moduleId="lintorve" onHome={() => {}} showToast={showToast} phone={false} popout={false} />;
  }
  const notice = () => byTest("toast")?.textContent;
  async function saveAllOfTwoChangedTabs() {
    await renderInLanguage(
      dom,
      "en",
      <ToastHost>
        <WithFrameNotices />
      </ToastHost>,
    );
    await vi.waitFor(() => expect(listed.length).toBeGreaterThan(0));
    await act(async () => {
      const a = await editorTabs.open("local:///w/a.md", "a.md");
      const b = await editorTabs.open("local:///w/b.md", "b.md");
      editorTabs.update(a.id, "# A changed\n");
      editorTabs.update(b.id, "# B changed\n");
    });
    await click(byTest("ed-save-all")!);
  }
  const dirtyTabs = () => editorTabs.snapshot().tabs.map((tab) => [tab.name, tab.dirty]);

  it("tells the file it could not write beside the count of those it wrote, and leaves that one unsaved", async () => {
    writeRefusals["local:///w/b.md"] = "Permission denied (os error 13)";
    await saveAllOfTwoChangedTabs();
    await vi.waitFor(() => expect(notice()).toContain("Saved 1 documents."));
    expect(notice()).toBe("Saved 1 documents. · b.md: Permission denied (os error 13)");
    expect(writes).toEqual(["local:///w/a.md"]);
    expect(dirtyTabs()).toEqual([
      ["a.md", false],
      ["b.md", true],
    ]);
  });

  it("names every file it could not write when none was written", async () => {
    writeRefusals["local:///w/a.md"] = "disk full";
    writeRefusals["local:///w/b.md"] = "read-only file system";
    await saveAllOfTwoChangedTabs();
    await vi.waitFor(() => expect(notice()).toContain("b.md: read-only file system"));
    expect(notice()).toBe("a.md: disk full · b.md: read-only file system");
    expect(dirtyTabs()).toEqual([
      ["a.md", true],
      ["b.md", true],
    ]);
  });

  it("says only the count when every file was written", async () => {
    await saveAllOfTwoChangedTabs();
    await vi.waitFor(() => expect(notice()).toBe("Saved 2 documents."));
  });
});

describe("the editor's drafts", () => {
  // A change is kept as a draft 600 ms after the last keystroke; one still waiting when the user
  // leaves the tab is written at once, so a reload right after finds it.
  it.each([
    ["another tab becomes active", (other: string) => act(() => editorTabs.select(other))],
    ["the view is left for another module", () => act(() => dom.root.render(<div />))],
    ["the page is left (a reload)", () => act(() => void window.dispatchEvent(new Event("pagehide")))],
  ])("writes the waiting draft at once when %s", async (_case, leave) => {
    await mount();
    let other = "";
    await act(async () => {
      other = (await editorTabs.open("local:///w/b.md", "b.md")).id;
      const a = await editorTabs.open("local:///w/a.md", "a.md");
      editorTabs.update(a.id, "# A typed\n");
    });
    expect(localStorage.getItem("lintorve-draft:local:///w/a.md")).toBeNull();
    await leave(other);
    expect(localStorage.getItem("lintorve-draft:local:///w/a.md")).toBe("# A typed\n");
    expect(localStorage.getItem("lintorve-draft:local:///w/b.md")).toBeNull();
  });
  it("writes no draft of a tab saved before it was left", async () => {
    await mount();
    await act(async () => {
      const a = await editorTabs.open("local:///w/a.md", "a.md");
      editorTabs.update(a.id, "# A typed\n");
      await editorTabs.save(a.id);
    });
    await act(() => void window.dispatchEvent(new Event("pagehide")));
    expect(localStorage.getItem("lintorve-draft:local:///w/a.md")).toBeNull();
  });
});

describe("the editor's keys", () => {
  // Ctrl+S and Ctrl+Shift+S belong to the editor; while a dialog lies over it (Save As, the
  // palette, the control deck) they act on nothing behind it.
  it.each([
    ["saves the active tab", false, "s", false, ["local:///w/a.md"], false],
    ["opens Save As", false, "S", true, [], true],
    ["saves nothing while a dialog is open", true, "s", false, [], false],
    ["opens no Save As while a dialog is open", true, "S", true, [], false],
  ])("Ctrl+S %s", async (_case, dialog, key, shift, written, saveAs) => {
    await mount();
    await act(async () => {
      const a = await editorTabs.open("local:///w/a.md", "a.md");
      editorTabs.update(a.id, "# A typed\n");
    });
    writes.length = 0;
    const over = document.createElement("div");
    over.setAttribute("role", "dialog");
    if (dialog) document.body.appendChild(over);
    const press = new KeyboardEvent("keydown", {
      key,
      ctrlKey: true,
      shiftKey: shift,
      bubbles: true,
      cancelable: true,
    });
    await act(async () => void byTest("ed-text")!.dispatchEvent(press));
    over.remove();
    expect(writes).toEqual(written);
    expect(press.defaultPrevented).toBe(true);
    expect(dom.container.querySelector("[data-testid=ed-saveas-name]") !== null).toBe(saveAs);
  });
});

describe("the editor's safety drawer", () => {
  it("tells a scan that failed (the file gone) in a toast and in the drawer, which stops saying it scans", async () => {
    scanFor = async () => {
      throw new Error("lstat /w/a.md: No such file or directory (os error 2)");
    };
    const toasts: string[] = [];
    try {
      await mount((text) => toasts.push(text));
      await act(async () => void (await editorTabs.open("local:///w/a.md", "a.md")));
      await click(byTest("ed-drawer-security")!);
      await vi.waitFor(() => expect(toasts).toEqual(["lstat /w/a.md: No such file or directory (os error 2)"]));
      expect(byTest("ed-security")?.textContent).toBe("lstat /w/a.md: No such file or directory (os error 2)");
    } finally {
      scanFor = async () => ({ status: "clean", copy_count: 1, blake3: "b3", checks: [] });
    }
  });
  it("shows the scan of the tab now active, and says it is scanning until that one answers", async () => {
    const waiting = new Promise<never>(() => {});
    scanFor = async (uri) =>
      uri.endsWith("/a.md") ? waiting : { status: "warning", copy_count: 2, blake3: "b3b", checks: [] };
    try {
      await mount();
      let a = "";
      await act(async () => {
        a = (await editorTabs.open("local:///w/a.md", "a.md")).id;
        await editorTabs.open("local:///w/b.md", "b.md");
      });
      await click(byTest("ed-drawer-security")!);
      await vi.waitFor(() => expect(byTest("ed-security")?.textContent).toContain("WARNING"));
      await act(async () => editorTabs.select(a));
      expect(byTest("ed-security")).toBeNull();
      expect(dom.container.querySelector(".ed-drawer")?.textContent).toBe("Scanning...");
    } finally {
      scanFor = async () => ({ status: "clean", copy_count: 1, blake3: "b3", checks: [] });
    }
  });
  it("opens the file itself in the commander, which lists its folder with the file under the cursor", async () => {
    const onOpenUriInVarmello = vi.fn();
    await renderInLanguage(
      dom,
      "en",
      <LintorveView
        moduleId="lintorve"
        onHome={() => {}}
        showToast={() => {}}
        phone={false}
        popout={false}
        onOpenUriInVarmello={onOpenUriInVarmello}
      />,
    );
    await act(async () => void (await editorTabs.open("local:///w/a.md", "a.md")));
    await click(byTest("ed-drawer-security")!);
    await vi.waitFor(() => expect(byTest("ed-security")).not.toBeNull());
    const open = [...byTest("ed-security")!.querySelectorAll("button")].find(
      (button) => button.textContent === "Open in the file commander",
    )!;
    await click(open);
    expect(onOpenUriInVarmello).toHaveBeenCalledWith("local:///w/a.md");
  });
});

describe("the editor's settings", () => {
  it("writes a changed setting into the service's current document, keeping what the service added since", async () => {
    profile = { sections: { editor_prefs: { csv_colorize: true } } };
    await mount();
    await act(async () => void (await editorTabs.open("local:///w/a.md", "a.md")));
    await click(byTest("ed-drawer-settings")!);
    await vi.waitFor(() => expect(byTest("ed-settings")).not.toBeNull());
    // meanwhile the service keeps a smart-copy preset in the document
    profile = { sections: { ...(profile.sections as object), brindlet_presets: [{ id: "cp-1", name: "Keep me" }] } };
    const colouring = [...byTest("ed-settings")!.querySelectorAll("label")].find((label) =>
      label.textContent?.includes("CSV colouring"),
    )!;
    await click(colouring.querySelector("input")!);
    await act(async () => await flushProfilePatches());
    expect(profileWrites).toHaveLength(1);
    const sections = profileWrites[0].sections as Record<string, Record<string, unknown>>;
    expect(sections.brindlet_presets).toEqual([{ id: "cp-1", name: "Keep me" }]);
    expect(sections.editor_prefs.csv_colorize).toBe(false);
  });
});

describe("the editor's file tree", () => {
  it("lists the opened folders again when hidden files are switched on", async () => {
    await mount();
    await vi.waitFor(() => expect(allByTest("ed-tree-entry")).toHaveLength(2));
    await click(allByTest("ed-tree-entry").find((entry) => entry.dataset.name === "sub")!);
    await vi.waitFor(() => expect(listed).toContainEqual(["local:///w/sub", false]));
    await click(byTest("ed-tree-hidden")!);
    await vi.waitFor(() => expect(listed).toContainEqual(["local:///w/sub", true]));
    expect(listed).toContainEqual(["local:///w", true]);
  });

  it("keeps the listing asked with hidden files on when the one asked before answers after it", async () => {
    let release: (listing: unknown) => void = () => {};
    holdListing = (uri, hidden) =>
      uri === "local:///w" && !hidden ? new Promise((resolve) => (release = resolve)) : null;
    folders["local:///w"] = [...folders["local:///w"], { name: ".secret", uri: "local:///w/.secret", is_dir: false }];
    await mount();
    await click(byTest("ed-tree-hidden")!);
    await vi.waitFor(() => expect(allByTest("ed-tree-entry")).toHaveLength(3));
    await act(async () => {
      release({ entries: [{ name: "a.md", uri: "local:///w/a.md", is_dir: false }] });
      // every step of the answer's way to the tree (no timer is involved)
      for (let step = 0; step < 10; step++) await Promise.resolve();
    });
    expect(allByTest("ed-tree-entry").map((entry) => entry.dataset.name)).toContain(".secret");
  });

  it("keeps its projects and opened folders while the explorer is folded away", async () => {
    await mount();
    await vi.waitFor(() => expect(allByTest("ed-tree-entry")).toHaveLength(2));
    await click(allByTest("ed-tree-entry").find((entry) => entry.dataset.name === "sub")!);
    await vi.waitFor(() => expect(allByTest("ed-tree-entry")).toHaveLength(3));
    await click(byTest("ed-explorer-toggle")!);
    expect((byTest("ed-explorer") as HTMLElement).hidden).toBe(true);
    await click(byTest("ed-explorer-toggle")!);
    expect((byTest("ed-explorer") as HTMLElement).hidden).toBe(false);
    expect(allByTest("ed-tree-entry").map((entry) => entry.dataset.name)).toEqual(["sub", "c.md", "a.md"]);
    expect(projectReads).toBe(1);
  });

  it("shows a new note in its folder once it is saved", async () => {
    await mount();
    await vi.waitFor(() => expect(allByTest("ed-tree-entry")).toHaveLength(2));
    await act(async () => void (await editorTabs.openBlank("local:///w", true)));
    const note = editorTabs.snapshot().tabs[0];
    expect(allByTest("ed-tree-entry").map((entry) => entry.dataset.name)).not.toContain(note.name);
    await click(byTest("ed-save")!);
    const written = note.uri.slice("local:///w/".length);
    await vi.waitFor(() => expect(allByTest("ed-tree-entry").map((entry) => entry.dataset.name)).toContain(written));
  });

  it.each([
    ["../above.md", "File name cannot contain / or \\ characters."],
    ["made/on/the/way.md", "File name cannot contain / or \\ characters."],
    ["..", "Please enter a valid file name."],
  ])("refuses the new file name %j with a notice and writes nothing", async (typed, message) => {
    writes.length = 0;
    const showToast = vi.fn();
    vi.spyOn(window, "prompt").mockReturnValue(typed);
    await mount(showToast);
    await vi.waitFor(() => expect(byTest("ed-new-file")).not.toBeNull());
    await click(byTest("ed-new-file")!);
    await vi.waitFor(() => expect(showToast).toHaveBeenCalledWith(message));
    expect(writes).toEqual([]);
  });

  it.each([
    [false, []],
    [true, ["local:///w/a.md"]],
  ])("writes a new file over one of the same name only when asked (answer %s)", async (answer, written) => {
    writes.length = 0;
    vi.spyOn(window, "prompt").mockReturnValue("a.md");
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(answer);
    await mount();
    await vi.waitFor(() => expect(byTest("ed-new-file")).not.toBeNull());
    await click(byTest("ed-new-file")!);
    await vi.waitFor(() => expect(confirm).toHaveBeenCalledOnce());
    await vi.waitFor(() => expect(writes).toEqual(written));
  });

  // A drive formatted FAT or exFAT, or a cloud drive, takes "A.md" and "a.md" for one name: the
  // new empty file would take the place of the one there.
  it.each(["A.md", "a.MD"])("asks before a new file %j whose name differs only in letter case", async (typed) => {
    writes.length = 0;
    vi.spyOn(window, "prompt").mockReturnValue(typed);
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(false);
    await mount();
    await vi.waitFor(() => expect(byTest("ed-new-file")).not.toBeNull());
    await click(byTest("ed-new-file")!);
    await vi.waitFor(() => expect(confirm).toHaveBeenCalledOnce());
    expect(writes).toEqual([]);
  });

  it("attaches the typed folder on Enter in the path field", async () => {
    projectList = [{ id: "p1", name: "Docs", folders: [] }];
    const attached: unknown[] = [];
    addProjectFolder = async (id, body) => {
      attached.push([id, body]);
      return { id: "f1", ...(body as object) };
    };
    await mount();
    await vi.waitFor(() => expect(byTest("ed-attach-path")).not.toBeNull());
    const path = byTest("ed-attach-path") as HTMLInputElement;
    typeInto(path, "/w/sub");
    await act(async () => {
      path.closest("form")!.dispatchEvent(new Event("submit", { bubbles: true, cancelable: true }));
    });
    expect(attached).toEqual([["p1", { uri: "local:///w/sub", label: "sub", kind: "local" }]]);
  });

  it("creates one project when its button is pressed again while the first creation runs", async () => {
    const asked: string[] = [];
    let release: (project: unknown) => void = () => {};
    createProject = (name) => {
      asked.push(name);
      return new Promise((resolve) => {
        release = resolve;
      });
    };
    await mount();
    const input = dom.container.querySelector<HTMLInputElement>('input[placeholder="New project"]')!;
    typeInto(input, "Alpha");
    const button = () => input.parentElement!.querySelector<HTMLButtonElement>("button")!;
    await act(async () => {
      button().click();
      button().click();
    });
    expect(button().disabled).toBe(true);
    await click(button());
    expect(asked).toEqual(["Alpha"]);
    await act(async () => release({ id: "p1", name: "Alpha", folders: [] }));
    await vi.waitFor(() => expect(input.value).toBe(""));
  });

  it("a project made whose first folder the service refuses is not made again by a second press", async () => {
    const { keepPanes } = await import("../commander/kept-panes");
    // The commander left its active pane on a local folder: a new project takes it as its folder.
    const pane = { tabs: [{ id: "t1", uri: "local:///w" }], activeTabId: "t1" };
    keepPanes({ panes: { left: pane, right: pane }, activeSide: "left" } as never);
    try {
      const asked: string[] = [];
      createProject = async (name) => {
        asked.push(name);
        return { id: "p1", name, folders: [] };
      };
      addProjectFolder = async () => {
        throw new Error("folder refused");
      };
      const toasts: string[] = [];
      await mount((text) => toasts.push(text));
      const input = dom.container.querySelector<HTMLInputElement>('input[placeholder="New project"]')!;
      typeInto(input, "Alpha");
      const button = () => input.parentElement!.querySelector<HTMLButtonElement>("button")!;
      await click(button());
      await vi.waitFor(() => expect(toasts).toContain("folder refused"));
      expect(input.value).toBe("");
      await click(button());
      expect(asked).toEqual(["Alpha"]);
    } finally {
      keepPanes(null as never);
    }
  });
});
