import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { pressKey, typeInto } from "../../helpers/user-input.test-support";
import { renderInLanguage } from "../../i18n/in-language.test-support";
import type { PickerOptions } from "./picker-options";
import { fileEntry } from "../commander/file-entry.test-support";

// Folders the service lists, by location; anything else fails like a missing folder.
const folders = new Map<string, unknown[]>();
let quickPlaces: unknown = {};
// The deep search's answer; a test may keep it waiting.
let searchAnswer: (query: unknown) => Promise<unknown> | unknown = () => [];
const calls = { list: [] as string[], search: [] as unknown[], estimate: [] as unknown[] };
vi.mock("../../shell/api", () => ({
  api: {
    vfsList: async ({ query }: { query: { uri: string } }) => {
      calls.list.push(query.uri);
      const entries = folders.get(query.uri);
      if (!entries) throw new Error(`cannot open ${query.uri}`);
      return { uri: query.uri, entries };
    },
    browseQuickPlaces: async () => quickPlaces,
    vfsMkdir: async ({ body }: { body: { parent_uri: string; name: string } }) => {
      if (body.name === "taken") throw new Error("already exists");
      const uri = `${body.parent_uri}/${body.name}`;
      folders.set(uri, []);
      return { uri };
    },
    browseSearch: async ({ query }: { query: unknown }) => {
      calls.search.push(query);
      return searchAnswer(query);
    },
    browseEstimate: async ({ body }: { body: unknown }) => {
      calls.estimate.push(body);
      return { file_count: 1, folder_count: 0, total_bytes: 10, truncated: false, estimated_mbps: 24, eta_seconds: 1 };
    },
  },
  hasRoute: () => true,
}));
vi.mock("../../shell/addresses", () => ({ rawFileUrl: async () => "blob:preview" }));

const { default: FilePicker } = await import("./FilePicker");

const dom = mountedRoot({ clearStorage: true, language: "en" });
const byTest = <T extends HTMLElement = HTMLElement>(id: string) =>
  dom.container.querySelector<T>(`[data-testid="${id}"]`);
const entryNamed = (name: string) =>
  dom.container.querySelector<HTMLElement>(`[data-testid=fp-entry][data-name="${name}"]`)!;
const settled = (check: () => void) => vi.waitFor(check);

const file = (name: string, size = 10, isDir = false) => fileEntry(name, { size, isDir });

async function open(options: Partial<PickerOptions>) {
  const props = { onClose: vi.fn(), onSelect: vi.fn(), ...options, onSelectMultiple: vi.fn() };
  await renderInLanguage(dom, "en", <FilePicker {...props} />);
  return props;
}

beforeEach(() => {
  folders.clear();
  calls.list = [];
  calls.search = [];
  calls.estimate = [];
  searchAnswer = () => [];
  quickPlaces = {
    volumes: [{ id: "root", label: "Root", uri: "local:///" }],
    quick_folders: [{ id: "home", label: "Home", uri: "local:///home/u" }],
  };
  folders.set("local:///", []);
  folders.set("local:///home/u", [file("docs", 0, true), file("a.txt"), file("b.pdf")]);
  folders.set("local:///home/u/Saved", []);
});

describe("where the picker opens", () => {
  it("on this Linux host a drive-letter start under a Varmello folder opens the default save folder", async () => {
    localStorage.setItem("quendrial-default-save-dir", "/home/u/Saved");
    await open({ initialUri: "local:///C:/Users/a/Varmello/Inbox" });
    await settled(() => expect(byTest("file-picker")!.dataset.folder).toBe("local:///home/u/Saved"));
    expect(calls.list).not.toContain("local:///C:/Users/a/Varmello/Inbox");
  });

  it("a foreign start elsewhere opens the first quick folder, not the default save folder", async () => {
    localStorage.setItem("quendrial-default-save-dir", "/home/u/Saved");
    await open({ initialUri: "local:///C:/Data" });
    await settled(() => expect(byTest("file-picker")!.dataset.folder).toBe("local:///home/u"));
  });
});

