import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { pressKey, typeInto } from "../../helpers/user-input.test-support";
import { renderInLanguage } from "../../i18n/in-language.test-support";
import { resetConnectionForTest } from "../connection";
import { emptyLists, stubServiceLinks } from "../service-stubs.test-support";
import type { MarketActions } from "../../views/store/market-actions";
import { ControlDeck, SHEET_CLOSE_DISTANCE, type ControlDeckProps } from "./ControlDeck";
import type { DeckTab } from "./deck-rules";
import { CommandPalette } from "../CommandPalette";

const dom = mountedRoot({ clearStorage: true });
const byId = (id: string) => dom.container.querySelector<HTMLElement>(`[data-testid="${id}"]`);

beforeEach(() => {
  resetConnectionForTest();
  stubServiceLinks(emptyLists);
});
afterEach(() => vi.unstubAllGlobals());

const market: MarketActions = {
  workspaces: [],
  activeWorkspaceId: "default",
  favorites: [],
  onSelectWorkspace: vi.fn(),
  onToggleApp: vi.fn(),
  onToggleWidget: vi.fn(),
  onToggleFavorite: vi.fn(),
  onOpenApp: vi.fn(),
  onOpenWebApp: vi.fn(),
  onInstallTemplate: vi.fn(async () => null),
  onInstallRegistryWorkspace: vi.fn(async () => true),
  onExportWorkspace: vi.fn(async () => ({})),
};

const desktop: ControlDeckProps["capabilities"] = {
  runtime: "desktop",
  localDisk: true,
  p2pSync: false,
  osClipboard: true,
  nativeWebviewPopout: true,
  appUpdates: true,
  storeMobileRestricted: false,
};

async function mount(tab: DeckTab, extra: Partial<ControlDeckProps> = {}) {
  const props: ControlDeckProps = {
    open: true,
    phone: false,
    tab,
    onTab: vi.fn(),
    onClose: vi.fn(),
    capabilities: desktop,
    authenticated: false,
    activeApp: "varmello",
    market,
    onApplyPreset: vi.fn(),
    volumes: [],
    cloudQuota: null,
    updateStatus: null,
    sync: { onSignIn: vi.fn() },
    customWebApps: [],
    onAddCustomWebApp: vi.fn(),
    onRemoveCustomWebApp: vi.fn(),
    onOpenStore: vi.fn(),
    onOpenWizard: vi.fn(),
    onOpenSettings: vi.fn(),
    onOpenHelp: vi.fn(),
    onSignIn: vi.fn(),
    ...extra,
  };
  await renderInLanguage(dom, "en", <ControlDeck {...props} />);
  return props;
}

