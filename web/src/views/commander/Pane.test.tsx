import { act, type ReactNode } from "react";
import { describe, expect, it, vi, type Mock } from "vitest";
import { I18nProvider } from "../../i18n/I18nProvider";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { Pane, type PaneProps } from "./Pane";
import { initialPane, type PaneState } from "./pane-state";

const dom = mountedRoot({ language: "en" });
const show = (node: ReactNode) => act(() => dom.root.render(<I18nProvider>{node}</I18nProvider>));

const twoTabs: PaneState = {
  ...initialPane("home", "local:///home"),
  tabs: [
    { id: "tab-1", title: "home", uri: "local:///home" },
    { id: "tab-2", title: "tmp", uri: "local:///tmp" },
  ],
};

const kCallbacks = [
  "onActivate",
  "onNavigate",
  "onOpenEntry",
  "onCursor",
  "onToggleSelect",
  "onRefresh",
  "onRefreshVolumes",
  "onSelectTab",
  "onNewTab",
  "onCloseTab",
  "onCopyTab",
  "onBack",
  "onForward",
  "onToggleStar",
  "onViewMode",
  "onFilter",
  "onContextMenu",
  "onDrop",
] as const;

/** A left pane with the given state; every callback is a spy the test reads. */
function mount(state: PaneState) {
  const spies = Object.fromEntries(kCallbacks.map((name) => [name, vi.fn<() => void>()])) as Record<
    (typeof kCallbacks)[number],
    Mock<() => void>
  >;
  const props: PaneProps = {
    side: "left",
    active: true,
    state,
    shown: [],
    volumes: [],
    viewMode: "list",
    uri: "local:///home",
    hotlist: [],
    starred: false,
    phone: false,
    refreshingVolumes: false,
    machines: [],
    catalogVolumes: [],
    ...spies,
  };
  show(<Pane {...props} />);
  return spies;
}

const secondTab = () => dom.container.querySelectorAll("[data-testid=fc-tab]")[1];

describe("the pane's tabs", () => {
  it("a tab's close and copy buttons act on that tab without selecting it", () => {
    const spies = mount(twoTabs);
    act(() => secondTab().querySelector<HTMLButtonElement>("[data-testid=fc-tab-close]")!.click());
    expect(spies.onCloseTab).toHaveBeenCalledWith("left", "tab-2");
    act(() => secondTab().querySelector<HTMLButtonElement>("[aria-label='Copy tab to other pane']")!.click());
    expect(spies.onCopyTab).toHaveBeenCalledWith("left", "tab-2");
    expect(spies.onSelectTab).not.toHaveBeenCalled();
    act(() => secondTab().querySelector<HTMLButtonElement>(".fc-tab-label")!.click());
    expect(spies.onSelectTab).toHaveBeenCalledWith("left", "tab-2");
  });

  it("the only tab has no close button", () => {
    mount(initialPane("home", "local:///home"));
    expect(dom.container.querySelectorAll("[data-testid=fc-tab]")).toHaveLength(1);
    expect(dom.container.querySelector("[data-testid=fc-tab-close]")).toBeNull();
  });

  it("the view-mode buttons mark the pane's mode and report the one pressed", () => {
    const spies = mount(twoTabs);
    const mode = (name: string) => dom.container.querySelector<HTMLButtonElement>(`[data-testid=fc-view-${name}]`)!;
    expect(["list", "compact", "grid"].map((name) => mode(name).className)).toEqual([
      "icon-button on",
      "icon-button",
      "icon-button",
    ]);
    expect(mode("grid").title).toBe("Grid");
    act(() => mode("grid").click());
    expect(spies.onViewMode).toHaveBeenCalledWith("grid");
  });
});