describe("where the save mode opens", () => {
  it("the service's default save folder, or where it would open without one while that folder is not there yet", async () => {
    quickPlaces = { ...(quickPlaces as object), default_save_uri: "local:///home/u/Saved" };
    await open({ mode: "save" });
    await settled(() => expect(byTest("file-picker")!.dataset.folder).toBe("local:///home/u/Saved"));

    dom.root.render(<></>);
    folders.delete("local:///home/u/Saved");
    calls.list = [];
    await open({ mode: "save" });
    await settled(() => expect(byTest("file-picker")!.dataset.folder).toBe("local:///home/u"));
    expect(calls.list).toContain("local:///home/u/Saved");
    expect(dom.container.textContent).not.toContain("cannot open");
  });
});

describe("choosing", () => {
  it("a single-mode picker toggles the same file off on a second click", async () => {
    await open({ initialUri: "local:///home/u", mode: "file" });
    await settled(() => expect(entryNamed("a.txt")).toBeTruthy());
    const confirm = byTest<HTMLButtonElement>("fp-confirm")!;
    expect(confirm.disabled).toBe(true);
    act(() => entryNamed("a.txt").click());
    expect(confirm.textContent).toBe("Attach / Select (1)");
    act(() => entryNamed("a.txt").click());
    expect(confirm.disabled).toBe(true);
  });

  it.each([
    ["uri", "local:///home/u/a.txt"],
    ["path", "/home/u/a.txt"],
  ] as const)("hands the chosen file back in the %s format", async (returnFormat, value) => {
    const props = await open({ initialUri: "local:///home/u", mode: "file", returnFormat });
    await settled(() => expect(entryNamed("a.txt")).toBeTruthy());
    act(() => entryNamed("a.txt").click());
    act(() => byTest("fp-confirm")!.click());
    expect(props.onSelect).toHaveBeenCalledWith(value);
    expect(props.onClose).toHaveBeenCalled();
  });

  it("its rows are reached by Tab: Enter opens a folder, Space and Enter choose a file, Enter again confirms", async () => {
    folders.set("local:///home/u/docs", [fileEntry("c.txt", { folder: "/home/u/docs" })]);
    const props = await open({ initialUri: "local:///home/u", mode: "file" });
    await settled(() => expect(entryNamed("docs")).toBeTruthy());
    expect(entryNamed("docs").tabIndex).toBe(0);
    act(() => entryNamed("a.txt").focus());
    act(() => pressKey(" ", entryNamed("a.txt")));
    expect(byTest("fp-confirm")!.textContent).toBe("Attach / Select (1)");
    act(() => pressKey(" ", entryNamed("a.txt")));
    expect(byTest<HTMLButtonElement>("fp-confirm")!.disabled).toBe(true);
    act(() => pressKey("Enter", entryNamed("docs")));
    await settled(() => expect(byTest("file-picker")!.dataset.folder).toBe("local:///home/u/docs"));
    await settled(() => expect(entryNamed("c.txt")).toBeTruthy());
    // the focus went on to the folder's first entry, not to the page
    expect(document.activeElement).toBe(entryNamed("c.txt"));
    act(() => pressKey("Enter", entryNamed("c.txt")));
    expect(props.onSelect).not.toHaveBeenCalled();
    await act(async () => pressKey("Enter", entryNamed("c.txt")));
    expect(props.onSelect).toHaveBeenCalledWith("local:///home/u/docs/c.txt");
  });

  it("the path field closed with Escape or Enter gives the focus to the path button and the picker stays", async () => {
    folders.set("local:///home/u/docs", []);
    const props = await open({ initialUri: "local:///home/u", mode: "file" });
    await settled(() => expect(entryNamed("docs")).toBeTruthy());
    const pathField = () => byTest<HTMLInputElement>("fp-path");
    act(() => byTest("fp-edit-path")!.click());
    pressKey("Escape", pathField()!);
    expect(pathField()).toBeNull();
    expect(document.activeElement).toBe(byTest("fp-edit-path"));
    act(() => byTest("fp-edit-path")!.click());
    typeInto(pathField()!, "local:///home/u/docs");
    await act(async () => pressKey("Enter", pathField()!));
    await settled(() => expect(byTest("file-picker")!.dataset.folder).toBe("local:///home/u/docs"));
    expect(document.activeElement).toBe(byTest("fp-edit-path"));
    expect(props.onClose).not.toHaveBeenCalled();
  });

  it("a folder picker with nothing chosen returns the folder it stands in", async () => {
    const props = await open({ initialUri: "local:///home/u", mode: "folder" });
    await settled(() => expect(entryNamed("docs")).toBeTruthy());
    // folders only: the files are not listed
    expect(dom.container.querySelectorAll("[data-testid=fp-entry]")).toHaveLength(1);
    expect(byTest("fp-confirm")!.textContent).toBe("Select Active Folder");
    act(() => byTest("fp-confirm")!.click());
    expect(props.onSelect).toHaveBeenCalledWith("local:///home/u");
  });
});

