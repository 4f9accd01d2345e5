import { act, useRef } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { pressKey, typeInto } from "../../helpers/user-input.test-support";
import { drawTranslated, renderInLanguage } from "../../i18n/in-language.test-support";
import { useDialogFocus } from "../../components/dialog-focus";
import type { FileEntry } from "./pane-rules";
import { fileEntry } from "./file-entry.test-support";

const service = vi.hoisted(() => ({
  preview: vi.fn(),
  writeText: vi.fn(),
  fetchText: vi.fn(),
  rawFileUrl: vi.fn(),
  document: null as Record<string, unknown> | null,
  queueProfilePatch: vi.fn(),
  openBlobWindow: vi.fn(),
  toast: vi.fn(),
}));
vi.mock("./file-api", () => ({ preview: service.preview, writeText: service.writeText }));
vi.mock("../../shell/connection", () => ({ fetchText: service.fetchText }));
vi.mock("../../shell/addresses", () => ({ rawFileUrl: service.rawFileUrl }));
vi.mock("./downloads", () => ({ openBlobWindow: service.openBlobWindow }));
vi.mock("../../shell/Toast", () => ({ useToast: () => service.toast }));
vi.mock("../../shell/api", () => ({ api: {}, hasRoute: () => false }));
vi.mock("../../shell/profile-document", () => ({
  currentProfileDocument: () => null,
  loadProfileDocument: async () => service.document,
  queueProfilePatch: service.queueProfilePatch,
}));

const { default: ViewerDialog } = await import("./ViewerDialog");

const dom = mountedRoot({ clearStorage: true, language: "en" });
const byTest = <T extends HTMLElement = HTMLElement>(id: string) => document.querySelector<T>(`[data-testid="${id}"]`);
const buttonNamed = (text: string) =>
  [...document.querySelectorAll<HTMLButtonElement>("[data-testid=viewer] button")].find(
    (button) => button.textContent === text,
  );
const editor = () => byTest<HTMLTextAreaElement>("viewer-editor")!;
const settled = (check: () => void) => vi.waitFor(check);

const typeText = (text: string) => typeInto(editor(), text);

const entry = (name: string, uri?: string) => fileEntry(name, { folder: "/d", uri });

async function open(shown: FileEntry, initialMode: "view" | "edit" = "view") {
  const props = { onClose: vi.fn(), onSaved: vi.fn() };
  await renderInLanguage(dom, "en", <ViewerDialog entry={shown} initialMode={initialMode} {...props} />);
  return props;
}

beforeEach(() => {
  for (const mock of [service.preview, service.writeText, service.fetchText, service.rawFileUrl, service.toast])
    mock.mockReset();
  service.queueProfilePatch.mockReset();
  service.document = null;
  service.preview.mockResolvedValue({ is_text: true, text_preview: "hello world", truncated: false });
  service.writeText.mockResolvedValue({});
});
afterEach(() => vi.useRealTimers());

