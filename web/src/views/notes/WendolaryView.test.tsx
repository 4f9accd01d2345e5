import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { renderInLanguage } from "../../i18n/in-language.test-support";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { clearViewCacheMemoryForTest } from "../../helpers/viewCache";
import { forgetKeptState } from "../../helpers/kept-state";
import { NOTES_PING_KEY } from "./notes-rules";
import { sampleNote } from "./test-fixtures";
import { click, moduleViewProps, settle, typeText } from "../../helpers/view-events.test-support";
import { resetProfileDocumentForTest } from "../../shell/profile-document";

// The service: one stored note and the user's profile; the test counts how often the board
// reads the notes and lists the profile calls. Signed out unless a test signs in.
let listed = 0;
let signedIn = false;
let profile: Record<string, unknown> = {};
const calls: string[] = [];
let refuseSaves = false;
let notes = () => [sampleNote({ id: "n1", title: "Groceries", body: "Milk" })];
let projects: unknown[] = [];
// While set, each notes list waits here for the test to release it.
let heldLists: Array<() => void> | null = null;
vi.mock("../../shell/api", () => ({
  api: {
    notesList: async () => {
      listed += 1;
      const answer = notes();
      if (heldLists) await new Promise<void>((resolve) => heldLists!.push(resolve));
      return answer;
    },
    projectsList: async () => projects,
    authQuendrialStatus: async () => ({ authenticated: signedIn }),
    profileGet: async () => profile,
    profilePut: async (options: { body: Record<string, unknown> }) => {
      calls.push(`put ${JSON.stringify(options.body.sync_mask)}`);
      profile = options.body;
      return profile;
    },
    notesUpdate: async (id: string, options: { body: Record<string, unknown>; keepalive?: boolean }) => {
      calls.push(`update ${id} ${String(options.body.title)}${options.keepalive ? " (outliving the page)" : ""}`);
      if (refuseSaves) throw new Error("disk full");
      return sampleNote({ id, title: String(options.body.title), body: "Milk", updated_at_ms: 7 });
    },
    notesDelete: async (id: string) => calls.push(`delete ${id}`),
    notesCreate: async (options: { body: Record<string, unknown> }) => {
      calls.push(`create ${String(options.body.title)}`);
      if (heldLists) await new Promise<void>((resolve) => heldLists!.push(resolve));
      return sampleNote({ id: "n2", title: String(options.body.title), parent_note_id: "n1" });
    },
    profileCloudPull: async () => calls.push("pull"),
    profileCloudPush: async () => calls.push("push"),
  },
  callRoute: async () => {
    throw new Error("no route");
  },
  hasRoute: (name: string) => signedIn && (name === "auth_quendrial_status" || name === "profile_get"),
  hasSocket: () => false,
}));

const { default: WendolaryView } = await import("./WendolaryView");
const dom = mountedRoot();

const toasts: string[] = [];
const mount = async (address: string) => {
  window.history.replaceState(null, "", address);
  await renderInLanguage(dom, "en", <WendolaryView {...moduleViewProps("wendolary", toasts)} />);
  await settle();
};
// What another window's save and the window's focus look like to this one.
const announcements = async () => {
  await act(async () => {
    window.dispatchEvent(new StorageEvent("storage", { key: NOTES_PING_KEY, newValue: "n1:5" }));
    window.dispatchEvent(new Event("focus"));
  });
  await settle();
};

beforeEach(() => {
  notes = () => [sampleNote({ id: "n1", title: "Groceries", body: "Milk" })];
  projects = [];
  heldLists = null;
  listed = 0;
  signedIn = false;
  refuseSaves = false;
  profile = {};
  calls.length = 0;
  toasts.length = 0;
  resetProfileDocumentForTest();
  localStorage.clear();
  sessionStorage.clear();
  clearViewCacheMemoryForTest();
  forgetKeptState();
});
afterEach(() => window.history.replaceState(null, "", "/"));

