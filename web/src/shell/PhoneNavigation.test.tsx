import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { drawTranslated } from "../i18n/in-language.test-support";
import { mountedRoot } from "../helpers/mounted-root.test-support";
import { pressKey, typeInto } from "../helpers/user-input.test-support";
import { PhoneNavigation, type DrawerActions, type PhoneNavigationProps } from "./PhoneNavigation";

const dom = mountedRoot({ language: "en" });

function draw(overrides: Partial<PhoneNavigationProps> = {}, drawer: Partial<DrawerActions> = {}) {
  const actions: DrawerActions = {
    workspaces: [
      { id: "default", name: "Default" },
      { id: "ws-2", name: "Studio" },
    ],
    activeWorkspaceId: "default",
    onSelectWorkspace: vi.fn(),
    onCreateWorkspace: vi.fn(async () => true),
    accountLabel: null,
    onAccount: vi.fn(),
    onRename: vi.fn(),
    onCompare: vi.fn(),
    onStore: vi.fn(),
    onSettings: vi.fn(),
    onHelp: vi.fn(),
    onAbout: vi.fn(),
    ...drawer,
  };
  const props: PhoneNavigationProps = {
    active: "varmello",
    favorites: ["varmello", "haldervinor"],
    drawerOpen: false,
    settingsOpen: false,
    onDrawer: vi.fn(),
    onOpen: vi.fn(),
    drawer: actions,
    ...overrides,
  };
  drawTranslated(dom, <PhoneNavigation {...props} />);
  return props;
}

const more = () => dom.container.querySelector<HTMLButtonElement>('[data-testid="more"]')!;
const bar = () => dom.container.querySelector<HTMLElement>(".bottom-nav")!;

describe("bottom navigation", () => {
  it("fills four buttons with the defaults and takes the workspace's colour", () => {
    draw({ workspaceColor: "#059669" });
    const labels = [...bar().querySelectorAll("button")].map((b) => b.textContent);
    expect(labels).toEqual(["Varmello", "Haldervinor", "Wendolary", "Murrowen", "More"]);
    expect(bar().style.borderTopColor).toBe("rgb(5, 150, 105)");
    draw({ workspaceColor: null });
    expect(bar().style.borderTopColor).toBe("rgb(37, 99, 235)");
  });

  it.each([
    ["a module of the bar", {}, false],
    ["the open drawer", { drawerOpen: true }, true],
    ["the settings dialog", { settingsOpen: true }, true],
    ["a module beyond the four", { active: "vault" }, true],
  ])("marks More for %s: %s", (_name, overrides, marked) => {
    draw(overrides);
    expect(more().classList.contains("active")).toBe(marked);
  });
});

describe("the More drawer", () => {
  it("selects and creates workspaces, and each entry closes the drawer before it acts", () => {
    const props = draw({ drawerOpen: true });
    const workspaces = [...dom.container.querySelectorAll<HTMLButtonElement>(".drawer-workspaces button")];
    expect(workspaces.map((b) => [b.textContent, b.getAttribute("aria-pressed")])).toEqual([
      ["Default", "true"],
      ["Studio", "false"],
    ]);
    act(() => workspaces[1].click());
    expect(props.onDrawer).toHaveBeenCalledWith(false);
    expect(props.drawer.onSelectWorkspace).toHaveBeenCalledWith({ id: "ws-2", name: "Studio" });

    const input = dom.container.querySelector<HTMLInputElement>('[data-testid="drawer-new-workspace"]')!;
    typeInto(input, "   ");
    pressKey("Enter", input);
    expect(props.drawer.onCreateWorkspace).not.toHaveBeenCalled();
    typeInto(input, "  Review ");
    pressKey("Enter", input);
    expect(props.drawer.onCreateWorkspace).toHaveBeenCalledWith("Review");

    for (const [id, action] of [
      ["rename", "onRename"],
      ["compare", "onCompare"],
      ["store", "onStore"],
      ["settings", "onSettings"],
      ["help", "onHelp"],
      ["about", "onAbout"],
      ["account", "onAccount"],
    ] as const) {
      act(() => dom.container.querySelector<HTMLButtonElement>(`[data-testid="drawer-${id}"]`)!.click());
      expect(props.drawer[action]).toHaveBeenCalledTimes(1);
    }
  });

  it.each([
    ["a refused create keeps the typed name for a retry", false, "Review"],
    ["a made workspace empties the field", true, ""],
  ])("%s", async (_name, made, left) => {
    draw({ drawerOpen: true }, { onCreateWorkspace: vi.fn(async () => made) });
    const input = dom.container.querySelector<HTMLInputElement>('[data-testid="drawer-new-workspace"]')!;
    typeInto(input, "Review");
    await act(async () => pressKey("Enter", input));
    expect(input.value).toBe(left);
    expect(input.disabled).toBe(false);
  });

  it("names the signed-in user, else Quendrial ID", () => {
    draw({ drawerOpen: true });
    expect(dom.container.querySelector('[data-testid="drawer-account"]')?.textContent).toBe("Quendrial ID");
    draw({ drawerOpen: true }, { accountLabel: "Anna Kiss" });
    expect(dom.container.querySelector('[data-testid="drawer-account"]')?.textContent).toBe("Anna Kiss");
  });
});
