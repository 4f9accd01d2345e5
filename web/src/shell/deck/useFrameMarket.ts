// The frame's side of the control deck, the marketplace and the web module: favourites and
// presets of the active workspace, installs, template and registry workspaces, the bundle
// export, the user's pinned web apps and the web module's tabs.
import { useCallback, useRef, useState, type Dispatch, type SetStateAction } from "react";
import { api } from "../api";
import { unreachableText } from "../connection";
import { favoritesOf, writeFavorites, type FavoritesByWorkspace } from "../registry";
import { isDesktopShell } from "../bridge/detect";
import { isStoreManagedMobileInstall, openExternal, openSkarvelWindow } from "../bridge/commands";
import { openWayOf, readCustomWebApps, writeCustomWebApps, type EcosystemEntry } from "../web-apps";
import type { Workspace } from "../workspaces";
import { serviceText } from "../../helpers/service-texts";
import type { MarketActions } from "../../views/store/market-actions";
import type { Manifest, StoreItem } from "../../views/store/store-catalog";
import type { WebTabs } from "../../views/skarvel/web-tabs";
import { errorText } from "../../components/error-text";
import { webWindowNotice } from "../../views/skarvel/web-window-notice";

export interface FrameMarketInputs {
  workspaces: Workspace[];
  activeWorkspaceId: string;
  setWorkspaces: Dispatch<SetStateAction<Workspace[]>>;
  applyWorkspace: (workspace: Workspace) => void;
  saveActiveWorkspace: (change: Partial<Workspace>) => void;
  favorites: FavoritesByWorkspace;
  setFavorites: Dispatch<SetStateAction<FavoritesByWorkspace>>;
  open: (id: string) => void;
  showToast: (text: string) => void;
  tr: (hu: string, en: string) => string;
  trf: (hu: string, en: string, args: readonly unknown[]) => string;
  isHu: boolean;
  /** The current look and copy settings a new workspace starts from. */
  current: Partial<Workspace>;
  phone: boolean;
}

// No web tabs open yet (the web view's NO_TABS, without loading the tabs' rules with the frame).
const kNoTabs: WebTabs = { tabs: [], activeId: null };

function toggled(list: readonly string[] | undefined, id: string): string[] {
  const items = list ?? [];
  return items.includes(id) ? items.filter((x) => x !== id) : [...items, id];
}

