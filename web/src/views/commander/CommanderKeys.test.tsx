import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { renderInLanguage } from "../../i18n/in-language.test-support";
import type { FileEntry } from "./pane-rules";
import { fileEntry } from "./file-entry.test-support";

// Two folders and an archive the panes list; a transfer answers with a job.
const listings = new Map<string, FileEntry[]>();
const createTransfer = vi.fn(async (body: Record<string, unknown>) => ({ id: `job-${body.mode}`, status: "queued" }));
vi.mock("./file-api", () => ({
  listDir: async (uri: string) => {
    const entries = listings.get(uri);
    if (!entries) throw new Error(`cannot open ${uri}`);
    return { uri, parent_uri: null, entries };
  },
  dirSig: async () => ({ signature: "same" }),
  createTransfer: (body: Record<string, unknown>) => createTransfer(body),
}));
vi.mock("../../shell/api", () => ({ api: {}, hasRoute: () => false }));
// Every test starts on fresh panes, not on those an earlier test left.
vi.mock("./kept-panes", () => ({ keepPanes: () => {}, keptPanes: () => null, takeCommanderOpenRequest: () => null }));

const { default: Commander } = await import("./Commander");
// The commander fetches its dialogs' script when a dialog first opens; in the tests that first
// import is transformed cold, which on a busy machine takes seconds. It is imported with the file,
// so that no test waits for a transform: the commander still loads it on first use.
await import("./CommanderDialogs");

const file = (folder: string, name: string) => fileEntry(name, { folder: `/${folder}` });

const dom = mountedRoot({ clearStorage: true, language: "en" });
const commander = () => dom.container.querySelector<HTMLElement>("[data-testid=commander]")!;
const body = (side: "left" | "right") =>
  dom.container.querySelector<HTMLElement>(`[data-testid=pane-${side}] [data-testid=fc-body]`)!;
const settled = (check: () => void) => vi.waitFor(check);

/** A key pressed with the focus on the active pane's list. */
function press(key: string, modifiers: { ctrl?: boolean; alt?: boolean } = {}) {
  const side = commander().dataset.activeSide as "left" | "right";
  const code = /^[a-z]$/.test(key) ? `Key${key.toUpperCase()}` : key;
  act(() => {
    body(side).dispatchEvent(
      new KeyboardEvent("keydown", {
        key,
        code,
        ctrlKey: modifiers.ctrl ?? false,
        altKey: modifiers.alt ?? false,
        bubbles: true,
        cancelable: true,
      }),
    );
  });
}

/** A key pressed with the focus on an element of the page outside the panes. */
function pressOn(target: HTMLElement, key: string) {
  act(() => {
    target.dispatchEvent(new KeyboardEvent("keydown", { key, code: key, bubbles: true, cancelable: true }));
  });
}

let showToast = vi.fn();
beforeEach(async () => {
  listings.clear();
  listings.set("local:///a", [file("a", "a.txt"), file("a", "b.txt"), file("a", "c.zip")]);
  listings.set("local:///b", []);
  listings.set("archive:///a/c.zip!/", []);
  createTransfer.mockClear();
  showToast = vi.fn();
  await renderInLanguage(
    dom,
    "en",
    <Commander
      moduleId="varmello"
      onHome={() => {}}
      showToast={showToast}
      phone={false}
      popout={false}
      volumes={[{ uri: "local:///a" }, { uri: "local:///b" }]}
      transfers={[]}
      setTransfers={() => {}}
    />,
  );
  await settled(() =>
    expect(dom.container.querySelectorAll("[data-testid=pane-left] [data-testid=fc-row]")).toHaveLength(3),
  );
});
afterEach(() => vi.restoreAllMocks());