describe("opening a file in the viewer", () => {
  it("a member of an archive is read-only: no editing, no saving, no insert buttons", async () => {
    await open(entry("notes.md", "archive:///d/a.zip!/notes.md"), "edit");
    await settled(() => expect(byTest("viewer-edit")).not.toBeNull());
    expect(byTest<HTMLButtonElement>("viewer-edit")!.disabled).toBe(true);
    expect(byTest("viewer-readonly")!.textContent).toBe("Read-only");
    expect(byTest<HTMLButtonElement>("viewer-save")!.disabled).toBe(true);
    act(() => byTest("viewer-guide-toggle")!.click());
    expect(byTest("viewer-guide")!.textContent).not.toContain("Insert");
  });

  it("a truncated preview of a local file is replaced by the whole text; a failed read keeps the preview", async () => {
    service.preview.mockResolvedValue({ is_text: true, text_preview: "begin", truncated: true });
    service.fetchText.mockResolvedValueOnce("begin and the rest");
    await open(entry("log.txt"));
    await settled(() => expect(editor().value).toBe("begin and the rest"));
    expect(service.fetchText).toHaveBeenCalledWith("/api/vfs/raw?uri=local%3A%2F%2F%2Fd%2Flog.txt");
    act(() => dom.root.render(<></>));
    service.fetchText.mockRejectedValueOnce(new Error("gone"));
    await open(entry("log.txt"));
    await settled(() => expect(editor().value).toBe("begin"));
  });

  it.each([
    ["a local file whose whole read fails", "local:///d/log.txt"],
    ["a remote file", "sftp://host/d/log.txt"],
  ])("only the beginning of %s is shown: it is read only, so no save writes it over the file", async (_, uri) => {
    service.preview.mockResolvedValue({ is_text: true, text_preview: "begin", truncated: true });
    service.fetchText.mockRejectedValue(new Error("too large"));
    await open(entry("log.txt", uri), "edit");
    await settled(() => expect(byTest("viewer-partial")).not.toBeNull());
    expect(byTest("viewer-partial")!.textContent).toBe(
      "Only the beginning of the file is shown, so it cannot be edited here.",
    );
    expect(editor().value).toBe("begin");
    expect(editor().readOnly).toBe(true);
    expect(byTest<HTMLButtonElement>("viewer-edit")!.disabled).toBe(true);
    expect(byTest<HTMLButtonElement>("viewer-save")!.disabled).toBe(true);
    act(() => {
      editor().dispatchEvent(new KeyboardEvent("keydown", { key: "s", ctrlKey: true, bubbles: true }));
    });
    expect(service.writeText).not.toHaveBeenCalled();
  });

  it("a binary file shows the notice and no editing tools", async () => {
    service.preview.mockResolvedValue({ is_text: false });
    await open(entry("tool.bin"));
    await settled(() => expect(byTest("viewer-binary")).not.toBeNull());
    expect(byTest("viewer-binary")!.textContent).toBe("Binary file: it cannot be shown as text.");
    expect(byTest("viewer-save")).toBeNull();
    expect(byTest("viewer-status")).toBeNull();
  });

  it("a media file whose address cannot be made shows the failure", async () => {
    service.rawFileUrl.mockRejectedValue(new Error("no connection"));
    await open(entry("photo.png"));
    await settled(() =>
      expect(document.querySelector("[data-testid=viewer] [role=alert]")!.textContent).toBe("no connection"),
    );
  });

  it("an image that cannot be opened outside says why and stays shown with its buttons", async () => {
    service.rawFileUrl.mockResolvedValue("blob:page/photo");
    service.openBlobWindow.mockRejectedValue(new Error("Cannot stat /d/photo.png: No such file or directory"));
    await open(entry("photo.png"));
    await settled(() => expect(byTest("open-external")).not.toBeNull());
    await act(async () => byTest("open-external")!.click());
    await settled(() =>
      expect(service.toast).toHaveBeenCalledWith("Cannot stat /d/photo.png: No such file or directory"),
    );
    expect(document.querySelector("[data-testid=viewer] img")!.getAttribute("src")).toBe("blob:page/photo");
    expect(byTest("open-external")).not.toBeNull();
    expect(document.querySelector("[data-testid=viewer] [role=alert]")).toBeNull();
  });

  it("splits a tab-separated file into columns once the tab delimiter is chosen", async () => {
    service.preview.mockResolvedValue({ is_text: true, text_preview: "a\tb,c,d\n1\t2,3,4\n", truncated: false });
    await open(entry("t.tsv"));
    await settled(() => expect(byTest("viewer-table")).not.toBeNull());
    // more commas than tabs on the first line: the automatic choice splits at commas
    expect(byTest("viewer-table")!.textContent).toContain("2 rows · 3 cols");
    const delimiter = byTest<HTMLSelectElement>("viewer-delimiter")!;
    act(() => {
      delimiter.value = "\t";
      delimiter.dispatchEvent(new Event("change", { bubbles: true }));
    });
    expect(byTest("viewer-table")!.textContent).toContain("2 rows · 2 cols");
    const cells = [...byTest("viewer-table")!.querySelectorAll("tr")[1].children].map((cell) => cell.textContent);
    expect(cells).toEqual(["1", "1", "2,3,4"]);
  });
});

