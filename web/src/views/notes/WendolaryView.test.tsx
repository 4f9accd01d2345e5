import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { renderInLanguage } from "../../i18n/in-language.test-support";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { clearViewCacheMemoryForTest } from "../../helpers/viewCache";
import { NOTES_PING_KEY } from "./notes-rules";
import { sampleNote } from "./test-fixtures";
import { settle } from "../projects/view-events.test-support";

// The service: one stored note; the test counts how often the board reads the notes.
let listed = 0;
vi.mock("../../shell/api", () => ({
  api: {
    notesList: async () => {
      listed += 1;
      return [sampleNote({ id: "n1", title: "Groceries", body: "Milk" })];
    },
    projectsList: async () => [],
  },
  callRoute: async () => {
    throw new Error("no route");
  },
  hasRoute: () => false,
  hasSocket: () => false,
}));

const { default: WendolaryView } = await import("./WendolaryView");
const dom = mountedRoot();

const mount = async (address: string) => {
  window.history.replaceState(null, "", address);
  const props = { moduleId: "wendolary", onHome: () => {}, showToast: () => {}, phone: false, popout: false };
  await renderInLanguage(dom, "en", <WendolaryView {...props} />);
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
  listed = 0;
  localStorage.clear();
  sessionStorage.clear();
  clearViewCacheMemoryForTest();
});
afterEach(() => window.history.replaceState(null, "", "/"));

describe("the notes board's reloads", () => {
  it("follow another window's save and the window's focus on the main board", async () => {
    await mount("/");
    const before = listed;
    await announcements();
    expect(listed).toBe(before + 2);
  });

  it("never happen in a note window, which shows only its note's editor", async () => {
    await mount("/?app=wendolary&note=n1");
    expect(dom.container.querySelector<HTMLInputElement>("[data-testid=nt-edit-title]")!.value).toBe("Groceries");
    const before = listed;
    await announcements();
    expect(listed).toBe(before);
  });

  it("say so in a note window whose note is gone", async () => {
    await mount("/?app=wendolary&note=gone");
    expect(dom.container.querySelector("[data-testid=nt-missing]")!.textContent).toContain(
      "This note was not found or has been deleted.",
    );
  });
});