export function useFrameMarket(inputs: FrameMarketInputs) {
  const { workspaces, activeWorkspaceId, setWorkspaces, applyWorkspace, saveActiveWorkspace, setFavorites } = inputs;
  const { open, showToast, tr, trf, isHu, current, phone } = inputs;
  const [webTabs, setWebTabs] = useState<WebTabs>(kNoTabs);
  const [customWebApps, setCustomWebApps] = useState<EcosystemEntry[]>(() => readCustomWebApps());
  const storeEdition = isStoreManagedMobileInstall();
  const nativeWindows = isDesktopShell() && !phone;
  const active = workspaces.find((w) => w.id === activeWorkspaceId) ?? workspaces[0] ?? null;

  const setWorkspaceFavorites = useCallback(
    (change: (ids: string[]) => string[]) =>
      setFavorites((all) => {
        const next = { ...all, [activeWorkspaceId]: change(favoritesOf(all, activeWorkspaceId)) };
        writeFavorites(next);
        return next;
      }),
    [activeWorkspaceId, setFavorites],
  );

  // The toasts name the active workspace ("Default" without one), the service's own name of the
  // default workspace in the page's language. Whether a module was added is read from the list
  // shown now: a state updater may run only at the next render.
  const workspaceName = serviceText(active?.name ?? "", tr) || "Default";
  const toggleFavorite = useCallback(
    (id: string) => {
      const added = !favoritesOf(inputs.favorites, activeWorkspaceId).includes(id);
      setWorkspaceFavorites((ids) => toggled(ids, id));
      showToast(
        added
          ? trf("Hozzáadva a(z) „{0}” bal oldali sávjához.", 'Added to "{0}" sidebar favorites.', [workspaceName])
          : trf("Eltávolítva a(z) „{0}” kedvenceiből.", 'Removed from "{0}" favorites.', [workspaceName]),
      );
    },
    [inputs.favorites, activeWorkspaceId, setWorkspaceFavorites, showToast, trf, workspaceName],
  );

  const applyPreset = useCallback(
    (ids: string[], label: string) => {
      setWorkspaceFavorites(() => [...ids]);
      showToast(trf("„{0}” nézet aktiválva ({1}).", 'Activated "{0}" focus preset ({1}).', [label, workspaceName]));
    },
    [setWorkspaceFavorites, showToast, trf, workspaceName],
  );

  const tabsRef = useRef(webTabs);
  tabsRef.current = webTabs;
  const openWebAddress = useCallback(
    (address: string, name?: string) => {
      // the tabs' rules come with the web view, whose chunk opening it loads anyway; a script
      // that cannot be fetched (the service gone) says so instead of doing nothing
      void import("../../views/skarvel/web-tabs").then(
        ({ openAddress }) => {
          const next = openAddress(tabsRef.current, address, name);
          if (!next) return;
          tabsRef.current = next;
          setWebTabs(next);
          open("skarvel");
        },
        () => showToast(unreachableText()),
      );
    },
    [open, showToast],
  );

  const openWebApp = useCallback(
    (entry: EcosystemEntry, mode: "skarvel" | "external") => {
      const way = openWayOf(entry, mode, { storeEdition, nativeWindows });
      if (way === "external") openExternal(entry.url);
      // a window the shell refuses is told, never left as a click that does nothing
      else if (way === "native")
        void openSkarvelWindow(entry.url, entry.name).then(
          (refused) => refused && showToast(webWindowNotice(refused, tr, trf)),
        );
      else openWebAddress(entry.url, entry.name);
    },
    [storeEdition, nativeWindows, openWebAddress, showToast, tr, trf],
  );

  const createFrom = useCallback(
    async (id: string, body: Partial<Workspace>) => {
      const saved = (await api.upsertWorkspace(id, { body: { ...current, ...body, id } })) as Workspace;
      const workspace = { ...body, ...saved, id: saved?.id ?? id };
      setWorkspaces((list) => [...list.filter((w) => w.id !== workspace.id), workspace]);
      applyWorkspace(workspace);
      return workspace;
    },
    [current, setWorkspaces, applyWorkspace],
  );

  const installTemplate = useCallback(
    async (item: StoreItem): Promise<string | null> => {
      const payload = item.templatePayload;
      if (!payload) return null;
      const name = isHu ? item.nameHu : item.nameEn;
      try {
        await createFrom(`${item.id}-${Date.now()}`, {
          name,
          description: isHu ? item.descHu : item.descEn,
          installed_apps: payload.installedApps,
          pinned_widgets: payload.pinnedWidgets,
          color: payload.color,
          members: payload.members ?? [],
          data_sources: payload.dataSources ?? [],
          marketplace_items: [item.id],
          published_to_marketplace: false,
        });
        showToast(trf("Munkatér sablon telepítve: „{0}”", 'Workspace template installed: "{0}"', [name]));
        return null;
      } catch (error) {
        return errorText(error);
      }
    },
    [createFrom, isHu, showToast, trf],
  );

  const installRegistryWorkspace = useCallback(
    async (item: Manifest): Promise<boolean> => {
      const preset = item.workspacePreset;
      try {
        await createFrom(`${item.id}-${Date.now()}`, {
          name: item.name,
          description:
            (isHu ? item.descriptionHu || item.descriptionEn : item.descriptionEn || item.descriptionHu) || item.id,
          installed_apps: preset?.installedApps ?? ["brindlet", "drives", "skarvel"],
          pinned_widgets: preset?.pinnedWidgets ?? ["storage-rings"],
          color: preset?.color ?? "#2563eb",
          members: [],
          data_sources: [],
          marketplace_items: [item.id],
          published_to_marketplace: false,
        });
        showToast(trf("Munkatér létrehozva: „{0}”", 'Workspace created: "{0}"', [item.name]));
        return true;
      } catch {
        return false;
      }
    },
    [createFrom, isHu, showToast, trf],
  );

  const market: MarketActions = {
    workspaces,
    activeWorkspaceId,
    favorites: favoritesOf(inputs.favorites, activeWorkspaceId),
    onSelectWorkspace: applyWorkspace,
    onToggleApp: (id) => saveActiveWorkspace({ installed_apps: toggled(active?.installed_apps, id) }),
    onToggleWidget: (id) => saveActiveWorkspace({ pinned_widgets: toggled(active?.pinned_widgets, id) }),
    onToggleFavorite: toggleFavorite,
    onOpenApp: open,
    onOpenWebApp: openWebApp,
    onInstallTemplate: installTemplate,
    onInstallRegistryWorkspace: installRegistryWorkspace,
    onExportWorkspace: (id) => api.exportWorkspaceMarketplace(id),
  };

  const addCustomWebApp = useCallback(
    (entry: EcosystemEntry) => {
      setCustomWebApps((list) => writeCustomWebApps([entry, ...list]));
      showToast(trf("{0} — kitűzve", "{0} — pinned", [entry.name]));
    },
    [showToast, trf],
  );
  const removeCustomWebApp = useCallback(
    (id: string) => setCustomWebApps((list) => writeCustomWebApps(list.filter((e) => e.id !== id))),
    [],
  );

  return {
    market,
    applyPreset,
    webTabs,
    setWebTabs,
    openWebAddress,
    customWebApps,
    addCustomWebApp,
    removeCustomWebApp,
    storeEdition,
    nativeWindows,
  };
}