describe("the notes board's reloads", () => {
  it("follow another window's save and the window's focus on the main board", async () => {
    await mount("/");
    const before = listed;
    await announcements();
    expect(listed).toBe(before + 2);
  });

  it("keep the newer board when a reload asked before it answers after it", async () => {
    await mount("/");
    heldLists = [];
    const lists = heldLists;
    await act(async () => {
      window.dispatchEvent(new StorageEvent("storage", { key: NOTES_PING_KEY, newValue: "n1:5" }));
    });
    notes = () => [sampleNote({ id: "n1", title: "Groceries and bread", body: "Milk" })];
    await act(async () => {
      window.dispatchEvent(new Event("focus"));
    });
    await vi.waitFor(() => expect(lists).toHaveLength(2));
    await act(async () => lists[1]());
    await vi.waitFor(() => expect(dom.container.textContent).toContain("Groceries and bread"));
    await act(async () => lists[0]());
    await settle();
    expect(dom.container.textContent).toContain("Groceries and bread");
  });

  it("do not bring back a note deleted while a reload asked before the delete was under way", async () => {
    await mount("/");
    heldLists = [];
    const lists = heldLists;
    await act(async () => {
      window.dispatchEvent(new Event("focus"));
    });
    await vi.waitFor(() => expect(lists).toHaveLength(1));
    await click(dom.container.querySelector("[data-testid=nt-delete]"));
    expect(calls).toEqual(["delete n1"]);
    await vi.waitFor(() => expect(dom.container.querySelector("[data-testid=nt-delete]")).toBeNull());
    await act(async () => lists[0]());
    await settle();
    expect(dom.container.querySelector("[data-testid=nt-delete]")).toBeNull();
  });

  it("happen in a note window too, whose editor takes the newer copy while it holds no edit", async () => {
    await mount("/?app=wendolary&note=n1");
    expect(dom.container.querySelector<HTMLInputElement>("[data-testid=nt-edit-title]")!.value).toBe("Groceries");
    const before = listed;
    await announcements();
    expect(listed).toBe(before + 2);
  });

  it.each([
    ["a blank note id", "/?app=wendolary&note=%20%20"],
    ["a note id in a window of no module", "/?note=n1"],
    ["a note id in another module's window", "/?app=hub&note=n1"],
  ])("show the board, not a note window, for %s", async (_case, address) => {
    await mount(address);
    expect(dom.container.querySelector("[data-testid=nt-missing]")).toBeNull();
    expect(dom.container.querySelector("[data-testid=nt-edit-title]")).toBeNull();
    expect(dom.container.querySelector("[data-testid=nt-delete]")).not.toBeNull();
  });

  it("open the note whose id is written with blanks around it", async () => {
    await mount("/?app=wendolary&note=%20n1%20");
    expect(dom.container.querySelector<HTMLInputElement>("[data-testid=nt-edit-title]")!.value).toBe("Groceries");
  });

  it("say so in a note window whose note is gone", async () => {
    await mount("/?app=wendolary&note=gone");
    expect(dom.container.querySelector("[data-testid=nt-missing]")!.textContent).toContain(
      "This note was not found or has been deleted.",
    );
  });
});

describe("the notes cloud sync", () => {
  it("syncs once when the board opens with the notes in the sync, and reads the board again", async () => {
    signedIn = true;
    profile = { sync_mask: { cloud_sync_enabled: true } };
    await mount("/");
    expect(calls).toEqual(["pull", "push"]);
    expect(listed).toBeGreaterThanOrEqual(2);
    expect(dom.container.querySelector("[data-testid=nt-syncbar]")!.getAttribute("data-state")).toBe("on");
  });

  it("is not started by a note window", async () => {
    signedIn = true;
    profile = { sync_mask: { cloud_sync_enabled: true } };
    await mount("/?app=wendolary&note=n1");
    expect(calls).toEqual([]);
  });

  it("is turned on from the bar with one sync, not a second one when it comes on", async () => {
    signedIn = true;
    profile = { sync_mask: { cloud_sync_enabled: false } };
    await mount("/");
    expect(dom.container.querySelector("[data-testid=nt-syncbar]")!.getAttribute("data-state")).toBe("off");
    await click(dom.container.querySelector("[data-testid=nt-sync-enable]"));
    expect(calls).toEqual(['put {"cloud_sync_enabled":true,"notes":true}', "pull", "push"]);
    expect(toasts).toEqual(["Wendolary cloud sync enabled & synced!"]);
    expect(dom.container.querySelector("[data-testid=nt-syncbar]")!.getAttribute("data-state")).toBe("on");
  });
});

