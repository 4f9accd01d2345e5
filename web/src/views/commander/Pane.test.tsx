import { act, type ReactNode } from "react";
import { afterEach, describe, expect, it, vi, type Mock } from "vitest";
import { I18nProvider } from "../../i18n/I18nProvider";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { Pane, type PaneProps } from "./Pane";
import type { FileEntry, VolumeInfo } from "./pane-rules";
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
function mount(state: PaneState, overrides: Partial<PaneProps> = {}) {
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
    ...overrides,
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
    // the button goes with its tab: the focus is on the pane's list, not left on the page
    expect(document.activeElement).toBe(dom.container.querySelector("[data-testid=fc-body]"));
    act(() => secondTab().querySelector<HTMLButtonElement>("[aria-label='Copy tab to other pane']")!.click());
    expect(spies.onCopyTab).toHaveBeenCalledWith("left", "tab-2");
    expect(spies.onSelectTab).not.toHaveBeenCalled();
    act(() => secondTab().querySelector<HTMLButtonElement>(".fc-tab-label")!.click());
    expect(spies.onSelectTab).toHaveBeenCalledWith("left", "tab-2");
  });

  it("a volume's tab is named by the volume's label as it is now, another tab by its stored title", () => {
    // The home tab was made on a Hungarian page; the page is English now.
    const state: PaneState = {
      ...twoTabs,
      tabs: [
        { id: "tab-1", title: "Saját mappa", uri: "local:///home/" },
        { id: "tab-2", title: "tmp", uri: "local:///tmp" },
      ],
    };
    mount(state, { volumes: [{ id: "home", uri: "local:///home", label: "My Folder" } as VolumeInfo] });
    const labels = [...dom.container.querySelectorAll(".fc-tab-label")].map((b) => b.textContent);
    expect(labels).toEqual(["My Folder", "tmp"]);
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

const entry = (name: string, isDir = false): FileEntry => ({
  uri: `local:///home/${name}`,
  name,
  path: `/home/${name}`,
  extension: isDir ? "" : (name.split(".").pop() ?? ""),
  is_dir: isDir,
  is_archive: false,
  size: 10,
  modified_ms: 0,
});
const rowNamed = (name: string) =>
  dom.container.querySelector<HTMLElement>(`[data-testid=fc-row][data-name="${name}"]`)!;

describe("the pane on the phone layout", () => {
  const listing = { ...initialPane("home", "local:///home"), entries: [entry("docs", true), entry("a.txt")] };
  const shown = listing.entries;

  it("a tap opens a file or a folder, while ticking rows it only moves the cursor", () => {
    const spies = mount(listing, { phone: true, shown });
    act(() => rowNamed("a.txt").click());
    expect(spies.onCursor).toHaveBeenCalledWith("left", 1);
    expect(spies.onOpenEntry).toHaveBeenCalledWith("left", shown[1]);
    act(() => rowNamed("docs").click());
    expect(spies.onNavigate).toHaveBeenCalledWith("left", "local:///home/docs");

    const ticking = mount(listing, { phone: true, selecting: true, shown });
    act(() => rowNamed("a.txt").click());
    expect(ticking.onCursor).toHaveBeenCalledWith("left", 1);
    expect(ticking.onOpenEntry).not.toHaveBeenCalled();
  });

  it("a row's menu button opens the menu for that row without opening it", () => {
    const spies = mount(listing, { phone: true, shown });
    act(() => rowNamed("a.txt").querySelector<HTMLButtonElement>("[data-testid=fc-row-menu]")!.click());
    expect(spies.onContextMenu).toHaveBeenCalledWith("left", expect.anything(), shown[1]);
    expect(spies.onOpenEntry).not.toHaveBeenCalled();
  });

  it("a click on a desktop row only moves the cursor, and desktop rows have no menu button", () => {
    const spies = mount(listing, { shown });
    act(() => rowNamed("a.txt").click());
    expect(spies.onCursor).toHaveBeenCalledWith("left", 1);
    expect(spies.onOpenEntry).not.toHaveBeenCalled();
    expect(dom.container.querySelector("[data-testid=fc-row-menu]")).toBeNull();
  });
});

describe("a folder the pane may not read", () => {
  afterEach(() => {
    delete window.QuendrialAndroid;
  });
  const denied = { ...initialPane("home", "local:///home"), error: "Permission denied (os error 13)" };
  const grant = () => dom.container.querySelector<HTMLButtonElement>("[data-testid=fc-grant-access]");

  it("offers the mobile host's file-access request when the host has one", () => {
    const requestStoragePermission = vi.fn(() => true);
    window.QuendrialAndroid = { requestStoragePermission };
    const spies = mount(denied);
    expect(dom.container.querySelector("[data-testid=fc-error] h3")?.textContent).toBe("Storage Permission Required");
    expect(grant()?.textContent).toBe("Grant Access");
    act(() => grant()!.click());
    expect(requestStoragePermission).toHaveBeenCalledTimes(1);
    expect(spies.onRefresh).not.toHaveBeenCalled();
  });

  it.each([
    ["a mobile host without the request", () => (window.QuendrialAndroid = {})],
    ["a desktop", () => {}],
  ])("offers no access request on %s", (_name, setUp) => {
    setUp();
    mount(denied);
    expect(grant()).toBeNull();
    expect(dom.container.querySelector("[data-testid=fc-error]")?.textContent).toContain("Retry");
  });

  it("a host whose request throws leaves the pane as it was", () => {
    window.QuendrialAndroid = {
      requestStoragePermission: () => {
        throw new Error("no activity");
      },
    };
    mount(denied);
    act(() => grant()!.click());
    expect(dom.container.querySelector("[data-testid=fc-error-text], .fc-error-text")?.textContent).toBe(
      "Permission denied (os error 13)",
    );
  });
});

describe("dragging entries to the other pane", () => {
  const member: FileEntry = { ...entry("inner.txt"), uri: "archive:///home/a.zip!/inner.txt" };
  const listing = { ...initialPane("home", "local:///home"), entries: [entry("a.txt"), entry("b.txt"), member] };
  const shown = listing.entries;

  /** Starts a drag on the named row and answers what it carries, or null when it cannot be dragged. */
  const dragOf = (name: string) => {
    const element = rowNamed(name);
    if (element.getAttribute("draggable") !== "true") return null;
    const carried = new Map<string, string>();
    const event = new Event("dragstart", { bubbles: true }) as DragEvent;
    Object.defineProperty(event, "dataTransfer", {
      value: { setData: (type: string, value: string) => carried.set(type, value), effectAllowed: "" },
    });
    act(() => element.dispatchEvent(event));
    return Object.fromEntries(carried);
  };

  it.each(["list", "compact", "grid"] as const)(
    "in the %s view a row carries the selection it belongs to, else itself; a member of an archive stays",
    (viewMode) => {
      const selected = { ...listing, selected: new Set([shown[0].uri, shown[1].uri]) };
      mount(selected, { shown, viewMode });
      expect(dragOf("b.txt")).toEqual({
        "application/x-varmello-uris": JSON.stringify([shown[0].uri, shown[1].uri]),
        "application/x-varmello-side": "left",
      });
      mount(listing, { shown, viewMode });
      expect(dragOf("a.txt")).toEqual({
        "application/x-varmello-uris": JSON.stringify([shown[0].uri]),
        "application/x-varmello-side": "left",
      });
      expect(dragOf("inner.txt")).toBeNull();
    },
  );
});

describe("the path editor from the keyboard", () => {
  const crumbs = () => dom.container.querySelector<HTMLElement>("[data-testid=fc-crumbs]")!;
  const pathInput = () => dom.container.querySelector<HTMLInputElement>("[data-testid=fc-path-input]");
  const press = (target: HTMLElement, key: string) =>
    act(() => {
      target.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }));
    });

  it("the crumb bar is a Tab stop that Enter opens; Escape gives the focus back to it, Enter to the list", () => {
    const spies = mount(initialPane("home", "local:///home"));
    expect(crumbs().tabIndex).toBe(0);
    expect(crumbs().getAttribute("aria-label")).toBe("Edit path");
    act(() => crumbs().focus());
    press(crumbs(), "Enter");
    expect(pathInput()!.value).toBe("local:///home");
    press(pathInput()!, "Escape");
    expect(pathInput()).toBeNull();
    expect(document.activeElement).toBe(crumbs());
    press(crumbs(), " ");
    press(pathInput()!, "Enter");
    expect(spies.onNavigate).toHaveBeenCalledWith("left", "local:///home");
    expect(document.activeElement).toBe(dom.container.querySelector("[data-testid=fc-body]"));
  });
});

