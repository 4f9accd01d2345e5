import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { renderInLanguage } from "../../i18n/in-language.test-support";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import type { Note } from "./notes-rules";
import { sampleNote } from "./test-fixtures";
import { typeText } from "../../helpers/view-events.test-support";

// The service: every create and update the composer sends, in order.
const sent: Array<[string, Record<string, unknown>]> = [];
// The requests sent to outlive the page.
const keptAlive: string[] = [];
let refuse = false;
vi.mock("../../shell/api", () => ({
  api: {
    notesCreate: async (options: { body: Partial<Note>; keepalive?: boolean }) => {
      sent.push(["create", options.body]);
      if (options.keepalive) keptAlive.push("create");
      if (refuse) throw new Error("disk full");
      return sampleNote({ ...options.body, id: "made" });
    },
    notesUpdate: async (id: string, options: { body: Partial<Note> }) => {
      sent.push([`update ${id}`, options.body]);
      return sampleNote({ ...options.body, id });
    },
  },
  callRoute: async () => {
    throw new Error("no route");
  },
  hasRoute: () => false,
}));

const { NoteComposer } = await import("./NoteComposer");
const dom = mountedRoot();

const byTestId = <T extends Element = HTMLElement>(id: string) =>
  dom.container.querySelector<T>(`[data-testid="${id}"]`)!;
const click = (element: Element) =>
  act(async () => {
    element.dispatchEvent(new MouseEvent("click", { bubbles: true }));
  });
const wait = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

const created: Note[] = [];
const toasts: string[] = [];
// The board's copy of each note, as its cards change it.
const board = new Map<string, Note>();
const mount = (folderFilter = "all") =>
  renderInLanguage(
    dom,
    "en",
    <NoteComposer
      folderFilter={folderFilter}
      labelsInUse={[]}
      showToast={(text) => toasts.push(text)}
      onCreated={(note) => {
        created.push(note);
        board.set(note.id, note);
      }}
      onUpdated={(note) => board.set(note.id, note)}
      noteOnBoard={(id) => board.get(id)}
    />,
  );

beforeEach(() => {
  vi.useFakeTimers();
  refuse = false;
  toasts.length = 0;
  sent.length = 0;
  keptAlive.length = 0;
  created.length = 0;
  board.clear();
});
afterEach(() => vi.useRealTimers());