describe("the note editor", () => {
  const editor = () => dom.container.querySelector("[data-testid=nt-editor]");
  const open = async () => {
    await mount("/");
    await click(dom.container.querySelector("[data-testid=nt-card]"));
    await typeText(dom.container.querySelector<HTMLInputElement>("[data-testid=nt-edit-title]")!, "Shopping");
  };

  it("stays open with its text and a retry when the closing save is refused, and closes once it is saved", async () => {
    refuseSaves = true;
    await open();
    await click(dom.container.querySelector("[data-testid=nt-editor-done]"));
    expect(editor()).not.toBeNull();
    expect(toasts).toEqual(["disk full"]);
    expect(dom.container.querySelector<HTMLInputElement>("[data-testid=nt-edit-title]")!.value).toBe("Shopping");
    refuseSaves = false;
    await click(dom.container.querySelector("[data-testid=nt-save-retry]"));
    expect(dom.container.querySelector("[data-testid=nt-save-state]")!.textContent).toBe("Saved automatically");
    await click(dom.container.querySelector("[data-testid=nt-editor-done]"));
    expect(editor()).toBeNull();
    // (The 300 ms autosave may have tried once more in between: every try sent the typed title.)
    const updates = calls.filter((c) => c.startsWith("update"));
    expect(updates.length).toBeGreaterThanOrEqual(2);
    expect(new Set(updates)).toEqual(new Set(["update n1 Shopping"]));
  });

  it("closes with the reason when another window deleted its note, and sends no save to that note", async () => {
    await open();
    // Another window deletes the note; this board hears of it and reads the notes again.
    notes = () => [];
    const before = calls.length;
    await announcements();
    expect(editor()).toBeNull();
    expect(toasts).toEqual(["This note was not found or has been deleted."]);
    await settle();
    expect(calls.slice(before).filter((c) => c.startsWith("update"))).toEqual([]);
  });

  it("opens on a note no save runs for as saved, and says Saving only once it is edited", async () => {
    await mount("/");
    await click(dom.container.querySelector("[data-testid=nt-card]"));
    const state = () => dom.container.querySelector("[data-testid=nt-save-state]")!.textContent;
    expect(state()).toBe("Autosave on");
    await typeText(dom.container.querySelector<HTMLInputElement>("[data-testid=nt-edit-title]")!, "Shopping");
    expect(state()).toBe("Saving...");
    expect(calls.filter((c) => c.startsWith("update"))).toEqual([]);
  });

  it("sends the typed text at once as the page is left, in a request that outlives the page", async () => {
    await open();
    expect(calls.filter((c) => c.startsWith("update"))).toEqual([]);
    await act(async () => window.dispatchEvent(new Event("pagehide")));
    await settle();
    expect(calls.filter((c) => c.startsWith("update"))).toEqual(["update n1 Shopping (outliving the page)"]);
  });

  it("is not closed by a press on its backdrop, which points to Done instead", async () => {
    await open();
    await act(async () => {
      dom.container
        .querySelector("[data-testid=nt-editor-backdrop]")!
        .dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    });
    expect(editor()).not.toBeNull();
    expect(dom.container.querySelector("[data-testid=nt-nudge]")!.textContent).toBe(
      "Click-out protected · Use Done / X",
    );
    expect(dom.container.querySelector("[data-testid=nt-editor-done]")!.className).toContain("nt-pulse");
  });
});

describe("a card from the keyboard", () => {
  it("opens the editor from its title's button, and the focus comes back to that button when the editor closes", async () => {
    await mount("/");
    const title = dom.container.querySelector<HTMLButtonElement>(
      "[data-testid=nt-card] button[data-testid=nt-card-open]",
    )!;
    expect(title.textContent).toBe("Groceries");
    title.focus();
    await click(title);
    expect(dom.container.querySelector("[data-testid=nt-editor]")).not.toBeNull();
    await click(dom.container.querySelector("[data-testid=nt-editor-done]"));
    await settle();
    expect(dom.container.querySelector("[data-testid=nt-editor]")).toBeNull();
    expect(document.activeElement).toBe(
      dom.container.querySelector("[data-testid=nt-card] button[data-testid=nt-card-open]"),
    );
  });
});

