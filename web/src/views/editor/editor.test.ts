import { describe, expect, it } from "vitest";
import {
  analyse,
  blankNote,
  chooseProject,
  countMatches,
  folderOf,
  folderUriFromTyped,
  normaliseTypedPath,
  parseCsv,
  treeOrder,
  viewModeFor,
} from "./editor-rules";
import { draftKey, EditorTabs, FileReadAtSave, FileUnreadableAtSave, type EditorIo } from "./editor-tabs";

function memoryIo(files: Record<string, string>, failing = new Set<string>(), unreadable = new Set<string>()) {
  const store = new Map<string, string>();
  const io: EditorIo = {
    readText: async (uri) => {
      if (unreadable.has(uri)) throw new Error(`exceeds the 64 MB raw view limit: ${uri}`);
      if (!(uri in files)) throw new Error("not found");
      return files[uri];
    },
    exists: async (uri) => uri in files,
    writeText: async (uri, content) => {
      if (failing.has(uri)) throw new Error(`cannot write ${uri}`);
      files[uri] = content;
    },
    storage: {
      getItem: (key) => store.get(key) ?? null,
      setItem: (key, value) => void store.set(key, value),
      removeItem: (key) => void store.delete(key),
    },
  };
  return { io, store, files };
}

describe("tabs", () => {
  it("keeps a closed tab's draft and brings it back, unsaved, when the file opens again", async () => {
    const { io, store } = memoryIo({ "local:///a.md": "saved" });
    const tabs = new EditorTabs(io);
    const tab = await tabs.open("local:///a.md");
    tabs.update(tab.id, "edited");
    tabs.saveDraft(tabs.snapshot().tabs[0]);
    tabs.close(tab.id);
    expect(tabs.snapshot().tabs).toHaveLength(0);
    expect(store.get(draftKey("local:///a.md"))).toBe("edited");
    const again = await tabs.open("local:///a.md");
    expect(again.content).toBe("edited");
    expect(again.dirty).toBe(true);
  });

  it("a draft the browser storage refuses is not kept, and the file's older draft goes with it", async () => {
    const { io, store } = memoryIo({ "local:///a.md": "saved" });
    const tabs = new EditorTabs(io);
    const tab = await tabs.open("local:///a.md");
    tabs.update(tab.id, "first edit");
    tabs.saveDraft(tabs.snapshot().tabs[0]);
    io.storage.setItem = () => {
      throw new DOMException("the quota has been exceeded", "QuotaExceededError");
    };
    tabs.update(tab.id, "a text too large for the storage");
    expect(() => tabs.saveDraft(tabs.snapshot().tabs[0])).not.toThrow();
    expect(store.has(draftKey("local:///a.md"))).toBe(false);
    tabs.close(tab.id);
    expect((await tabs.open("local:///a.md")).content).toBe("saved");
  });

  it("save all marks only the written tabs saved; the failing one keeps its draft", async () => {
    const failing = new Set(["local:///b.md"]);
    const { io, store, files } = memoryIo({ "local:///a.md": "a", "local:///b.md": "b" }, failing);
    const tabs = new EditorTabs(io);
    const a = await tabs.open("local:///a.md");
    const b = await tabs.open("local:///b.md");
    tabs.update(a.id, "a2");
    tabs.update(b.id, "b2");
    for (const tab of tabs.snapshot().tabs) tabs.saveDraft(tab);
    const result = await tabs.saveAll();
    expect(result.written).toBe(1);
    expect(result.failures.map((f) => f.name)).toEqual(["b.md"]);
    expect(files["local:///a.md"]).toBe("a2");
    const [ta, tb] = tabs.snapshot().tabs;
    expect([ta.dirty, tb.dirty]).toEqual([false, true]);
    expect(store.has(draftKey("local:///a.md"))).toBe(false);
    expect(store.get(draftKey("local:///b.md"))).toBe("b2");
  });

  it("save as a copy onto an open file overwrites that tab and activates it", async () => {
    const { io } = memoryIo({ "local:///a.md": "a", "local:///b.md": "b" });
    const tabs = new EditorTabs(io);
    const a = await tabs.open("local:///a.md");
    const b = await tabs.open("local:///b.md");
    tabs.update(a.id, "from a");
    tabs.savedAs(a.id, "local:///b.md", "b.md", true);
    const state = tabs.snapshot();
    expect(state.activeId).toBe(b.id);
    expect(state.tabs.find((t) => t.id === b.id)).toMatchObject({ content: "from a", dirty: false });
    // The original stays as it was: still dirty, same address.
    expect(state.tabs.find((t) => t.id === a.id)).toMatchObject({ uri: "local:///a.md", dirty: true });
  });

  it("opens a file that cannot be read as a stub titled after it", async () => {
    const tabs = new EditorTabs(memoryIo({}).io);
    const tab = await tabs.open("local:///missing/plan.md");
    expect(tab.content).toBe("# plan.md\n\n");
    expect(tab.savedContent).toBe("");
  });

  it.each([
    { name: "an untouched stub takes the file's text and writes nothing", typed: null, tab: "on disk", dirty: false },
    { name: "typed text stays in the tab, unsaved, beside the file read", typed: "mine", tab: "mine", dirty: true },
  ])(
    "a save of a tab whose file could not be read reads it first when it is there now: $name",
    async ({ typed, tab: shown, dirty }) => {
      const { io, files } = memoryIo({});
      const tabs = new EditorTabs(io);
      const tab = await tabs.open("local:///p/plan.md");
      if (typed !== null) tabs.update(tab.id, typed);
      files["local:///p/plan.md"] = "on disk"; // the service answers again
      await expect(tabs.save(tab.id)).rejects.toBeInstanceOf(FileReadAtSave);
      expect(files["local:///p/plan.md"]).toBe("on disk");
      expect(tabs.snapshot().tabs[0]).toMatchObject({ content: shown, savedContent: "on disk", dirty });
      if (dirty) {
        await tabs.save(tab.id);
        expect(files["local:///p/plan.md"]).toBe("mine");
      }
    },
  );

  it("a file changed on disk that could not be read again is read at the next save, not written over", async () => {
    const { io, files } = memoryIo({ "local:///r/a.md": "old" });
    const tabs = new EditorTabs(io);
    const tab = await tabs.open("local:///r/a.md");
    files["local:///r/a.md"] = "restored";
    tabs.changedUnread(tab.id);
    await expect(tabs.save(tab.id)).rejects.toBeInstanceOf(FileReadAtSave);
    expect(files["local:///r/a.md"]).toBe("restored");
    expect(tabs.snapshot().tabs[0]).toMatchObject({ content: "restored", savedContent: "restored", dirty: false });
  });

  it.each([
    { name: "the untouched stub", typed: null },
    { name: "typed text", typed: "mine" },
  ])("a save never writes $name over a file that is there but cannot be read", async ({ typed }) => {
    const big = "local:///p/big.log";
    const { io, files, store } = memoryIo({ [big]: "far more than the reader takes" }, new Set(), new Set([big]));
    const tabs = new EditorTabs(io);
    const tab = await tabs.open(big);
    if (typed !== null) tabs.update(tab.id, typed);
    tabs.saveDraft(tabs.snapshot().tabs[0]);
    const refused = tabs.save(tab.id);
    await expect(refused).rejects.toBeInstanceOf(FileUnreadableAtSave);
    await expect(refused).rejects.toMatchObject({ reason: new Error(`exceeds the 64 MB raw view limit: ${big}`) });
    expect((await tabs.saveAll()).failures).toHaveLength(1);
    expect(files[big]).toBe("far more than the reader takes");
    expect(tabs.snapshot().tabs[0]).toMatchObject({ dirty: true, unread: true });
    expect(store.get(draftKey(big))).toBe(typed ?? "# big.log\n\n");
  });

  it("a save of a tab whose file is still not there makes the file from the stub", async () => {
    const { io, files } = memoryIo({});
    const tabs = new EditorTabs(io);
    const tab = await tabs.open("local:///p/new.md");
    expect((await tabs.saveAll()).written).toBe(1);
    expect(files["local:///p/new.md"]).toBe("# new.md\n\n");
    expect(tabs.snapshot().tabs[0]).toMatchObject({ id: tab.id, dirty: false });
  });

  it("names a blank note's file by milliseconds and its tab by hours and minutes", () => {
    const now = new Date(Date.UTC(2026, 0, 2, 9, 5, 30));
    const note = blankNote("local:///home/u", true, now);
    expect(note.uri).toBe(`local:///home/u/note-${now.getTime()}.md`);
    expect(note.name).toBe("note-0905.md");
    expect(blankNote("https://x", false, now).uri.startsWith("local:///jegyzet-")).toBe(true);
  });

  it("opens a blank note as its stub without reading the new file, a draft of it still winning", async () => {
    const { io, store } = memoryIo({});
    const reads: string[] = [];
    const read = io.readText;
    io.readText = (uri) => (reads.push(uri), read(uri));
    const now = new Date(Date.UTC(2026, 0, 2, 9, 5, 30));
    const tab = await new EditorTabs(io).openBlank("local:///home/u", true, now);
    expect(reads).toEqual([]);
    expect(tab).toMatchObject({ content: "# note-0905.md\n\n", savedContent: "", dirty: true });
    store.set(draftKey(tab.uri), "typed before");
    expect((await new EditorTabs(io).openBlank("local:///home/u", true, now)).content).toBe("typed before");
  });

  it("closing the active tab activates the first remaining one", async () => {
    const tabs = new EditorTabs(memoryIo({ "local:///a": "", "local:///b": "", "local:///c": "" }).io);
    const a = await tabs.open("local:///a");
    await tabs.open("local:///b");
    const c = await tabs.open("local:///c");
    tabs.close(c.id);
    expect(tabs.snapshot().activeId).toBe(a.id);
  });
});

