import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { renderInLanguage } from "../../i18n/in-language.test-support";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import type { ClipboardItem } from "./clipboard-rules";
import { clipItem } from "./clip-item.test-support";
import { enterValue } from "../../helpers/user-input.test-support";
import { settle } from "../../helpers/view-events.test-support";

// The service: one stored item, updated field by field as the route does. Each update is applied
// when it arrives; its answer is held until the test lets it go, so answers can come late.
let stored: ClipboardItem;
let clock = 100;
const sent: Array<Record<string, unknown>> = [];
const held: Array<() => void> = [];
vi.mock("../../shell/api", () => ({
  api: {
    pellinorList: async () => [stored],
    pellinorUpdate: (_id: string, options: { body: Partial<ClipboardItem> }) => {
      sent.push(options.body);
      stored = { ...stored, ...options.body, updated_at_ms: ++clock };
      const answer = { ...stored };
      return new Promise<ClipboardItem>((resolve) => held.push(() => resolve(answer)));
    },
    pellinorDelete: async (id: string) => {
      sent.push({ deleted: id });
      return { removed: true };
    },
  },
  callRoute: async () => {
    throw new Error("no route");
  },
  hasRoute: () => false,
}));

const { default: PellinorView } = await import("./PellinorView");
const { forgetKeptState } = await import("../../helpers/kept-state");
const dom = mountedRoot();

/** Lets the held answers go, the one at `index` of those held. */
const answer = async (index = 0) => {
  const [release] = held.splice(index, 1);
  release();
  await settle();
};
const byTestId = <T extends Element>(id: string, scope: ParentNode = dom.container) =>
  scope.querySelector<T>(`[data-testid=${id}]`)!;
const type = (element: HTMLInputElement | HTMLSelectElement, value: string) =>
  act(async () => enterValue(element, value));
const click = (element: Element) =>
  act(async () => {
    element.dispatchEvent(new MouseEvent("click", { bubbles: true }));
  });

beforeEach(async () => {
  localStorage.clear();
  forgetKeptState();
  sent.length = 0;
  held.length = 0;
  clock = 100;
  stored = clipItem({
    id: "c1",
    kind: "code",
    title: "fn main() {}",
    content: "fn main() {}\n",
    source_app: "Pellinor Studio",
    tags: ["rust", "demo"],
    workspace_id: "default",
    created_at_ms: 1,
    updated_at_ms: 1,
  });

  const props = { moduleId: "pellinor", onHome: () => {}, showToast: () => {}, phone: false, popout: false };
  await renderInLanguage(dom, "en", <PellinorView {...props} />);
  await settle();
});

const detailScope = () => byTestId<HTMLSelectElement>("cb-share-scope", byTestId("cb-detail"));

describe("leaving for another module", () => {
  it("keeps the new item's form and the detail editor's unsaved edits for the visit back", async () => {
    await type(byTestId("cb-edit-title"), "Rust entry point");
    await click(byTestId("cb-new-open"));
    await type(byTestId("cb-new-title"), "Review prompt");
    act(() => dom.root.render(null));
    const props = { moduleId: "pellinor", onHome: () => {}, showToast: () => {}, phone: false, popout: false };
    await renderInLanguage(dom, "en", <PellinorView {...props} />);
    await settle();
    expect(byTestId<HTMLInputElement>("cb-new-title").value).toBe("Review prompt");
    expect(byTestId<HTMLInputElement>("cb-edit-title").value).toBe("Rust entry point");
    await click(byTestId("cb-save"));
    await answer();
    expect(sent).toEqual([{ title: "Rust entry point" }]);
  });
});

describe("the clipboard item's saves", () => {
  it("keep a title typed while a pin's answer was on its way", async () => {
    await click(byTestId("cb-pin"));
    await type(byTestId("cb-edit-title"), "Rust entry point");
    await answer();
    expect(byTestId<HTMLInputElement>("cb-edit-title").value).toBe("Rust entry point");
    await click(byTestId("cb-save"));
    await answer();
    await type(detailScope(), "shared");
    await answer();
    expect(sent).toEqual([{ pinned: true }, { title: "Rust entry point" }, { share_scope: "shared" }]);
    expect(stored).toMatchObject({ title: "Rust entry point", share_scope: "shared", pinned: true });
  });

  it("run one after another, so a late answer of the title save never shows an older copy", async () => {
    await type(byTestId("cb-edit-title"), "Rust entry point");
    await click(byTestId("cb-save"));
    await type(detailScope(), "shared");
    // The scope save waits for the title save's answer.
    expect(sent).toEqual([{ title: "Rust entry point" }]);
    await answer();
    expect(sent).toEqual([{ title: "Rust entry point" }, { share_scope: "shared" }]);
    await answer();
    expect(byTestId("cb-title").textContent).toBe("Rust entry point");
    expect(byTestId("cb-visibility").textContent).toBe("Shared");
    expect(detailScope().value).toBe("shared");
    expect(stored).toMatchObject({ title: "Rust entry point", share_scope: "shared", tags: ["rust", "demo"] });
  });

  it("send only the fields changed, and a pin toggled twice ends where it started", async () => {
    await type(byTestId<HTMLInputElement>("cb-edit-tags"), "rust, demo, wasm");
    await click(byTestId("cb-save"));
    await click(byTestId("cb-pin"));
    await click(byTestId("cb-pin"));
    while (held.length) await answer();
    expect(sent).toEqual([{ tags: ["rust", "demo", "wasm"] }, { pinned: true }, { pinned: false }]);
    expect(stored.pinned).toBe(false);
  });

  it("show a pin and a favourite as pressed once the answer has them on", async () => {
    const pressed = () => ["cb-pin", "cb-favorite"].map((id) => byTestId(id).getAttribute("aria-pressed"));
    expect(pressed()).toEqual(["false", "false"]);
    await click(byTestId("cb-pin"));
    await answer();
    expect(pressed()).toEqual(["true", "false"]);
    await click(byTestId("cb-favorite"));
    await answer();
    expect(pressed()).toEqual(["true", "true"]);
    expect(byTestId("cb-pin").className).toContain("active");
  });

  it("delete only after the saves asked for before it have their answers", async () => {
    await type(byTestId("cb-edit-title"), "Rust entry point");
    await click(byTestId("cb-save"));
    await click(byTestId("cb-delete"));
    expect(sent).toEqual([{ title: "Rust entry point" }]);
    await answer();
    expect(sent).toEqual([{ title: "Rust entry point" }, { deleted: "c1" }]);
    expect(dom.container.querySelectorAll("[data-testid=cb-item]")).toHaveLength(0);
  });
});

describe("the scope choices", () => {
  it("name every sync scope and visibility in Hungarian", async () => {
    const props = { moduleId: "pellinor", onHome: () => {}, showToast: () => {}, phone: false, popout: false };
    act(() => dom.root.render(null));
    await renderInLanguage(dom, "hu", <PellinorView {...props} />);
    await settle();
    const options = (id: string) =>
      [...byTestId<HTMLSelectElement>(id, byTestId("cb-detail")).options].map((o) => [o.value, o.textContent]);
    expect(options("cb-sync-scope")).toEqual([
      ["default", "Alapértelmezett"],
      ["local_only", "Csak helyi"],
      ["p2p", "P2P"],
      ["cloud", "Felhő"],
    ]);
    expect(options("cb-share-scope")).toEqual([
      ["private", "Privát"],
      ["workspace", "Munkatér"],
      ["shared", "Megosztott"],
    ]);
  });
});