describe("a note linked to a task", () => {
  it("names the columns of the service's own board in the page's language, and a renamed one as it is", async () => {
    // The board the service makes for a new project, with its Hungarian names; one column renamed.
    const column = (id: string, name: string, is_done = false) => ({ id, name, color: "#64748b", is_done });
    projects = [
      {
        id: "p1",
        name: "Launch",
        color: "#2563eb",
        tasks: [{ id: "t1", title: "Ship it", status: "in_progress", priority: "high", board_id: "default" }],
        boards: [
          {
            id: "default",
            name: "Fő tábla",
            columns: [
              column("todo", "Teendő"),
              column("in_progress", "Folyamatban"),
              column("review", "QA kör"),
              column("done", "Kész", true),
            ],
          },
        ],
      },
    ];
    notes = () => [sampleNote({ id: "n1", title: "Linked", linked_project_id: "p1", linked_task_id: "t1" })];
    await mount("/");
    const select = dom.container.querySelector<HTMLSelectElement>("[data-testid=nt-card-task-status]")!;
    expect([...select.options].map((o) => o.textContent)).toEqual(["To Do", "In Progress", "QA kör", "Done"]);
    expect(select.value).toBe("in_progress");
  });
});

describe("the note editor's sub-notes", () => {
  it("adds one sub-note however often Add or Enter is pressed while it is stored", async () => {
    await mount("/?app=wendolary&note=n1");
    const title = dom.container.querySelector<HTMLInputElement>("[data-testid=nt-subnote-new]")!;
    await typeText(title, "Bread");
    heldLists = [];
    const held = heldLists;
    const add = dom.container.querySelector<HTMLButtonElement>("[data-testid=nt-subnote-add]")!;
    await click(add);
    expect(add.disabled).toBe(true);
    await click(add);
    await act(async () => {
      title.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
    });
    expect(calls.filter((call) => call.startsWith("create"))).toEqual(["create Bread"]);
    heldLists = null;
    await act(async () => held.forEach((release) => release()));
    await vi.waitFor(() => expect(toasts).toContain("Sub-note added: Bread"));
    expect(calls.filter((call) => call.startsWith("create"))).toEqual(["create Bread"]);
  });

  it("keeps a sub-note title and an attachment typed but not added with their note when the editor closes", async () => {
    notes = () => [sampleNote({ id: "n1", title: "Groceries" }), sampleNote({ id: "n3", title: "Trip" })];
    await mount("/");
    const card = (title: string) => dom.container.querySelector(`[data-testid=nt-card][data-title=${title}]`);
    const field = (id: string) => dom.container.querySelector<HTMLInputElement>(`[data-testid=${id}]`);
    await click(card("Groceries"));
    await typeText(field("nt-subnote-new")!, "Bread");
    await click(field("nt-advanced"));
    await typeText(field("nt-attach-uri")!, "local:///home/list.txt");
    await click(field("nt-editor-done"));
    expect(field("nt-editor")).toBeNull();
    await click(card("Trip"));
    expect(field("nt-subnote-new")!.value).toBe("");
    expect(field("nt-attach-uri")).toBeNull();
    await click(field("nt-editor-done"));
    await click(card("Groceries"));
    expect(field("nt-subnote-new")!.value).toBe("Bread");
    expect(field("nt-attach-uri")!.value).toBe("local:///home/list.txt");
    expect(calls.filter((c) => c.startsWith("create") || c.startsWith("update"))).toEqual([]);
  });
});

describe("a card's inline checklist item", () => {
  const adder = () => dom.container.querySelector<HTMLInputElement>("[data-testid=nt-card-item-new]");
  const enter = async (input: HTMLInputElement) => {
    await act(async () => {
      input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
    });
    await settle();
  };

  it("stays typed in the open adder when the service refuses it, and closes once it is stored", async () => {
    refuseSaves = true;
    await mount("/");
    await click(dom.container.querySelector("[data-testid=nt-card-add-item]"));
    await typeText(adder()!, "Eggs");
    await enter(adder()!);
    expect(toasts).toEqual(["disk full"]);
    expect(adder()?.value).toBe("Eggs");
    refuseSaves = false;
    await enter(adder()!);
    expect(adder()).toBeNull();
    expect(toasts).toEqual(["disk full", "Task added to note."]);
  });

  it("gives the focus back to the card's add button when Escape closes it", async () => {
    await mount("/");
    await click(dom.container.querySelector("[data-testid=nt-card-add-item]"));
    await typeText(adder()!, "Eggs");
    adder()!.focus();
    await act(async () => {
      adder()!.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    });
    await settle();
    expect(adder()).toBeNull();
    expect(document.activeElement).toBe(dom.container.querySelector("[data-testid=nt-card-add-item]"));
  });
});
