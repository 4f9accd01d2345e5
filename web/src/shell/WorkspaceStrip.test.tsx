import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../helpers/mounted-root.test-support";
import { pressKey, typeInto } from "../helpers/user-input.test-support";
import { drawTranslated } from "../i18n/in-language.test-support";
import { WorkspaceStrip, ZEN_KEY, type WorkspaceStripProps } from "./WorkspaceStrip";
import type { Workspace } from "./workspaces";

const dom = mountedRoot({ clearStorage: true, language: "en" });
const byId = (id: string) => dom.container.querySelector<HTMLElement>(`[data-testid="${id}"]`);

const workspaces = [
  { id: "default", name: "Main" },
  { id: "w2", name: "  research ", color: "#059669" },
  { id: "w3", name: "" },
] as Workspace[];

function mount(extra: Partial<WorkspaceStripProps> = {}) {
  const props: WorkspaceStripProps = {
    workspaces,
    activeId: "default",
    favorites: { w2: ["a", "b"] },
    onSelect: vi.fn(),
    onCreate: vi.fn(),
    onUpdate: vi.fn(),
    ...extra,
  };
  drawTranslated(dom, <WorkspaceStrip {...props} />);
  return props;
}

describe("the workspace strip", () => {
  it("badges each tab: the icon for the first, else the name's first letter or W, with the favourites count", () => {
    mount();
    const tabs = [...dom.container.querySelectorAll('[data-testid="ws-tab"]')];
    expect(tabs.map((tab) => tab.querySelector(".ws-badge")?.textContent)).toEqual(["", "R", "W"]);
    expect(tabs[0].querySelector(".ws-badge svg")).not.toBeNull();
    expect(tabs.map((tab) => tab.querySelector(".ws-count")?.textContent)).toEqual(["6", "2", "6"]);
  });

  it("shows the file commander's tools only while the commander is the module, and sends their commands", () => {
    mount();
    expect(byId("ws-layout-dual")).toBeNull();
    const onCommander = vi.fn();
    mount({ onCommander });
    for (const command of ["layout-dual", "layout-triple", "layout-focus", "sync-nav", "multi-rename", "compare"])
      act(() => byId(`ws-${command}`)!.click());
    expect(onCommander.mock.calls.map(([command]) => command)).toEqual([
      "layout-dual",
      "layout-triple",
      "layout-focus",
      "sync-nav",
      "multi-rename",
      "compare",
    ]);
  });

  it("creates a workspace with the trimmed name; Escape creates none, and a blank name just closes", () => {
    const props = mount();
    act(() => byId("ws-new")!.click());
    typeInto(byId("ws-new-name") as HTMLInputElement, "  Travel  ");
    pressKey("Enter", byId("ws-new-name")!);
    expect(props.onCreate).toHaveBeenCalledWith("Travel");
    act(() => byId("ws-new")!.click());
    typeInto(byId("ws-new-name") as HTMLInputElement, "Dropped");
    pressKey("Escape", byId("ws-new-name")!);
    expect(byId("ws-new-name")).toBeNull();
    act(() => byId("ws-new")!.click());
    pressKey("Enter", byId("ws-new-name")!);
    expect(byId("ws-new-name")).toBeNull();
    expect(props.onCreate).toHaveBeenCalledTimes(1);
  });

  it("Enter followed by the blur of the closing box creates one workspace, not two", () => {
    const props = mount();
    act(() => byId("ws-new")!.click());
    const box = byId("ws-new-name") as HTMLInputElement;
    typeInto(box, "Photo work");
    // the browser blurs the focused box as Enter takes it off the page, before the page redraws
    act(() => {
      box.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true }));
      box.dispatchEvent(new FocusEvent("focusout", { bubbles: true }));
    });
    expect(props.onCreate).toHaveBeenCalledTimes(1);
    expect(props.onCreate).toHaveBeenCalledWith("Photo work");
    // a box opened again creates again
    act(() => byId("ws-new")!.click());
    typeInto(byId("ws-new-name") as HTMLInputElement, "Second");
    act(() => byId("ws-new-name")!.dispatchEvent(new FocusEvent("focusout", { bubbles: true })));
    expect(props.onCreate).toHaveBeenLastCalledWith("Second");
    expect(props.onCreate).toHaveBeenCalledTimes(2);
  });

  it("saves an edited workspace with its trimmed name and description and the chosen colour", () => {
    const props = mount();
    act(() =>
      dom.container
        .querySelectorAll('[data-testid="ws-tab"]')[1]
        .dispatchEvent(new MouseEvent("dblclick", { bubbles: true })),
    );
    const name = byId("ws-edit-name") as HTMLInputElement;
    expect(name.value).toBe("  research ");
    typeInto(name, " Lab ");
    act(() => dom.container.querySelector<HTMLButtonElement>('button[aria-label="#7C3AED"]')!.click());
    act(() =>
      dom.container.querySelector<HTMLButtonElement>('[data-testid="ws-edit-form"] button[type=submit]')!.click(),
    );
    expect(props.onUpdate).toHaveBeenCalledWith(workspaces[1], { name: "Lab", description: "", color: "#7C3AED" });
  });

  // A save that failed (the frame has toasted why) leaves what the user typed for another try;
  // one that worked closes the box or the form.
  const openEdit = () =>
    act(() =>
      dom.container
        .querySelectorAll('[data-testid="ws-tab"]')[1]
        .dispatchEvent(new MouseEvent("dblclick", { bubbles: true })),
    );
  it.each([
    ["a new workspace's name", false, "ws-new-name", "Desk two"],
    ["a new workspace's name", true, "ws-new-name", null],
    ["an edited workspace", false, "ws-edit-name", "Desk two"],
    ["an edited workspace", true, "ws-edit-name", null],
  ] as const)(
    "%s: a save answering made=%s keeps what was typed only when it failed",
    async (_what, made, box, kept) => {
      const saved = vi.fn(async () => made);
      mount({ onCreate: saved, onUpdate: saved });
      if (box === "ws-new-name") act(() => byId("ws-new")!.click());
      else openEdit();
      typeInto(byId(box) as HTMLInputElement, "Desk two");
      const send = () =>
        box === "ws-new-name"
          ? pressKey("Enter", byId(box)!)
          : dom.container.querySelector<HTMLButtonElement>('[data-testid="ws-edit-form"] button[type=submit]')!.click();
      await act(async () => send());
      expect(saved).toHaveBeenCalledTimes(1);
      expect((byId(box) as HTMLInputElement | null)?.value ?? null).toBe(kept);
      if (!made) {
        // the second try sends the kept text again
        await act(async () => send());
        expect(saved).toHaveBeenCalledTimes(2);
        expect(saved).toHaveBeenLastCalledWith(
          ...(box === "ws-new-name" ? ["Desk two"] : [workspaces[1], expect.objectContaining({ name: "Desk two" })]),
        );
      }
    },
  );

  it.each<[string, () => void]>([
    ["Escape", () => pressKey("Escape", byId("ws-edit-name")!)],
    ["Cancel", () => act(() => [...byId("ws-edit-form")!.querySelectorAll("button")].at(-1)!.click())],
    ["Save", () => act(() => byId("ws-edit-form")!.querySelector<HTMLButtonElement>("button[type=submit]")!.click())],
  ])("gives the focus back to the workspace's tab when the edit form closes by %s", async (_how, close) => {
    mount({ onUpdate: vi.fn(async () => true) });
    const tab = dom.container.querySelectorAll<HTMLElement>('[data-testid="ws-tab"]')[1];
    tab.focus();
    pressKey("F2", tab);
    expect(document.activeElement).toBe(byId("ws-edit-name"));
    await act(async () => close());
    expect(byId("ws-edit-form")).toBeNull();
    expect(document.activeElement).toBe(tab);
  });

  it.each(["Escape", "Enter"])("gives the focus back to the + button when the new-name box closes by %s", (key) => {
    mount();
    act(() => byId("ws-new")!.click());
    typeInto(byId("ws-new-name") as HTMLInputElement, "Desk");
    pressKey(key, byId("ws-new-name")!);
    expect(byId("ws-new-name")).toBeNull();
    expect(document.activeElement).toBe(byId("ws-new"));
  });

  it("zen mode hides the strip behind a pill with the active name, and the pill brings it back", () => {
    mount({ activeId: "w2" });
    act(() => dom.container.querySelector<HTMLButtonElement>('button[title="Zen mode"]')!.click());
    expect(localStorage.getItem(ZEN_KEY)).toBe("true");
    expect(dom.container.querySelector(".workspace-strip")).toBeNull();
    const pill = dom.container.querySelector<HTMLButtonElement>(".zen-pill")!;
    expect(pill.textContent).toBe("  research ");
    act(() => pill.click());
    expect(localStorage.getItem(ZEN_KEY)).toBe("false");
    expect(dom.container.querySelector(".workspace-strip")).not.toBeNull();
  });
});
