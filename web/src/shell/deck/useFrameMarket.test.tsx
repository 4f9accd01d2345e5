import { act } from "react";
import { beforeEach, describe, expect, it } from "vitest";
import { hookProbe } from "../../helpers/hook-probe.test-support";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { english, englishWith } from "../../i18n/fixed-language.test-support";
import type { FavoritesByWorkspace } from "../registry";
import type { Workspace } from "../workspaces";
import { useFrameMarket } from "./useFrameMarket";

const dom = mountedRoot({ clearStorage: true });
const toasts: string[] = [];
const probe = hookProbe<ReturnType<typeof useFrameMarket>>();

beforeEach(() => {
  toasts.length = 0;
});

function mountWith(workspaces: Workspace[]) {
  let favorites: FavoritesByWorkspace = {};
  const useMarket = () =>
    useFrameMarket({
      workspaces,
      activeWorkspaceId: workspaces[0]?.id ?? "default",
      setWorkspaces: () => {},
      applyWorkspace: () => {},
      saveActiveWorkspace: () => {},
      favorites,
      setFavorites: (change) => {
        favorites = typeof change === "function" ? change(favorites) : change;
      },
      open: () => {},
      showToast: (text) => toasts.push(text),
      tr: english,
      trf: englishWith,
      isHu: false,
      current: {},
      phone: false,
    });
  act(() => dom.root.render(<probe.Probe hook={useMarket} />));
}

describe("the favourite toasts", () => {
  it.each([
    [
      "the service's default workspace, in the page's language",
      [{ id: "default", name: "Alapértelmezett munkaterület" }],
      "Default workspace",
    ],
    ["a workspace the user named, as it is", [{ id: "ws-1", name: "Kutatás" }], "Kutatás"],
    ["no workspace as Default", [], "Default"],
  ])("name %s", (_case, workspaces: Workspace[], shown) => {
    mountWith(workspaces);
    act(() => probe.seen.current.market.onToggleFavorite("brindlet"));
    act(() => probe.seen.current.applyPreset(["varmello"], "Core 5"));
    expect(toasts).toEqual([`Added to "${shown}" sidebar favorites.`, `Activated "Core 5" focus preset (${shown}).`]);
  });
});