describe("rules", () => {
  it.each([
    ["data.csv", "csv"],
    ["DATA.TSV", "csv"],
    ["main.rs", "code"],
    ["style.css", "code"],
    ["notes.md", "split"],
    ["README", "split"],
  ])("views %s in mode %s", (name, mode) => {
    expect(viewModeFor(name)).toBe(mode);
  });

  it("splits CSV outside quotes and drops the quotes", () => {
    expect(parseCsv('a,"b,c",d\n\n1,2,3', false)).toEqual([
      ["a", "b,c", "d"],
      ["1", "2", "3"],
    ]);
    expect(parseCsv("x\ty", true)).toEqual([["x", "y"]]);
    expect(parseCsv(Array.from({ length: 400 }, (_, i) => String(i)).join("\n"), false)).toHaveLength(300);
  });

  it("counts matches case-insensitively without trimming the query", () => {
    expect(countMatches("Foo foo FOO", "foo")).toBe(3);
    expect(countMatches("a b", " b")).toBe(1);
    expect(countMatches("abc", "")).toBe(0);
  });

  it("analyses words, headings and tasks", () => {
    const result = analyse("# Plan\n## Next\n- [ ] write\n- [X] read\n####  deep\n");
    expect(result.headings).toEqual(["Plan", "Next"]);
    expect([result.openTasks, result.doneTasks]).toEqual([1, 1]);
    expect(result.words).toBe(13);
  });

  it.each([
    ["", "local:///"],
    ["C:\\Users\\me", "local:///C:/Users/me"],
    ["/srv/data", "local:///srv/data"],
    ["smb://host/share", "smb://host/share"],
  ])("normalises the typed path %s", (typed, uri) => {
    expect(normaliseTypedPath(typed)).toBe(uri);
  });

  it("makes project folders and parents from typed paths", () => {
    expect(folderUriFromTyped("srv/x")).toBe("local:///srv/x");
    expect(folderOf("local:///srv/x/a.md")).toBe("local:///srv/x");
    expect(folderOf("local:///a.md")).toBe("local:///");
  });

  it("orders folders first and filters files only", () => {
    const entries = [
      { name: "b.md", uri: "1", is_dir: false },
      { name: "zeta", uri: "2", is_dir: true },
      { name: "a.txt", uri: "3", is_dir: false },
    ];
    expect(treeOrder(entries, "", "en").map((e) => e.name)).toEqual(["zeta", "a.txt", "b.md"]);
    expect(treeOrder(entries, "MD", "en").map((e) => e.name)).toEqual(["zeta", "b.md"]);
  });

  it("chooses the first project when nothing valid is stored", () => {
    expect(chooseProject("", ["p1", "p2"])).toBe("p1");
    expect(chooseProject("gone", [])).toBe("__single__");
    expect(chooseProject("__single__", ["p1"])).toBe("__single__");
    expect(chooseProject("p2", ["p1", "p2"])).toBe("p2");
  });
});