describe("typing in the picker", () => {
  it("Enter in the new folder's name makes and opens it instead of confirming the picker", async () => {
    const props = await open({ initialUri: "local:///home/u", mode: "folder" });
    await settled(() => expect(entryNamed("docs")).toBeTruthy());
    act(() => byTest("fp-new-folder")!.click());
    const name = byTest<HTMLInputElement>("fp-new-folder-name")!;
    typeInto(name, "taken");
    pressKey("Enter", name);
    await settled(() => expect(byTest("fp-error")?.textContent).toBe("already exists"));
    typeInto(byTest<HTMLInputElement>("fp-new-folder-name")!, " fresh ");
    pressKey("Enter", byTest("fp-new-folder-name")!);
    await settled(() => expect(byTest("file-picker")!.dataset.folder).toBe("local:///home/u/fresh"));
    expect(byTest("fp-new-folder-name")).toBeNull();
    expect(props.onSelect).not.toHaveBeenCalled();
    expect(props.onClose).not.toHaveBeenCalled();
    // the form gone, the focus is back on its button, not on the page; Escape drops the form alone
    expect(document.activeElement).toBe(byTest("fp-new-folder"));
    act(() => byTest("fp-new-folder")!.click());
    pressKey("Escape", byTest("fp-new-folder-name")!);
    expect(byTest("fp-new-folder-name")).toBeNull();
    expect(document.activeElement).toBe(byTest("fp-new-folder"));
    expect(props.onClose).not.toHaveBeenCalled();
  });

  it("Enter in a typed filter searches deeply instead of confirming the picker", async () => {
    const props = await open({ initialUri: "local:///home/u" });
    await settled(() => expect(entryNamed("a.txt")).toBeTruthy());
    const filter = byTest<HTMLInputElement>("fp-filter")!;
    typeInto(filter, "report");
    await act(async () => pressKey("Enter", filter));
    expect(calls.search).toEqual([{ q: "report", scope: "folder", dir: "local:///home/u", kind: "all", limit: 100 }]);
    expect(props.onSelect).not.toHaveBeenCalled();
  });

  it("shows the hits of the newest search when an earlier one answers after it", async () => {
    const waiting: Array<(hits: unknown) => void> = [];
    searchAnswer = () => new Promise((resolve) => waiting.push(resolve));
    await open({ initialUri: "local:///home/u" });
    await settled(() => expect(entryNamed("a.txt")).toBeTruthy());
    const filter = byTest<HTMLInputElement>("fp-filter")!;
    for (const typed of ["rep", "report"]) {
      typeInto(filter, typed);
      await act(async () => pressKey("Enter", filter));
    }
    expect(waiting).toHaveLength(2);
    const hit = (name: string) => ({ name, uri: `local:///home/u/${name}`, extension: "txt" });
    await act(async () => waiting[1]([hit("report.txt")]));
    await settled(() => expect(entryNamed("report.txt")).toBeTruthy());
    await act(async () => {
      waiting[0]([hit("report-old.txt"), hit("rep.txt")]);
      // every step of the answer's way to the list (no timer is involved)
      for (let step = 0; step < 10; step++) await Promise.resolve();
    });
    expect(dom.container.querySelector("[data-testid=fp-entry][data-name='rep.txt']")).toBeNull();
    expect(dom.container.querySelector("[data-testid=fp-entry][data-name='report-old.txt']")).toBeNull();
  });
});

