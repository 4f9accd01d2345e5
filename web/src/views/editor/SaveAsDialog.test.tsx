import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { pressKey, typeInto } from "../../helpers/user-input.test-support";
import { renderInLanguage } from "../../i18n/in-language.test-support";
import type { EditorTab } from "./editor-tabs";

// Folder listings answered by hand, in whatever order a test chooses.
const waiting = new Map<string, (listing: unknown) => void>();
const written = vi.fn(async (_request: { body: { uri: string } }) => ({ ok: true }));
const made = vi.fn(async (request: { body: { parent_uri: string; name: string } }) => ({
  uri: `${request.body.parent_uri}/${request.body.name}`,
}));
vi.mock("../../shell/api", () => ({
  api: {
    vfsList: ({ query }: { query: { uri: string } }) => new Promise((resolve) => waiting.set(query.uri, resolve)),
    vfsWrite: (request: { body: { uri: string } }) => written(request),
    vfsMkdir: (request: { body: { parent_uri: string; name: string } }) => made(request),
  },
  callRoute: async () => {
    throw new Error("no route");
  },
  hasRoute: () => false,
}));

const { SaveAsDialog } = await import("./SaveAsDialog");

const dom = mountedRoot({ language: "en" });
const byTest = (id: string) => dom.container.querySelector<HTMLInputElement>(`[data-testid="${id}"]`)!;
async function answer(uri: string) {
  await act(async () => waiting.get(uri)!({ entries: [], parent_uri: null }));
}

const tab = { uri: "local:///home/u/plan.md", name: "plan.md", content: "x" } as EditorTab;
async function mount(onClose: () => void = () => {}, onSaved: () => void = () => {}) {
  await renderInLanguage(dom, "en", <SaveAsDialog tab={tab} volumes={[]} onSaved={onSaved} onClose={onClose} />);
}

describe("the Save As dialog", () => {
  it("keeps the folder the user typed when the start folder's listing answers after it", async () => {
    await mount();
    expect(waiting.has("local:///home/u")).toBe(true);
    const path = byTest("ed-saveas-path");
    typeInto(path, "/home/u/sub");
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

  it("keeps what the user is typing when the start folder's listing answers before the field is left", async () => {
    await mount();
    const path = byTest("ed-saveas-path");
    typeInto(path, "/home/u/sub");
    await answer("local:///home/u");
    expect(byTest("ed-saveas-path").value).toBe("/home/u/sub");
    act(() => {
      path.dispatchEvent(new FocusEvent("focusout", { bubbles: true }));
    });
    await answer("local:///home/u/sub");
    expect(byTest("ed-saveas-target").textContent).toBe("local:///home/u/sub/plan.md");
  });

  it("opens the typed folder on Enter in the folder field and closes on Escape", async () => {
    const onClose = vi.fn();
    await mount(onClose);
    await answer("local:///home/u");
    const path = byTest("ed-saveas-path");
    typeInto(path, "/home/u/sub");
    pressKey("Enter", path);
    // Enter went to the folder field: the typed folder is listed, nothing is saved or closed.
    expect(waiting.has("local:///home/u/sub")).toBe(true);
    await answer("local:///home/u/sub");
    expect(byTest("ed-saveas-target").textContent).toBe("local:///home/u/sub/plan.md");
    expect(onClose).not.toHaveBeenCalled();
    pressKey("Escape", byTest("ed-saveas-name"));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("makes the folder typed in the new-folder field on Enter and enters it, saving nothing", async () => {
    written.mockClear();
    const onSaved = vi.fn();
    await mount(() => {}, onSaved);
    await answer("local:///home/u");
    const field = dom.container.querySelector<HTMLInputElement>('input[placeholder="New folder"]')!;
    typeInto(field, "Reports");
    await act(async () => pressKey("Enter", field));
    expect(made).toHaveBeenCalledWith({ body: { parent_uri: "local:///home/u", name: "Reports" } });
    await answer("local:///home/u/Reports");
    expect(byTest("ed-saveas-target").textContent).toBe("local:///home/u/Reports/plan.md");
    expect(written).not.toHaveBeenCalled();
    expect(onSaved).not.toHaveBeenCalled();
  });

  it.each([
    ["../escaped.md", "File name cannot contain / or \\ characters."],
    ["sub/deep.md", "File name cannot contain / or \\ characters."],
    ["a\\b.md", "File name cannot contain / or \\ characters."],
    ["..", "Please enter a valid file name."],
    [" . ", "Please enter a valid file name."],
  ])("refuses the name %j in place and writes nothing", async (typed, message) => {
    written.mockClear();
    const onSaved = vi.fn();
    await mount(() => {}, onSaved);
    await answer("local:///home/u");
    const name = byTest("ed-saveas-name");
    typeInto(name, typed);
    await act(async () => {
      pressKey("Enter", name);
    });
    expect(dom.container.querySelector("[role=alert]")?.textContent).toBe(message);
    expect(written).not.toHaveBeenCalled();
    expect(onSaved).not.toHaveBeenCalled();
  });

  it("saves a name of accents, emoji and right-to-left letters into the chosen folder", async () => {
    written.mockClear();
    const onSaved = vi.fn();
    await mount(() => {}, onSaved);
    await answer("local:///home/u");
    const name = byTest("ed-saveas-name");
    typeInto(name, " új 🎉 ملف.md ");
    await act(async () => {
      pressKey("Enter", name);
    });
    expect(written).toHaveBeenCalledWith({ body: { uri: "local:///home/u/új 🎉 ملف.md", content: "x" } });
    expect(onSaved).toHaveBeenCalledWith("local:///home/u/új 🎉 ملف.md", "új 🎉 ملف.md", false);
  });

  it("writes once when Save is pressed again while the first write runs", async () => {
    let release: (value: { ok: boolean }) => void = () => {};
    written.mockClear();
    written.mockImplementationOnce(
      () =>
        new Promise((resolve) => {
          release = resolve;
        }),
    );
    const onSaved = vi.fn();
    await mount(() => {}, onSaved);
    await answer("local:///home/u");
    const save = byTest("ed-saveas-save");
    await act(async () => {
      save.click();
      save.click();
    });
    expect(byTest("ed-saveas-save").disabled).toBe(true);
    await act(async () => byTest("ed-saveas-save").click());
    expect(written).toHaveBeenCalledTimes(1);
    await act(async () => release({ ok: true }));
    expect(onSaved).toHaveBeenCalledTimes(1);
  });
});
