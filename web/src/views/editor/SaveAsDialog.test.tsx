import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { I18nProvider } from "../../i18n/I18nProvider";
import type { EditorTab } from "./editor-tabs";

// Folder listings answered by hand, in whatever order a test chooses.
const waiting = new Map<string, (listing: unknown) => void>();
vi.mock("../../shell/api", () => ({
  api: {
    vfsList: ({ query }: { query: { uri: string } }) => new Promise((resolve) => waiting.set(query.uri, resolve)),
  },
  callRoute: async () => {
    throw new Error("no route");
  },
  hasRoute: () => false,
}));

const { SaveAsDialog } = await import("./SaveAsDialog");

const dom = mountedRoot({ language: "en" });
const byTest = (id: string) => dom.container.querySelector<HTMLInputElement>(`[data-testid="${id}"]`)!;
function type(element: HTMLInputElement, value: string) {
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  act(() => {
    setter.call(element, value);
    element.dispatchEvent(new Event("input", { bubbles: true }));
  });
}
async function answer(uri: string) {
  await act(async () => waiting.get(uri)!({ entries: [], parent_uri: null }));
}

const tab = { uri: "local:///home/u/plan.md", name: "plan.md", content: "x" } as EditorTab;
async function mount(onClose: () => void = () => {}) {
  await act(async () =>
    dom.root.render(
      <I18nProvider initialLang="en">
        <SaveAsDialog tab={tab} volumes={[]} onSaved={() => {}} onClose={onClose} />
      </I18nProvider>,
    ),
  );
}
function press(element: HTMLElement, key: string) {
  act(() => {
    element.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }));
  });
}

describe("the Save As dialog", () => {
  it("keeps the folder the user typed when the start folder's listing answers after it", async () => {
    await mount();
    expect(waiting.has("local:///home/u")).toBe(true);
    const path = byTest("ed-saveas-path");
    type(path, "/home/u/sub");
    act(() => {
      path.dispatchEvent(new FocusEvent("focusout", { bubbles: true }));
    });
    await answer("local:///home/u/sub");
    expect(byTest("ed-saveas-target").textContent).toBe("local:///home/u/sub/plan.md");
    // The start folder's listing arrives last: the target stays where the user went.
    await answer("local:///home/u");
    expect(byTest("ed-saveas-target").textContent).toBe("local:///home/u/sub/plan.md");
    expect(byTest("ed-saveas-path").value).toBe("local:///home/u/sub");
  });

  it("opens the typed folder on Enter in the folder field and closes on Escape", async () => {
    const onClose = vi.fn();
    await mount(onClose);
    await answer("local:///home/u");
    const path = byTest("ed-saveas-path");
    type(path, "/home/u/sub");
    press(path, "Enter");
    // Enter went to the folder field: the typed folder is listed, nothing is saved or closed.
    expect(waiting.has("local:///home/u/sub")).toBe(true);
    await answer("local:///home/u/sub");
    expect(byTest("ed-saveas-target").textContent).toBe("local:///home/u/sub/plan.md");
    expect(onClose).not.toHaveBeenCalled();
    press(byTest("ed-saveas-name"), "Escape");
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});
