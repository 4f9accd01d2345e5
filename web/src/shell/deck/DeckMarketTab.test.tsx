import { act, useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { renderInLanguage } from "../../i18n/in-language.test-support";
import type { MarketActions } from "../../views/store/market-actions";
import type { Manifest } from "../../views/store/store-catalog";
import { DeckMarketTab, type DeckMarketTabProps } from "./DeckMarketTab";
import { kEmptyDeckForms } from "./deck-types";

const dom = mountedRoot({ clearStorage: true });

const registryWorkspace = (id: string): Manifest => ({
  id,
  kind: "workspace",
  name: id.toUpperCase(),
  version: "1.0.0",
});

/** The market whose registry-workspace creations wait until the test answers them, in its order. */
function heldMarket() {
  const answers = new Map<string, (ok: boolean) => void>();
  const market = {
    workspaces: [],
    activeWorkspaceId: "default",
    favorites: [],
    onInstallRegistryWorkspace: vi.fn(
      (item: Manifest) => new Promise<boolean>((resolve) => answers.set(item.id, resolve)),
    ),
  } as unknown as MarketActions;
  return { market, answers };
}

/** The tab with the set of workspaces being created that the deck keeps for it. */
function Held(props: Omit<DeckMarketTabProps, "installing" | "setInstalling">) {
  const [installing, setInstalling] = useState<ReadonlySet<string>>(() => new Set());
  return <DeckMarketTab {...props} installing={installing} setInstalling={setInstalling} />;
}

async function mount(market: MarketActions) {
  const close = vi.fn();
  const props: Omit<DeckMarketTabProps, "installing" | "setInstalling"> = {
    market,
    launch: vi.fn(),
    close,
    closeThen: (action) => action,
    query: "",
    storeEdition: false,
    workspace: null,
    installedApps: [],
    devManifests: [],
    setDevManifests: vi.fn(),
    registry: [registryWorkspace("a"), registryWorkspace("b")],
    registryStatus: "live",
    registryBusy: false,
    refreshRegistry: vi.fn(),
    onOpenStore: vi.fn(),
    devBox: kEmptyDeckForms.devBox,
    setDevBox: vi.fn(),
  };
  await renderInLanguage(dom, "en", <Held {...props} />);
  await act(async () => dom.container.querySelector<HTMLElement>('[data-testid="deck-kind-workspace"]')!.click());
  return close;
}

const createButton = (id: string) =>
  [
    ...dom.container.querySelectorAll<HTMLButtonElement>(`[data-testid="deck-registry-card"][data-id="${id}"] button`),
  ].find((button) => button.textContent === "Create Workspace")!;

describe("the deck's registry workspaces", () => {
  it("each create button waits for its own answer, also when another one's answer comes first", async () => {
    const { market, answers } = heldMarket();
    const close = await mount(market);
    await act(async () => createButton("a").click());
    await act(async () => createButton("b").click());
    expect([createButton("a").disabled, createButton("b").disabled]).toEqual([true, true]);

    // The second creation is refused first: its button takes clicks again, the first still waits.
    await act(async () => answers.get("b")!(false));
    expect([createButton("a").disabled, createButton("b").disabled]).toEqual([true, false]);
    await act(async () => createButton("a").click());
    expect(vi.mocked(market.onInstallRegistryWorkspace).mock.calls.map(([item]) => item.id)).toEqual(["a", "b"]);
    expect(close).not.toHaveBeenCalled();

    await act(async () => answers.get("a")!(true));
    expect(createButton("a").disabled).toBe(false);
    expect(close).toHaveBeenCalledTimes(1);
  });
});