describe("the commander's clipboard keys", () => {
  it("a paste after a copy keeps the clipboard for another paste, a paste after a cut empties it", async () => {
    press("c", { ctrl: true });
    expect(commander().dataset.clipboard).toBe("copy:1");
    expect(showToast).toHaveBeenLastCalledWith("Copied 1 item(s)");
    press("Tab");
    await act(async () => press("v", { ctrl: true }));
    expect(createTransfer).toHaveBeenLastCalledWith({
      sources: ["local:///a/a.txt"],
      dest_dir: "local:///b",
      mode: "copy",
      verify_after_copy: true,
      conflict_policy: "overwrite_newer",
    });
    await settled(() => expect(showToast).toHaveBeenLastCalledWith("Pasting 1 item(s)"));
    expect(commander().dataset.clipboard).toBe("copy:1");

    press("Tab");
    press("x", { ctrl: true });
    expect(commander().dataset.clipboard).toBe("cut:1");
    press("Tab");
    await act(async () => press("v", { ctrl: true }));
    expect(createTransfer).toHaveBeenLastCalledWith(expect.objectContaining({ mode: "move", dest_dir: "local:///b" }));
    await settled(() => expect(commander().dataset.clipboard).toBe(""));
  });

  it("a second paste of a cut while its move is on its way sends no second move; a failed move keeps the cut", async () => {
    type Job = { id: string; status: string };
    let answer: { resolve: (job: Job) => void; reject: (failure: Error) => void } = {
      resolve: () => {},
      reject: () => {},
    };
    const slow = () => new Promise<Job>((resolve, reject) => (answer = { resolve, reject }));
    createTransfer.mockImplementationOnce(slow).mockImplementationOnce(slow);
    press("x", { ctrl: true });
    press("Tab");
    press("v", { ctrl: true });
    press("v", { ctrl: true });
    expect(createTransfer).toHaveBeenCalledTimes(1);
    await act(async () => answer.reject(new Error("disk is full")));
    await settled(() => expect(showToast).toHaveBeenLastCalledWith("disk is full"));
    expect(commander().dataset.clipboard).toBe("cut:1");
    press("v", { ctrl: true });
    expect(createTransfer).toHaveBeenCalledTimes(2);
    await act(async () => answer.resolve({ id: "job-move", status: "queued" }));
    await settled(() => expect(commander().dataset.clipboard).toBe(""));
  });

  it("Ctrl+C with text selected on the page leaves the file clipboard alone", () => {
    vi.spyOn(window, "getSelection").mockReturnValue({ toString: () => "some text" } as Selection);
    press("c", { ctrl: true });
    expect(commander().dataset.clipboard).toBe("");
    expect(showToast).not.toHaveBeenCalled();
  });

  it("Enter opens an archive as its member listing, and nothing is pasted into it", async () => {
    press("c", { ctrl: true });
    press("ArrowDown");
    press("ArrowDown");
    press("Enter");
    await settled(() => expect(body("left").closest("[data-testid=pane-left]")!.textContent).toContain("c.zip"));
    await settled(() =>
      expect(dom.container.querySelectorAll("[data-testid=pane-left] [data-testid=fc-row]")).toHaveLength(0),
    );
    await act(async () => press("v", { ctrl: true }));
    expect(createTransfer).not.toHaveBeenCalled();
  });
});

describe("the commander's archive keys", () => {
  it("Alt+F9 on a plain file unpacks the folder's archive into the other pane's folder", async () => {
    press("F9", { alt: true });
    // the dialogs' script loads when the first one opens
    await settled(() => expect(document.querySelector("[data-testid=dialog-archive]")).not.toBeNull());
    const dialog = document.querySelector<HTMLElement>("[data-testid=dialog-archive]")!;
    expect(dialog.querySelector(".fc-delete-list")!.textContent).toBe("local:///a/c.zip");
    expect(dialog.querySelector<HTMLInputElement>("[data-testid=dialog-input]")!.value).toBe("local:///b");
  });

  it("Alt+F5 packs the targets under the default zip name", async () => {
    press(" ");
    press(" ");
    press("F5", { alt: true });
    await settled(() => expect(document.querySelector("[data-testid=dialog-archive]")).not.toBeNull());
    const dialog = document.querySelector<HTMLElement>("[data-testid=dialog-archive]")!;
    expect(dialog.querySelector(".fc-delete-list")!.textContent).toBe("local:///a/a.txtlocal:///a/b.txt");
    expect(dialog.querySelector<HTMLInputElement>("[data-testid=dialog-input]")!.value).toMatch(
      /^archive-\d{4}-\d{2}-\d{2}\.zip$/,
    );
  });
});

describe("the commander's keys with the focus on the frame", () => {
  it("a function key acts with the focus on a rail button; the arrows and Enter stay the button's", async () => {
    const rail = document.createElement("button");
    document.body.append(rail);
    rail.focus();
    const cursor = () => dom.container.querySelector("[data-testid=pane-left] .fc-cursor")?.getAttribute("data-name");
    expect(cursor()).toBe("a.txt");
    pressOn(rail, "ArrowDown");
    pressOn(rail, "Enter");
    expect(cursor()).toBe("a.txt");
    expect(document.querySelector("[data-testid=viewer]")).toBeNull();
    pressOn(rail, "F7");
    await settled(() => expect(document.querySelector("[data-testid=dialog-mkdir]")).not.toBeNull());
    rail.remove();
  });
});