describe("drafts", () => {
  it.each([
    ["equal to the file raises no banner", "hello world", false],
    ["that differs offers to restore it", "hello draft", true],
  ])("a stored draft %s", async (_case, draft, banner) => {
    localStorage.setItem("quendrial-draft:local:///d/a.txt", draft);
    await open(entry("a.txt"));
    await settled(() => expect(editor().value).toBe("hello world"));
    expect(byTest("viewer-draft") !== null).toBe(banner);
    if (!banner) return;
    act(() => buttonNamed("Restore draft")!.click());
    expect(editor().value).toBe("hello draft");
    expect(editor().readOnly).toBe(false);
  });

  it("keeps the text as a draft 1.2 s after the last change", async () => {
    await open(entry("a.txt"), "edit");
    await settled(() => expect(editor().value).toBe("hello world"));
    vi.useFakeTimers();
    typeText("hello there");
    act(() => vi.advanceTimersByTime(1000));
    typeText("hello there!");
    act(() => vi.advanceTimersByTime(1199));
    expect(localStorage.getItem("quendrial-draft:local:///d/a.txt")).toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(localStorage.getItem("quendrial-draft:local:///d/a.txt")).toBe("hello there!");
  });

  it.each([
    ["closed with Discard & Close", () => act(() => buttonNamed("Discard & Close")!.click()), "changed"],
    ["closed after Save & Close", async () => act(async () => buttonNamed("Save & Close")!.click()), null],
  ])("text typed just before the dialog is %s is in the draft only while unsaved", async (_case, close, kept) => {
    const props = await open(entry("a.txt"), "edit");
    await settled(() => expect(editor().value).toBe("hello world"));
    typeText("changed");
    pressKey("Escape");
    await close();
    await settled(() => expect(props.onClose).toHaveBeenCalledTimes(1));
    act(() => dom.root.render(<></>));
    expect(localStorage.getItem("quendrial-draft:local:///d/a.txt")).toBe(kept);
  });

  it("a page left before the draft's wait ended keeps the typed text in the draft", async () => {
    await open(entry("a.txt"), "edit");
    await settled(() => expect(editor().value).toBe("hello world"));
    typeText("typed then reloaded");
    window.dispatchEvent(new Event("pagehide"));
    expect(localStorage.getItem("quendrial-draft:local:///d/a.txt")).toBe("typed then reloaded");
  });
});

