import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { drawTranslated } from "../i18n/in-language.test-support";
import { mountedRoot } from "../helpers/mounted-root.test-support";
import { Rail, railBadge, type RailBadges, type RailProps } from "./Rail";

const dom = mountedRoot({ language: "en" });

const elementFromPoint = document.elementFromPoint;
afterEach(() => {
  document.elementFromPoint = elementFromPoint;
  vi.restoreAllMocks();
  vi.useRealTimers();
});

function draw(overrides: Partial<RailProps> = {}) {
  const props: RailProps = {
    active: "varmello",
    favorites: ["varmello", "haldervinor", "wendolary"],
    workspaces: [],
    activeWorkspaceId: "default",
    onSelect: vi.fn(),
    onReorder: vi.fn(),
    onNextWorkspace: vi.fn(),
    onStore: vi.fn(),
    onPopout: vi.fn(),
    ...overrides,
  };
  drawTranslated(dom, <Rail {...props} />);
  return props;
}

const button = (id: string) => dom.container.querySelector<HTMLButtonElement>(`[data-rail-id="${id}"]`)!;
const railIds = () => [...dom.container.querySelectorAll("[data-rail-id]")].map((b) => b.getAttribute("data-rail-id"));

// jsdom has no pointer events: Preact then listens for the handler's name as written
// ("PointerDown"). The movements, which the rail follows on the window, are mouse events of the
// pointer events' types.
function press(element: Element, x: number, y: number) {
  act(() => {
    element.dispatchEvent(new MouseEvent("PointerDown", { bubbles: true, clientX: x, clientY: y, button: 0 }));
  });
}

function pointer(type: string, x: number, y: number) {
  act(() => {
    window.dispatchEvent(new MouseEvent(type, { clientX: x, clientY: y }));
  });
}

describe("app rail", () => {
  it("skips ids it does not know and shows the hint when none is left", () => {
    draw({ favorites: ["nonsense", "wendolary"] });
    expect(railIds()).toEqual(["wendolary"]);
    expect(dom.container.textContent).not.toContain("No favorites");
    draw({ favorites: ["nonsense", "other"] });
    expect(railIds()).toEqual([]);
    expect(dom.container.textContent).toContain("No favorites");
  });

  const none: RailBadges = { activeTransfers: 0, unsavedEdits: false, onlinePeers: null };
  it.each([
    ["brindlet", { ...none, activeTransfers: 3 }, 3],
    ["brindlet", none, null],
    ["lintorve", { ...none, unsavedEdits: true }, "dot"],
    ["lintorve", none, null],
    ["sync", { ...none, onlinePeers: 0 }, 0],
    ["sync", none, null],
    ["varmello", { activeTransfers: 2, unsavedEdits: true, onlinePeers: 1 }, null],
  ] as const)("the mark of %s with %j is %j", (id, badges, expected) => {
    expect(railBadge(id, badges)).toBe(expected);
  });

  it("shows the marks on their buttons", () => {
    draw({
      favorites: ["brindlet", "lintorve", "sync", "varmello"],
      badges: { activeTransfers: 2, unsavedEdits: true, onlinePeers: 1 },
    });
    expect(dom.container.querySelector('[data-testid="rail-badge-brindlet"]')?.textContent).toBe("2");
    expect(dom.container.querySelector('[data-testid="rail-badge-lintorve"]')?.classList).toContain("rail-dot");
    expect(dom.container.querySelector('[data-testid="rail-badge-sync"]')?.textContent).toBe("1");
    expect(dom.container.querySelector('[data-testid="rail-badge-varmello"]')).toBeNull();
  });

  it("a movement of 4 pixels is a click; 5 pixels starts a drag that reorders live and swallows the click", () => {
    // the click that ends a drag is told by the time since it ended: the clock stands still
    vi.useFakeTimers({ toFake: ["performance"] });
    const props = draw();
    // jsdom has no layout: the button under the pointer is the one the test names
    let under: Element | null = null;
    document.elementFromPoint = () => under;

    press(button("wendolary"), 100, 100);
    pointer("pointermove", 104, 100);
    pointer("pointerup", 104, 100);
    act(() => button("wendolary").click());
    expect(props.onReorder).not.toHaveBeenCalled();
    expect(props.onSelect).toHaveBeenCalledWith("wendolary");

    vi.mocked(props.onSelect).mockClear();
    under = button("varmello");
    press(button("wendolary"), 100, 100);
    pointer("pointermove", 103, 104);
    expect(dom.container.querySelector(".rail-ghost")?.textContent).toBe("⇅ Wendolary");
    expect(props.onReorder).toHaveBeenCalledWith("wendolary", "varmello");
    pointer("pointerup", 103, 104);
    act(() => button("wendolary").click());
    expect(props.onSelect).not.toHaveBeenCalled();
    expect(dom.container.querySelector(".rail-ghost")).toBeNull();
    vi.advanceTimersByTime(45);
    act(() => button("wendolary").click());
    expect(props.onSelect).toHaveBeenCalledWith("wendolary");
  });

  it("the switcher names the active workspace and asks for the next one", () => {
    const props = draw({
      workspaces: [
        { id: "a", name: "alpha" },
        { id: "b", name: "beta" },
      ],
      activeWorkspaceId: "b",
    });
    const switcher = dom.container.querySelector<HTMLButtonElement>(".rail-workspace")!;
    expect(switcher.textContent).toBe("BEbeta");
    expect(switcher.title).toBe("Workspace favorites: beta (click to switch)");
    act(() => switcher.click());
    expect(props.onNextWorkspace).toHaveBeenCalledTimes(1);
  });
});