describe("the save mode", () => {
  it.each([
    ["uri", "local:///home/u"],
    ["path", "/home/u"],
  ] as const)("without a save callback hands back the folder in the %s format", async (returnFormat, value) => {
    const props = await open({ initialUri: "local:///home/u", mode: "save", returnFormat });
    await settled(() => expect(entryNamed("a.txt")).toBeTruthy());
    act(() => byTest("fp-confirm")!.click());
    expect(props.onSelect).toHaveBeenCalledWith(value);
  });

  it("offers to overwrite a listed name, waits for the save and shows its failure", async () => {
    let fail: (error: Error) => void = () => {};
    const onSaveDestination = vi.fn(() => new Promise<void>((_resolve, reject) => (fail = reject)));
    const props = await open({ initialUri: "local:///home/u", mode: "save", onSaveDestination });
    await settled(() => expect(entryNamed("a.txt")).toBeTruthy());
    // a file's click gives its name, and the name that exists offers the overwrite box
    act(() => entryNamed("a.txt").click());
    expect(byTest<HTMLInputElement>("fp-file-name")!.value).toBe("a.txt");
    const overwrite = dom.container.querySelector<HTMLInputElement>("footer input[type=checkbox]")!;
    act(() => overwrite.click());
    act(() => byTest("fp-confirm")!.click());
    expect(byTest("fp-confirm")!.textContent).toBe("Saving…");
    expect(onSaveDestination).toHaveBeenCalledWith("local:///home/u", "a.txt", true);
    await act(async () => fail(new Error("disk full")));
    await settled(() => expect(byTest("fp-error")?.textContent).toContain("disk full"));
    expect(props.onClose).not.toHaveBeenCalled();
    typeInto(byTest<HTMLInputElement>("fp-file-name")!, "  ");
    expect(byTest<HTMLButtonElement>("fp-confirm")!.disabled).toBe(true);
  });

  it("saves once when the save is pressed again while the first one runs", async () => {
    let done: () => void = () => {};
    const onSaveDestination = vi.fn(() => new Promise<void>((resolve) => (done = resolve)));
    const props = await open({ initialUri: "local:///home/u", mode: "save", onSaveDestination });
    await settled(() => expect(entryNamed("a.txt")).toBeTruthy());
    act(() => {
      byTest("fp-confirm")!.click();
      byTest("fp-confirm")!.click();
    });
    act(() => byTest("fp-confirm")!.click());
    expect(onSaveDestination).toHaveBeenCalledTimes(1);
    await act(async () => done());
    expect(props.onClose).toHaveBeenCalledTimes(1);
  });
});

describe("files from the system", () => {
  function drop(files: File[]) {
    const event = new Event("drop", { bubbles: true, cancelable: true });
    Object.defineProperty(event, "dataTransfer", { value: { files } });
    act(() => byTest("file-picker")!.dispatchEvent(event));
  }
  function sized(name: string, bytes: number) {
    const made = new File(["x"], name);
    Object.defineProperty(made, "size", { value: bytes });
    return made;
  }

  it("refuses a 30 MB file and attaches a 20 MB one, estimated locally", async () => {
    const props = await open({ initialUri: "local:///home/u", multiple: true });
    await settled(() => expect(entryNamed("a.txt")).toBeTruthy());
    drop([sized("big.iso", 30 * 1024 * 1024)]);
    await settled(() =>
      expect(byTest("fp-error")?.textContent).toContain("big.iso exceeds 25 MB; pick it from local drives"),
    );
    drop([sized("clip.mp4", 20 * 1024 * 1024)]);
    await settled(() => expect(byTest("fp-estimate")?.textContent).toContain("~24 MB/s · ~1 s"));
    expect(byTest("fp-estimate")!.textContent).toContain("Mode: Direct encrypted attachment");
    expect(calls.estimate).toEqual([]);
    act(() => byTest("fp-confirm")!.click());
    const [values] = props.onSelectMultiple.mock.calls[0] as [string[]];
    expect(values).toHaveLength(1);
    expect(values[0]).toMatch(/^upload:\/\/\d+_clip\.mp4$/);
  });

  it("a folder picker takes no files", async () => {
    await open({ initialUri: "local:///home/u", mode: "folder" });
    await settled(() => expect(entryNamed("docs")).toBeTruthy());
    drop([sized("a.txt", 10)]);
    await settled(() => expect(byTest("fp-error")?.textContent).toContain("Only folders can be selected."));
  });

  it("with the preview panel hidden the footer carries the total and the time", async () => {
    await open({ initialUri: "local:///home/u", multiple: true });
    await settled(() => expect(entryNamed("a.txt")).toBeTruthy());
    act(() => entryNamed("a.txt").click());
    await settled(() => expect(byTest("fp-estimate")).toBeTruthy());
    expect(calls.estimate).toEqual([{ uris: ["local:///home/u/a.txt"], target: "murrowen" }]);
    act(() => byTest("fp-preview-toggle")!.click());
    expect(byTest("fp-estimate")).toBeNull();
    expect(dom.container.querySelector("footer")!.textContent).toContain("10 B · ~1 s");
  });
});