describe("saving and closing", () => {
  it("saves the text, drops the draft and tells the frame", async () => {
    localStorage.setItem("quendrial-draft:local:///d/a.txt", "old draft");
    const props = await open(entry("a.txt"), "edit");
    await settled(() => expect(editor().value).toBe("hello world"));
    typeText("new text");
    await act(async () => byTest("viewer-save")!.click());
    expect(service.writeText).toHaveBeenCalledWith("local:///d/a.txt", "new text");
    await settled(() => expect(byTest("viewer-saved")).not.toBeNull());
    expect(props.onSaved).toHaveBeenCalledTimes(1);
    expect(localStorage.getItem("quendrial-draft:local:///d/a.txt")).toBeNull();
    expect(byTest<HTMLButtonElement>("viewer-save")!.disabled).toBe(true);
  });

  it("text typed while a slow save runs keeps its draft after that save answered", async () => {
    let answer: (value: unknown) => void = () => {};
    service.writeText.mockReturnValue(new Promise((resolve) => (answer = resolve)));
    await open(entry("a.txt"), "edit");
    await settled(() => expect(editor().value).toBe("hello world"));
    typeText("first");
    await act(async () => byTest("viewer-save")!.click());
    vi.useFakeTimers();
    typeText("first and more");
    act(() => vi.advanceTimersByTime(1200));
    expect(localStorage.getItem("quendrial-draft:local:///d/a.txt")).toBe("first and more");
    await act(async () => answer({}));
    expect(byTest("viewer")!.getAttribute("data-dirty")).toBe("1");
    expect(localStorage.getItem("quendrial-draft:local:///d/a.txt")).toBe("first and more");
  });

  it("Save & Close waits while a save is on its way, then closes once the text is saved", async () => {
    let answer: (value: unknown) => void = () => {};
    service.writeText.mockReturnValueOnce(new Promise((resolve) => (answer = resolve)));
    const props = await open(entry("a.txt"), "edit");
    await settled(() => expect(editor().value).toBe("hello world"));
    typeText("changed");
    await act(async () => byTest("viewer-save")!.click());
    pressKey("Escape");
    expect(buttonNamed("Save & Close")!.disabled).toBe(true);
    await act(async () => answer({}));
    await settled(() => expect(buttonNamed("Save & Close")!.disabled).toBe(false));
    await act(async () => buttonNamed("Save & Close")!.click());
    expect(props.onClose).toHaveBeenCalledTimes(1);
    expect(service.writeText).toHaveBeenCalledTimes(1);
  });

  it("a failed save shows its failure in the body and Save & Close keeps the dialog open", async () => {
    service.writeText.mockRejectedValue(new Error("read-only file system"));
    const props = await open(entry("a.txt"), "edit");
    await settled(() => expect(editor().value).toBe("hello world"));
    typeText("changed");
    pressKey("Escape");
    expect(byTest("viewer-ask")!.textContent).toContain("Changes to a.txt have not been saved yet.");
    await act(async () => buttonNamed("Save & Close")!.click());
    await settled(() => expect(byTest("viewer-save-error")!.textContent).toBe("read-only file system"));
    expect(props.onClose).not.toHaveBeenCalled();
  });

  it("Escape first closes the question, and Discard & Close closes", async () => {
    const props = await open(entry("a.txt"), "edit");
    await settled(() => expect(editor().value).toBe("hello world"));
    typeText("changed");
    act(() => editor().focus());
    pressKey("Escape", editor());
    expect(byTest("viewer-ask")).not.toBeNull();
    // the question has the focus, so typing goes no further into the text behind it
    expect(document.activeElement).toBe(buttonNamed("Stay"));
    pressKey("Escape", document.activeElement!);
    expect(byTest("viewer-ask")).toBeNull();
    expect(document.activeElement).toBe(editor());
    expect(props.onClose).not.toHaveBeenCalled();
    pressKey("Escape");
    act(() => buttonNamed("Discard & Close")!.click());
    expect(props.onClose).toHaveBeenCalledTimes(1);
  });

  it("with a box opened over it (the command palette) its Escape and Ctrl+F are that box's", async () => {
    function Palette() {
      const box = useRef<HTMLDivElement | null>(null);
      useDialogFocus(box);
      return <div ref={box} className="palette" />;
    }
    const props = { onClose: vi.fn(), onSaved: vi.fn() };
    const view = (palette: boolean) => (
      <>
        <ViewerDialog entry={entry("a.txt")} initialMode="edit" {...props} />
        {palette && <Palette />}
      </>
    );
    await renderInLanguage(dom, "en", view(false));
    await settled(() => expect(editor().value).toBe("hello world"));
    drawTranslated(dom, view(true), "en");
    pressKey("Escape");
    act(() => {
      window.dispatchEvent(new KeyboardEvent("keydown", { key: "f", ctrlKey: true, bubbles: true, cancelable: true }));
    });
    expect(props.onClose).not.toHaveBeenCalled();
    expect(document.querySelector(".fc-find")).toBeNull();
    drawTranslated(dom, view(false), "en");
    pressKey("Escape");
    expect(props.onClose).toHaveBeenCalledTimes(1);
  });

  it("with the close question switched off in the profile, Escape closes a changed file at once", async () => {
    service.document = { sections: { app_settings: { lintorve: { confirm_unsaved_close: false } } } };
    const props = await open(entry("a.txt"), "edit");
    await settled(() => expect(editor().value).toBe("hello world"));
    typeText("changed");
    pressKey("Escape");
    expect(byTest("viewer-ask")).toBeNull();
    expect(props.onClose).toHaveBeenCalledTimes(1);
  });
});

