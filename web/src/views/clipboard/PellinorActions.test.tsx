import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { renderInLanguage } from "../../i18n/in-language.test-support";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { clearViewCacheMemoryForTest, writeViewCache } from "../../helpers/viewCache";
import type { ModuleViewProps } from "../../shell/views";
import type { ClipboardItem } from "./clipboard-rules";
import { clipItem } from "./clip-item.test-support";
import { click, moduleViewProps, settle, typeText } from "../../helpers/view-events.test-support";

// The service: a list of items, the desktop clipboard's answer chosen per test, and every create
// body kept. While `holdLists` is set, a list's answer (the items as they were when asked) and a
// note's answer wait in `held` until the test lets them go.
let items: ClipboardItem[] = [];
let osAnswer: { captured: boolean; deduplicated?: boolean; item?: ClipboardItem | null } = { captured: false };
const created: Array<Record<string, unknown>> = [];
const notes: Array<Record<string, unknown>> = [];
let holdLists = false;
// While set, a list read fails.
let refuseLists = false;
const held: Array<() => void> = [];
const hold = <T,>(answer: T) => new Promise<T>((resolve) => held.push(() => resolve(answer)));
vi.mock("../../shell/api", () => ({
  api: {
    pellinorList: () =>
      refuseLists
        ? Promise.reject(new Error("list unavailable"))
        : holdLists
          ? hold([...items])
          : Promise.resolve(items),
    notesCreate: (options: { body: Record<string, unknown> }) => {
      notes.push(options.body);
      return hold({ id: `note${notes.length}` });
    },
    pellinorCaptureOs: async () => osAnswer,
    pellinorCreate: async (options: { body: Partial<ClipboardItem> }) => {
      created.push(options.body);
      const item = clip({ ...options.body, id: `new${created.length}` });
      items = [item, ...items];
      return item;
    },
  },
  callRoute: async () => {
    throw new Error("no route");
  },
  hasRoute: () => false,
}));

const clip = (fields: Partial<ClipboardItem>) => clipItem({ workspace_id: "default", created_at_ms: 1, ...fields });

const { default: PellinorView } = await import("./PellinorView");
const { forgetKeptState } = await import("../../helpers/kept-state");
const dom = mountedRoot();

const byTestId = <T extends Element>(id: string) => dom.container.querySelector<T>(`[data-testid=${id}]`);
const selectedId = () => dom.container.querySelector(".cb-item.selected")?.getAttribute("data-id");
const status = () => byTestId("cb-status")?.textContent;

function setBrowserClipboard(text: string | null) {
  Object.defineProperty(navigator, "clipboard", {
    configurable: true,
    value: text === null ? undefined : { readText: async () => text, writeText: async () => undefined },
  });
}

async function draw(props: Partial<ModuleViewProps> = {}) {
  await renderInLanguage(dom, "en", <PellinorView {...moduleViewProps("pellinor", [], props)} />);
  await settle();
}

beforeEach(() => {
  sessionStorage.clear();
  forgetKeptState();
  clearViewCacheMemoryForTest();
  items = [clip({ id: "c1", title: "first" }), clip({ id: "c2", title: "second", content: "same text" })];
  osAnswer = { captured: false };
  created.length = 0;
  notes.length = 0;
  held.length = 0;
  holdLists = false;
  refuseLists = false;
  setBrowserClipboard(null);
});

/** Lets the held answer at `index` go. */
async function release(index: number) {
  const [answer] = held.splice(index, 1);
  answer();
  await settle();
}
const listedIds = () =>
  [...dom.container.querySelectorAll("[data-testid=cb-item]")].map((row) => row.getAttribute("data-id"));

describe("the order of the list's answers", () => {
  it("keeps a captured item when the opening read, asked before the capture, answers last", async () => {
    // The list kept from the last visit is shown at once while the opening read is still out.
    writeViewCache("pellinor_v1", items);
    holdLists = true;
    await draw();
    const captured = clip({ id: "c3", title: "captured" });
    items = [captured, ...items];
    osAnswer = { captured: true, item: captured };
    await click(byTestId("cb-capture"));
    expect(held).toHaveLength(2);
    await release(1);
    expect(listedIds()).toEqual(["c3", "c1", "c2"]);
    await release(0);
    expect(listedIds()).toEqual(["c3", "c1", "c2"]);
    expect(selectedId()).toBe("c3");
  });
});

describe("handing an item to a note", () => {
  it("makes one note however often the button is clicked while the first is being made", async () => {
    const opened: string[] = [];
    await draw({ onOpenModule: (id: string) => opened.push(id) });
    await click(byTestId("cb-to-note"));
    expect(byTestId<HTMLButtonElement>("cb-to-note")!.disabled).toBe(true);
    await act(async () => byTestId("cb-to-note")!.dispatchEvent(new MouseEvent("click", { bubbles: true })));
    expect(notes).toHaveLength(1);
    await release(0);
    expect(opened).toEqual(["wendolary"]);
    expect(byTestId<HTMLButtonElement>("cb-to-note")!.disabled).toBe(false);
  });
});

