import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { renderInLanguage } from "../../i18n/in-language.test-support";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { clearViewCacheMemoryForTest } from "../../helpers/viewCache";
import { forgetKeptState } from "../../helpers/kept-state";
import { click, moduleViewProps, settle, typeText } from "../../helpers/view-events.test-support";
import { resetProfileDocumentForTest } from "../../shell/profile-document";
import { RequestFailure } from "../../shell/connection";
import type { Note } from "./notes-rules";
import { sampleNote } from "./test-fixtures";

// The service's one note, with the revision check of its saves: a save naming another revision
// than the stored one is refused with 409, as the service refuses it. `sent` lists the bodies of
// the saves that reached it, refused ones included.
let stored: Note;
let listsFail = false;
const sent: Array<Record<string, unknown>> = [];
vi.mock("../../shell/api", () => ({
  api: {
    notesList: async () => {
      if (listsFail) throw new Error("disk I/O error");
      return [stored];
    },
    projectsList: async () => [],
    notesUpdate: async (id: string, options: { body: Record<string, unknown> }) => {
      const { expected_updated_at_ms: revision, ...change } = options.body;
      sent.push(options.body);
      if (revision !== undefined && revision !== stored.updated_at_ms) {
        throw new RequestFailure("A rekordot időközben egy másik ablak módosította. Töltsd újra.", 409);
      }
      stored = { ...stored, ...change, id, updated_at_ms: stored.updated_at_ms + 1 };
      return stored;
    },
  },
  callRoute: async () => {
    throw new Error("no route");
  },
  hasRoute: () => false,
  hasSocket: () => false,
}));

const { default: WendolaryView } = await import("./WendolaryView");
const dom = mountedRoot();
const toasts: string[] = [];
const kWait = { timeout: 10_000 };

/** Another window's save: the stored note changes, and this window is not told. */
const otherWindowSaves = (change: Partial<Note>) => {
  stored = { ...stored, ...change, updated_at_ms: stored.updated_at_ms + 1 };
};
const field = <T extends Element>(id: string) => dom.container.querySelector<T>(`[data-testid=${id}]`);
const bodyBox = () => field<HTMLTextAreaElement>("nt-edit-body")!;
const openNoteWindow = async () => {
  window.history.replaceState(null, "", "/?app=wendolary&note=n1");
  await renderInLanguage(dom, "en", <WendolaryView {...moduleViewProps("wendolary", toasts)} />);
  await settle();
  expect(bodyBox().value).toBe("first text");
};

beforeEach(() => {
  stored = sampleNote({ id: "n1", title: "Shared", body: "first text", updated_at_ms: 100 });
  listsFail = false;
  sent.length = 0;
  toasts.length = 0;
  resetProfileDocumentForTest();
  localStorage.clear();
  sessionStorage.clear();
  clearViewCacheMemoryForTest();
  forgetKeptState();
});
afterEach(() => window.history.replaceState(null, "", "/"));

describe("a note save refused because another window changed the note", () => {
  it("keeps the typed body on the other window's title and saves both without a question", async () => {
    await openNoteWindow();
    otherWindowSaves({ title: "Shared plan" });
    await typeText(bodyBox(), "typed here");
    await vi.waitFor(() => expect(stored.body).toBe("typed here"), kWait);
    expect(stored.title).toBe("Shared plan");
    // The refused save, then the merged one: only the body, with the stored revision.
    expect(sent).toEqual([
      { body: "typed here", expected_updated_at_ms: 100 },
      { body: "typed here", expected_updated_at_ms: 101 },
    ]);
    expect(field<HTMLInputElement>("nt-edit-title")!.value).toBe("Shared plan");
    expect(bodyBox().value).toBe("typed here");
    expect(field("merge-conflicts")).toBeNull();
    expect(field("nt-stale")).toBeNull();
    expect(toasts).toEqual(["The other window's changes were taken in; yours were kept."]);
  });

  it.each([
    { side: "mine", body: "my text", saves: 2 },
    { side: "theirs", body: "their text", saves: 1 },
  ])(
    "where both changed the body shows both, sends nothing until chosen, and keeps $side",
    async ({ side, body, saves }) => {
      await openNoteWindow();
      otherWindowSaves({ body: "their text" });
      await typeText(bodyBox(), "my text");
      await vi.waitFor(() => expect(field("merge-conflict")).not.toBeNull(), kWait);
      const conflict = field<HTMLElement>("merge-conflict")!;
      expect(conflict.dataset.field).toBe("body");
      expect(conflict.querySelector("[data-testid=merge-mine]")!.textContent).toBe("my text");
      expect(conflict.querySelector("[data-testid=merge-theirs]")!.textContent).toBe("their text");
      expect(field("merge-conflicts")!.textContent).toContain("Another window changed these fields too.");
      // The typed text stays in the box, and Done sends nothing while the choice is open.
      expect(bodyBox().value).toBe("my text");
      expect(field("nt-save-state")!.textContent).toBe("Saving waits for your choice");
      await click(field("nt-editor-done"));
      expect(sent).toHaveLength(1);
      expect(stored.body).toBe("their text");

      await click(conflict.querySelector(`[data-testid=merge-keep-${side}]`));
      expect(field("merge-conflicts")).toBeNull();
      expect(bodyBox().value).toBe(body);
      await vi.waitFor(
        () => expect(field("nt-save-state")?.textContent).toMatch(/Saved automatically|Autosave on/),
        kWait,
      );
      expect(stored.body).toBe(body);
      expect(sent).toHaveLength(saves);
      if (saves === 2) expect(sent[1]).toEqual({ body: "my text", expected_updated_at_ms: 101 });
    },
  );

  it("keeps the choice and the typed text while another module shows, and offers it again on coming back", async () => {
    await openNoteWindow();
    otherWindowSaves({ body: "their text" });
    await typeText(bodyBox(), "my text");
    await vi.waitFor(() => expect(field("merge-conflict")).not.toBeNull(), kWait);
    // Another module takes the window: the notes view goes, and nothing is sent on leaving.
    await act(async () => dom.root.render(<div />));
    await settle();
    expect(sent).toHaveLength(1);
    await renderInLanguage(dom, "en", <WendolaryView {...moduleViewProps("wendolary", toasts)} />);
    await settle();
    expect(bodyBox().value).toBe("my text");
    expect(field("merge-conflict")!.querySelector("[data-testid=merge-theirs]")!.textContent).toBe("their text");
    await click(field("merge-keep-mine"));
    await vi.waitFor(() => expect(stored.body).toBe("my text"), kWait);
    expect(sent[1]).toEqual({ body: "my text", expected_updated_at_ms: 101 });
  });

  it("offers the reload, keeping the typed text, when the note cannot be read again", async () => {
    await openNoteWindow();
    otherWindowSaves({ title: "Shared plan" });
    listsFail = true;
    await typeText(bodyBox(), "typed here");
    await vi.waitFor(() => expect(field("nt-stale")).not.toBeNull(), kWait);
    expect(bodyBox().value).toBe("typed here");
    expect(sent).toHaveLength(1);
    expect(toasts).toEqual(["disk I/O error"]);
    // Reload shows the note as stored once it can be read.
    listsFail = false;
    await click(field("nt-stale-reload"));
    expect(field<HTMLInputElement>("nt-edit-title")!.value).toBe("Shared plan");
  });
});