describe("the editor's tools", () => {
  it("takes the font size from the profile and sends a change to it", async () => {
    service.document = { sections: { editor_prefs: { font_size: 18 } } };
    await open(entry("a.txt"), "edit");
    await settled(() => expect(editor().style.fontSize).toBe("18px"));
    act(() => buttonNamed("A+")!.click());
    expect(editor().style.fontSize).toBe("19px");
    const [key, patch] = service.queueProfilePatch.mock.lastCall!;
    expect(key).toBe("editor.font_size");
    expect(patch({ sections: {} }).sections).toEqual({
      editor_prefs: { font_size: 19 },
      app_settings: { lintorve: { font_size: 19 } },
    });
  });

  it("switching the close question off in the dialog lets Escape close a changed file and is stored", async () => {
    const props = await open(entry("a.txt"), "edit");
    await settled(() => expect(editor().value).toBe("hello world"));
    act(() => byTest("viewer-confirm-close")!.click());
    expect(service.queueProfilePatch).toHaveBeenLastCalledWith("editor.confirm_unsaved_close", expect.any(Function));
    typeText("changed");
    pressKey("Escape");
    expect(props.onClose).toHaveBeenCalledTimes(1);
  });

  it("the table's colours follow their switch", async () => {
    service.preview.mockResolvedValue({ is_text: true, text_preview: "a,b\n1,2\n", truncated: false });
    await open(entry("t.csv"));
    await settled(() => expect(byTest("viewer-table")).not.toBeNull());
    const cell = () => byTest("viewer-table")!.querySelectorAll("tr")[1].children[2];
    expect(cell().className).toBe("csv-c1");
    act(() => byTest("viewer-csv-colours")!.click());
    expect(cell().className).toBe("");
  });

  it("Ctrl+F counts the matches of the query", async () => {
    service.preview.mockResolvedValue({ is_text: true, text_preview: "Ab ab AB", truncated: false });
    await open(entry("a.txt"));
    await settled(() => expect(editor().value).toBe("Ab ab AB"));
    act(() => {
      window.dispatchEvent(new KeyboardEvent("keydown", { key: "f", ctrlKey: true, bubbles: true, cancelable: true }));
    });
    const find = document.querySelector<HTMLInputElement>(".fc-find input")!;
    typeInto(find, " ab ");
    expect(byTest("viewer-matches")!.textContent).toBe("3 matches");
  });

  it("Escape closes the find bar with the focus back in the text it was opened from, and the dialog stays", async () => {
    const props = await open(entry("a.txt"), "edit");
    await settled(() => expect(editor().value).toBe("hello world"));
    act(() => editor().focus());
    act(() => {
      editor().dispatchEvent(
        new KeyboardEvent("keydown", { key: "f", ctrlKey: true, bubbles: true, cancelable: true }),
      );
    });
    expect(document.activeElement).toBe(document.querySelector(".fc-find input"));
    pressKey("Escape", document.activeElement!);
    expect(document.querySelector(".fc-find")).toBeNull();
    expect(document.activeElement).toBe(editor());
    expect(props.onClose).not.toHaveBeenCalled();
  });
});