describe("the control deck", () => {
  it("renders nothing while closed", async () => {
    await mount("storage", { open: false });
    expect(byId("control-deck")).toBeNull();
  });

  it("without a primary volume the local card says so and its ring has no percent; tokens read 100", async () => {
    await mount("storage", { volumes: [{ uri: "local:///x", label: "Empty", total_bytes: 0 } as never] });
    expect(byId("deck-storage")?.textContent).toContain("No local volume detected");
    const rings = dom.container.querySelectorAll(".ring-gauge");
    expect([...rings].map((ring) => ring.getAttribute("data-percent"))).toEqual(["", ""]);
    // a ring without a percent shows its drive or cloud icon
    expect(dom.container.querySelectorAll(".ring-gauge-icon svg")).toHaveLength(2);
    expect(byId("deck-tokens")?.textContent).toBe("100 Zozuz Token");
    expect(byId("deck-cloud-figure")?.textContent).toBe("Sign in with Quendrial ID to view cloud quota");
  });

  it("the local card reads the primary volume, the first that reports a size", async () => {
    const gib = 1024 ** 3;
    await mount("storage", {
      volumes: [
        { uri: "local:///a", label: "Blank", total_bytes: 0 },
        { uri: "local:///b", label: "Data", total_bytes: 100 * gib, available_bytes: 25 * gib },
      ] as never,
    });
    expect(dom.container.querySelector(".ring-gauge")?.getAttribute("data-percent")).toBe("75");
    expect(byId("deck-storage")?.textContent).toContain("75.0 GB / 100 GB");
  });

  it.each([
    [SHEET_CLOSE_DISTANCE, false],
    [SHEET_CLOSE_DISTANCE + 1, true],
  ])("on the phone sheet a drag of %d px closes it: %s", async (distance, closes) => {
    const props = await mount("storage", { phone: true });
    const handle = dom.container.querySelector<HTMLElement>(".deck-handle")!;
    handle.setPointerCapture = () => {};
    // The test document has no `onpointerdown` property, so the page's listeners take the
    // events under their mixed-case names there.
    const pointer = (type: string, y: number) =>
      act(() => {
        const name = `on${type.toLowerCase()}` in handle ? type.toLowerCase() : type;
        handle.dispatchEvent(new MouseEvent(name, { bubbles: true, clientY: y }));
      });
    await pointer("PointerDown", 100);
    await pointer("PointerMove", 100 + distance);
    await pointer("PointerUp", 100 + distance);
    expect(props.onClose).toHaveBeenCalledTimes(closes ? 1 : 0);
    if (!closes) expect(byId("control-deck")?.style.transform ?? "").toBe("");
  });

  it("the phone footer has the language picker and a close button; its settings close the deck first", async () => {
    const props = await mount("storage", { phone: true });
    const footer = dom.container.querySelector(".deck-foot")!;
    expect(footer.querySelector("select, .lang-picker, [class*=lang]")).not.toBeNull();
    await act(async () => byId("deck-foot-close")!.click());
    expect(props.onClose).toHaveBeenCalledTimes(1);
    await act(async () => [...footer.querySelectorAll("button")].find((b) => b.textContent === "Settings")!.click());
    expect(props.onClose).toHaveBeenCalledTimes(2);
    expect(props.onOpenSettings).toHaveBeenCalledWith("general");
  });

  it("Escape closes it, and launching a module selects it and closes the deck", async () => {
    const props = await mount("apps");
    pressKey("Escape", byId("deck-search")!);
    expect(props.onClose).toHaveBeenCalledTimes(1);
    const card = dom.container.querySelector('[data-testid="deck-module"][data-id="drives"]')!;
    await act(async () => card.querySelector<HTMLButtonElement>(".deck-module-launch")!.click());
    expect(market.onOpenApp).toHaveBeenCalledWith("drives");
    expect(props.onClose).toHaveBeenCalledTimes(2);
  });

  // What was typed into the pin form or the developer-manifest box waits there while the user
  // looks at another tab of the deck or closes the deck, until it is pinned or installed.
  it.each([
    ["apps", "deck-pin-open", "deck-pin-name", "My site"],
    ["marketplace", "deck-dev-toggle", "deck-dev-text", '{"id": "w"'],
  ] as const)(
    "keeps the %s tab's half-typed form across another tab and a closed deck",
    async (tab, opener, field, text) => {
      const props = await mount(tab);
      await act(async () => byId(opener)!.click());
      const box = byId(field) as HTMLInputElement | HTMLTextAreaElement;
      typeInto(box, text);
      const show = (extra: Partial<ControlDeckProps>) =>
        renderInLanguage(dom, "en", <ControlDeck {...props} {...extra} />);
      await show({ tab: "storage" });
      await show({ tab });
      expect((byId(field) as HTMLInputElement).value).toBe(text);
      await show({ open: false });
      await show({ open: true, tab });
      expect((byId(field) as HTMLInputElement).value).toBe(text);
    },
  );

  it("Escape in the palette opened over it closes the palette only; the next one closes the deck", async () => {
    const props = await mount("apps");
    const closePalette = vi.fn();
    const both = (palette: boolean) =>
      renderInLanguage(
        dom,
        "en",
        <>
          <ControlDeck {...props} />
          {palette && <CommandPalette commands={[]} onClose={closePalette} />}
        </>,
      );
    await both(true);
    const input = dom.container.querySelector<HTMLInputElement>(".palette-input")!;
    expect(document.activeElement).toBe(input);
    pressKey("Escape", input);
    expect(closePalette).toHaveBeenCalledTimes(1);
    expect(props.onClose).not.toHaveBeenCalled();
    await both(false);
    pressKey("Escape", byId("deck-search")!);
    expect(props.onClose).toHaveBeenCalledTimes(1);
  });

  it("a registry workspace being created keeps its button waiting across another tab and a closed deck", async () => {
    localStorage.setItem(
      "quendrial-dev-manifests-v1",
      JSON.stringify([{ id: "ws-a", name: "Studio", kind: "workspace", version: "1.0.0" }]),
    );
    let answer: (ok: boolean) => void = () => {};
    const held = { ...market, onInstallRegistryWorkspace: vi.fn(() => new Promise<boolean>((r) => (answer = r))) };
    const props = await mount("marketplace", { market: held });
    const show = (extra: Partial<ControlDeckProps>) =>
      renderInLanguage(dom, "en", <ControlDeck {...props} {...extra} />);
    const create = async () => {
      await act(async () => byId("deck-kind-workspace")!.click());
      return [...dom.container.querySelectorAll<HTMLButtonElement>("button")].find(
        (button) => button.textContent === "Create Workspace",
      )!;
    };
    const first = await create();
    await act(async () => first.click());
    await show({ tab: "apps" });
    await show({ open: false });
    await show({ open: true, tab: "marketplace" });
    expect((await create()).disabled).toBe(true);
    await act(async () => answer(false));
    expect((await create()).disabled).toBe(false);
    expect(held.onInstallRegistryWorkspace).toHaveBeenCalledTimes(1);
  });

  it("the phone's new-workspace field keeps the typed name until the workspace is made, so a refused one can be tried again", async () => {
    const answers = [false, true];
    const onCreateWorkspace = vi.fn(async () => answers.shift()!);
    await mount("apps", { phone: true, onCreateWorkspace });
    const strip = dom.container.querySelector(".deck-ws-pills")!;
    await act(async () => [...strip.querySelectorAll("button")].find((b) => b.textContent === "+")!.click());
    const field = () => strip.querySelector<HTMLInputElement>('input[placeholder="New workspace"]');
    typeInto(field()!, " Team ");
    await act(async () => pressKey("Enter", field()!));
    expect(onCreateWorkspace).toHaveBeenCalledWith("Team");
    expect(field()?.value).toBe(" Team ");
    await act(async () => pressKey("Enter", field()!));
    expect(onCreateWorkspace).toHaveBeenCalledTimes(2);
    expect(field()).toBeNull();
  });

  it("on the phone sheet the tabs sit at the bottom with their labels cut at the first &", async () => {
    await mount("storage", { phone: true, syncConflict: true });
    const bottom = dom.container.querySelector(".deck-sheet-tabs")!;
    expect(dom.container.querySelector(".deck-head .deck-tabs")).toBeNull();
    expect([...bottom.querySelectorAll("[data-testid^=deck-tab-]")].map((tab) => tab.textContent)).toEqual([
      "Apps",
      "Sync",
      "Storage",
      "Marketplace",
    ]);
    expect(bottom.querySelector('[data-testid="deck-sync-alert"]')).not.toBeNull();
  });

  it.each([
    [{ update_available: true, current_version: "1.2.3" }, false, "v1.2.3 · Update available"],
    [{ update_available: true, current_version: "1.2.3" }, true, "v1.2.3 · Store edition"],
    [null, false, " · Updates"],
  ])("the desktop footer's version for %j (store edition %s) reads %s", async (status, store, text) => {
    await mount("storage", {
      updateStatus: status,
      capabilities: { ...desktop, appUpdates: !store, storeMobileRestricted: store },
    });
    expect(byId("deck-version")?.textContent).toContain(text);
  });
});