describe("the composer's autosave", () => {
  it("creates exactly one note for fast typing, 300 ms after the last key, and updates it later", async () => {
    await mount("Work");
    await click(byTestId("nt-create"));
    const title = byTestId<HTMLInputElement>("nt-new-title");
    for (const text of ["S", "Sh", "Sho", "Shop"]) {
      await typeText(title, text);
      await wait(200);
    }
    expect(sent).toEqual([]);
    await wait(100);
    expect(sent).toEqual([
      [
        "create",
        { title: "Shop", body: "", color: "default", pinned: false, labels: [], folder: "Work", checklist: [] },
      ],
    ]);
    expect(created.map((n) => n.id)).toEqual(["made"]);
    await typeText(byTestId<HTMLTextAreaElement>("nt-new-body"), "milk");
    await wait(300);
    expect(sent.map(([what]) => what)).toEqual(["create", "update made"]);
    expect(sent[1][1]).toEqual({ body: "milk" });
  });

  it("updates the note it made with only the fields typed since, so a pin or tick on its card stays", async () => {
    await mount("Work");
    await click(byTestId("nt-create"));
    await click(byTestId("nt-new-checklist-toggle"));
    await typeText(byTestId<HTMLInputElement>("nt-new-title"), "Shop");
    await typeText(byTestId<HTMLInputElement>("nt-new-check"), "Milk");
    await act(async () => {
      byTestId("nt-new-check").dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
    });
    await wait(300);
    expect(sent.map(([what]) => what)).toEqual(["create"]);
    // The card of the new note is pinned and its item ticked meanwhile; the composer goes on.
    await typeText(byTestId<HTMLTextAreaElement>("nt-new-body"), "two litres");
    await wait(300);
    await typeText(byTestId<HTMLInputElement>("nt-new-title"), "Shopping");
    await click(byTestId("nt-create"));
    await wait(0);
    expect(sent.slice(1)).toEqual([
      ["update made", { body: "two litres" }],
      ["update made", { title: "Shopping" }],
    ]);
  });

  it("keeps a tick given on the card when the composer changes another item of the checklist", async () => {
    await mount();
    await click(byTestId("nt-create"));
    await click(byTestId("nt-new-checklist-toggle"));
    const adder = byTestId<HTMLInputElement>("nt-new-check");
    const enter = () =>
      act(async () => {
        adder.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
      });
    await typeText(adder, "Milk");
    await enter();
    await wait(300);
    expect(sent.map(([what]) => what)).toEqual(["create"]);
    // The card ticks "Milk"; the composer then adds "Bread".
    const stored = board.get("made")!;
    board.set("made", { ...stored, checklist: stored.checklist.map((item) => ({ ...item, done: true })) });
    await typeText(adder, "Bread");
    await enter();
    await wait(300);
    expect(sent).toHaveLength(2);
    const checklist = sent[1][1].checklist as Array<{ text: string; done: boolean }>;
    expect(checklist.map(({ text, done }) => [text, done])).toEqual([
      ["Milk", true],
      ["Bread", false],
    ]);
  });

  it("saves a note holding only a typed checklist item when it is closed, and empties itself", async () => {
    await mount();
    await click(byTestId("nt-create"));
    await click(byTestId("nt-new-checklist-toggle"));
    await typeText(byTestId<HTMLInputElement>("nt-new-check"), "  Call Ada ");
    await click(byTestId("nt-create"));
    await wait(0);
    expect(sent).toHaveLength(1);
    expect(sent[0][0]).toBe("create");
    expect(sent[0][1].checklist).toEqual([{ id: expect.stringMatching(/^nc_\d+_0$/), text: "Call Ada", done: false }]);
    expect(byTestId<HTMLInputElement>("nt-new-title").value).toBe("");
    expect(dom.container.querySelector("[data-testid=nt-new-body]")).toBeNull();
    await wait(1000);
    expect(sent).toHaveLength(1);
  });

  it("stays open with its text when the closing save is refused, and says why", async () => {
    refuse = true;
    await mount();
    await click(byTestId("nt-create"));
    await typeText(byTestId<HTMLInputElement>("nt-new-title"), "Plan");
    await click(byTestId("nt-create"));
    await wait(0);
    expect(toasts).toEqual(["disk full"]);
    expect(byTestId<HTMLInputElement>("nt-new-title").value).toBe("Plan");
    expect(byTestId("nt-new-status").getAttribute("data-status")).toBe("error");
    refuse = false;
    await click(byTestId("nt-create"));
    await wait(0);
    expect(created.map((n) => n.title)).toEqual(["Plan"]);
    expect(byTestId<HTMLInputElement>("nt-new-title").value).toBe("");
  });

  it("saves nothing for an opened and closed composer without content", async () => {
    await mount();
    await click(byTestId("nt-create"));
    await click(byTestId("nt-create"));
    await wait(1000);
    expect(sent).toEqual([]);
  });
});

describe("the composer as the page is left", () => {
  it("sends what was typed at once, in a request that outlives the page, without the autosave's wait", async () => {
    await mount();
    await click(byTestId("nt-create"));
    await typeText(byTestId<HTMLInputElement>("nt-new-title"), "Typed before the reload");
    await act(async () => window.dispatchEvent(new Event("pagehide")));
    expect(sent.map(([what, body]) => [what, body.title])).toEqual([["create", "Typed before the reload"]]);
    expect(keptAlive).toEqual(["create"]);
  });
});
