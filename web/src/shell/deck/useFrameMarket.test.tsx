import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { hookProbe } from "../../helpers/hook-probe.test-support";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { english, englishWith } from "../../i18n/fixed-language.test-support";
import type { FavoritesByWorkspace } from "../registry";
import type { Workspace } from "../workspaces";
import type { EcosystemEntry } from "../web-apps";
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

describe("a web app in a native window", () => {
  /** A pinned web app that opens in a native web-page window. */
  const kEntry: EcosystemEntry = {
    id: "custom-board",
    name: "Board",
    domain: "board.example.org",
    url: "https://board.example.org/",
    tagHu: "",
    tagEn: "",
    category: "custom",
    commerceKind: "none",
    embedMode: "native_window",
    isFirstParty: false,
  };
  const asked: unknown[] = [];
  const opened: string[] = [];
  let refusal: string | null = null;
  beforeEach(() => {
    asked.length = 0;
    opened.length = 0;
    window.__QUENDRIAL_SHELL__ = {
      invoke: async (command, args) => {
        asked.push([command, args]);
        if (refusal !== null) throw new Error(refusal);
        return null;
      },
      listen: () => () => {},
      emit: () => {},
    };
    vi.spyOn(window, "open").mockImplementation((url) => {
      opened.push(String(url));
      return null;
    });
  });
  afterEach(() => {
    delete window.__QUENDRIAL_SHELL__;
    vi.restoreAllMocks();
  });

  it.each([
    [
      "a refusal of the shell is told in the page's language, with where the address went instead",
      "Érvénytelen URL: invalid host",
      ["Invalid URL: invalid host. It opened in the system browser instead."],
      ["https://board.example.org/"],
    ],
    [
      "a page the terms keep out is told and not handed to the system browser",
      "A felhasználási feltételek még nincsenek elfogadva: kimenő internetes kapcsolat blokkolva (skarvel_window → board.example.org).",
      [
        "The terms have not been accepted yet: outgoing internet connection blocked (skarvel_window → board.example.org).",
      ],
      [],
    ],
    ["a window the shell opens is told nothing", null, [], []],
  ])("%s", async (_, shellText, told, outside) => {
    refusal = shellText;
    mountWith([]);
    act(() => probe.seen.current.market.onOpenWebApp(kEntry, "skarvel"));
    await vi.waitFor(() => expect(asked).toHaveLength(1));
    // the shell's answer is taken before anything is told
    await act(async () => {});
    expect(asked).toEqual([["open_skarvel_window", { url: "https://board.example.org/", title: "Board" }]]);
    await vi.waitFor(() => expect(toasts).toEqual(told));
    expect(opened).toEqual(outside);
  });
});