describe("the pane's drop-down lists", () => {
  const query = (id: string) => dom.container.querySelector<HTMLElement>(`[data-testid=${id}]`);
  const press = (element: Element) =>
    act(() => {
      element.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    });
  const escape = () =>
    act(() => {
      (document.activeElement ?? document.body).dispatchEvent(
        new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true }),
      );
    });
  const hotlist = [{ uri: "local:///tmp", label: "tmp" }];

  it.each([
    ["hotlist", "fc-hot-open", "fc-hotlist"],
    ["machine picker", "fc-machines", "fc-machine-list"],
  ])("the %s closes on Escape (the focus back on its button) and on a press beside it", (_name, opener, list) => {
    mount(initialPane("home", "local:///home"), {
      hotlist,
      machines: [
        {
          key: "self",
          name: "This Machine",
          online: true,
          self: true,
          connection: "local",
          rtt_ms: 0,
          drives: [{ uri: "local:///", label: "Root", online: true }],
        },
      ],
    });
    act(() => query(opener)!.click());
    expect(query(list)).not.toBeNull();
    act(() => query(list)!.querySelector<HTMLElement>("button")!.focus());
    escape();
    expect(query(list)).toBeNull();
    expect(document.activeElement).toBe(query(opener));
    act(() => query(opener)!.click());
    press(query(list)!);
    expect(query(list)).not.toBeNull();
    press(query("fc-body")!);
    expect(query(list)).toBeNull();
    // its own button closes it again instead of the press closing it and the click opening it
    act(() => query(opener)!.click());
    press(query(opener)!);
    act(() => query(opener)!.click());
    expect(query(list)).toBeNull();
    // a place chosen from it goes to the pane, and so does the focus
    act(() => query(opener)!.click());
    act(() => query(list)!.querySelector<HTMLElement>("button")!.focus());
    act(() => query(list)!.querySelector<HTMLElement>("button")!.click());
    expect(query(list)).toBeNull();
    expect(document.activeElement).toBe(query("fc-body"));
  });
});