describe("other machines", () => {
  beforeEach(() => {
    quickPlaces = {
      volumes: [{ id: "root", label: "Root", uri: "local:///" }],
      quick_folders: [{ id: "home", label: "Home", uri: "local:///home/u" }],
      machines: [
        { id: "me", name: "Desk", online: true, is_self: true, estimated_mbps: 350, drives: [] },
        { id: "nas", name: "Attic", online: true, is_self: false, estimated_mbps: 40, drives: [] },
      ],
      catalog_volumes: [{ id: "v1", label: "Photos", is_cloud: false }],
    };
    folders.set("catalog://v1/", [file("2024", 0, true)]);
  });

  it("another machine shows its catalogue with a banner that searches everywhere or comes back", async () => {
    await open({ initialUri: "local:///home/u" });
    await settled(() => expect(dom.container.querySelectorAll(".fp-machines button")).toHaveLength(2));
    const attic = [...dom.container.querySelectorAll<HTMLButtonElement>(".fp-machines button")][1];
    expect(attic.textContent).toContain("~40 MB/s · 1");
    act(() => attic.click());
    await settled(() => expect(byTest("file-picker")!.dataset.folder).toBe("catalog://v1/"));
    expect(byTest("fp-remote-banner")!.textContent).toContain("Attic");
    typeInto(byTest<HTMLInputElement>("fp-filter")!, " beach ");
    await act(async () => byTest("fp-search-all")!.click());
    expect(calls.search).toEqual([{ q: "beach", scope: "all", dir: "catalog://v1/", kind: "all", limit: 100 }]);
    // back on this machine a catalogue folder gives way to the first quick folder
    act(() => byTest("fp-back-to-self")!.click());
    await settled(() => expect(byTest("file-picker")!.dataset.folder).toBe("local:///home/u"));
    expect(byTest("fp-remote-banner")).toBeNull();
  });
});

describe("the favourites", () => {
  const rows = () => [...dom.container.querySelectorAll<HTMLElement>("[data-testid=fp-favourite]")];
  const removeButton = (row: HTMLElement) => row.querySelector<HTMLButtonElement>("[data-testid=fp-favourite-remove]")!;

  it("give the focus to the favourite in the removed one's place, then the one before, then the list", async () => {
    localStorage.setItem(
      "quendrial-browse-favorites",
      JSON.stringify(["a", "b", "c"].map((name) => ({ uri: `local:///home/u/${name}`, label: name }))),
    );
    await open({ initialUri: "local:///home/u" });
    await settled(() => expect(rows().map((row) => row.textContent?.startsWith("a"))).toEqual([true, false, false]));
    const removeFocused = async (row: HTMLElement) => {
      removeButton(row).focus();
      await act(async () => removeButton(row).click());
    };
    await removeFocused(rows()[1]);
    expect(document.activeElement).toBe(rows()[1].querySelector("button"));
    expect(document.activeElement?.textContent).toBe("c");
    await removeFocused(rows()[1]);
    expect(document.activeElement?.textContent).toBe("a");
    await removeFocused(rows()[0]);
    expect(rows()).toEqual([]);
    expect(document.activeElement).toBe(byTest("fp-list"));
  });
});