describe("capturing the clipboard", () => {
  it("selects an item the desktop clipboard already holds and says it is in the list", async () => {
    await draw();
    osAnswer = { captured: true, deduplicated: true, item: items[1] };
    await click(byTestId("cb-capture"));
    expect(selectedId()).toBe("c2");
    expect(status()).toBe("This clipboard item is already in your Pellinor list.");
    expect(created).toEqual([]);
  });

  it("stores a browser text with a brace as code, titled by its first line cut to 48 characters", async () => {
    await draw({ workspace: { id: "ws1", name: "Team" } as ModuleViewProps["workspace"] });
    const firstLine = `const answer = { value: 42 } // ${"x".repeat(40)}`;
    setBrowserClipboard(`  ${firstLine}\nsecond line`);
    await click(byTestId("cb-capture"));
    expect(created).toEqual([
      {
        kind: "code",
        title: firstLine.slice(0, 48),
        content: `  ${firstLine}\nsecond line`,
        source_app: "Browser Clipboard",
        workspace_id: "ws1",
        sync_scope: "default",
        share_scope: "private",
      },
    ]);
    expect(selectedId()).toBe("new1");
    expect(status()).toBe("Browser clipboard saved!");
  });

  it("says the clipboard is empty when neither the desktop nor the browser has text", async () => {
    await draw();
    setBrowserClipboard("   ");
    await click(byTestId("cb-capture"));
    expect(created).toEqual([]);
    expect(status()).toBe("System clipboard is currently empty.");
  });
});

describe("choosing an item from the keyboard", () => {
  it("each card's title is a button that selects its item for the detail editor", async () => {
    await draw();
    const titles = [...dom.container.querySelectorAll<HTMLButtonElement>("[data-testid=cb-select]")];
    expect(titles.map((button) => [button.tagName, button.textContent, button.getAttribute("aria-pressed")])).toEqual([
      ["BUTTON", "first", "true"],
      ["BUTTON", "second", "false"],
    ]);
    await click(titles[1]);
    expect(selectedId()).toBe("c2");
    expect(byTestId<HTMLInputElement>("cb-edit-title")!.value).toBe("second");
  });
});

describe("the compact form's keys", () => {
  it("keep the item Down and Up make active in sight", async () => {
    const shown: Array<string | null> = [];
    const real = Object.getOwnPropertyDescriptor(Element.prototype, "scrollIntoView");
    Element.prototype.scrollIntoView = function (this: HTMLElement) {
      shown.push(this.getAttribute("data-id"));
    };
    try {
      await draw({ phone: true });
      shown.length = 0;
      const search = byTestId<HTMLInputElement>("cb-search")!;
      const key = (name: string) =>
        act(async () => {
          search.dispatchEvent(new KeyboardEvent("keydown", { key: name, bubbles: true, cancelable: true }));
        });
      await key("ArrowDown");
      await key("ArrowUp");
      expect(shown).toEqual(["c2", "c1"]);
    } finally {
      if (real) Object.defineProperty(Element.prototype, "scrollIntoView", real);
      else delete (Element.prototype as { scrollIntoView?: unknown }).scrollIntoView;
    }
  });
});

describe("the new-item form", () => {
  it("titles an item without a title by the first 48 characters of its content and selects it", async () => {
    await draw();
    await click(byTestId("cb-new-open"));
    const content = `  ${"y".repeat(60)}  `;
    await typeText(byTestId("cb-new-content")!, content);
    await typeText(byTestId("cb-new-tags")!, " a, ,b ");
    await click(byTestId("cb-add"));
    expect(created[0]).toMatchObject({
      kind: "prompt",
      title: "y".repeat(48),
      content,
      source_app: "Pellinor Studio",
      tags: ["a", "b"],
      workspace_id: "default",
    });
    expect(selectedId()).toBe("new1");
    expect(byTestId("cb-new")).toBeNull();
    expect(status()).toBe("New Pellinor item created.");
  });

  it("creates the item on Enter in its title field, and nothing while title and content are blank", async () => {
    await draw();
    await click(byTestId("cb-new-open"));
    const title = byTestId<HTMLInputElement>("cb-new-title")!;
    await act(async () => title.form!.requestSubmit());
    expect(created).toEqual([]);
    await typeText(title, "Standup notes");
    await act(async () => title.form!.requestSubmit());
    expect(created[0]).toMatchObject({ title: "Standup notes", source_app: "Pellinor Studio" });
    expect(byTestId("cb-new")).toBeNull();
  });
});

describe("the launcher row", () => {
  it("offers the this-workspace switch only inside a workspace, and the marketplace when the frame has it", async () => {
    const openStore = vi.fn();
    await draw({ onOpenMarketplace: openStore });
    expect(byTestId("cb-workspace-only")).toBeNull();
    expect(dom.container.querySelectorAll("[data-testid=cb-item]")).toHaveLength(2);
    await click(byTestId("cb-open-store"));
    expect(openStore).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["Alapértelmezett munkaterület", "This workspace only (Default workspace)"],
    ["Team", "This workspace only (Team)"],
    ["", "This workspace only (ws1)"],
  ])("names the workspace %j of the this-workspace switch in the page's language", async (name, label) => {
    await draw({ workspace: { id: "ws1", name } as ModuleViewProps["workspace"] });
    expect(byTestId("cb-workspace-only")?.closest("label")?.textContent).toBe(label);
  });

  it("has no marketplace button without one", async () => {
    await draw();
    expect(byTestId("cb-open-store")).toBeNull();
  });
});

describe("a capture whose list reload fails", () => {
  it.each([
    ["the desktop clipboard", true],
    ["the browser's clipboard", false],
  ])("from %s keeps the load error and still shows the new item selected", async (_from, desktop) => {
    await draw();
    const captured = clip({ id: "os1", title: "captured text" });
    if (desktop) {
      osAnswer = { captured: true, item: captured };
      items = [captured, ...items];
    } else setBrowserClipboard("captured text");
    refuseLists = true;
    await click(byTestId("cb-capture"));
    await settle();
    const newId = desktop ? "os1" : "new1";
    expect(byTestId("read-failure")?.textContent).toContain("Load error: list unavailable");
    expect(dom.container.querySelector(".cb-item")?.getAttribute("data-id")).toBe(newId);
    expect(selectedId()).toBe(newId);
  });
});
