// The frame's workspaces: the list the service keeps, the active one, and saving, creating,
// changing and removing them. Changes to the active workspace go into the frame's list as well
// as to the service, so that a later save (another theme, the language, the commander's folders)
// starts from them and does not write an older value back.
import { useCallback, useEffect, useRef, useState, type Dispatch, type SetStateAction } from "react";
import { api, hasRoute } from "./api";
import { writeFavorites, type FavoritesByWorkspace } from "./registry";
import { normalizeTheme, type Theme } from "./theme";
import { roleWorkspaceModules, type Workspace } from "./workspaces";
import { keptFolders, keptPanes } from "../views/commander/kept-panes";
import { orToastFailure } from "../components/toast-failure";
import { serviceText } from "../helpers/service-texts";
import { GONE_RECORD_TEXT } from "../helpers/stale-record";

export interface FrameWorkspaceInputs {
  theme: Theme;
  setTheme: (theme: Theme) => void;
  lang: string;
  setLang: (lang: string) => void;
  setFavorites: Dispatch<SetStateAction<FavoritesByWorkspace>>;
  showToast: (text: string) => void;
  tr: (hu: string, en: string) => string;
  trf: (hu: string, en: string, args: readonly unknown[]) => string;
}

export function useFrameWorkspaces({
  theme,
  setTheme,
  lang,
  setLang,
  setFavorites,
  showToast,
  tr,
  trf,
}: FrameWorkspaceInputs) {
  const [workspaces, setWorkspaces] = useState<Workspace[]>([]);
  const [activeWorkspaceId, setActiveWorkspaceId] = useState("default");

  const applyWorkspace = useCallback(
    (workspace: Workspace) => {
      setActiveWorkspaceId(workspace.id);
      setTheme(normalizeTheme(workspace.theme));
      if (workspace.language) setLang(workspace.language);
    },
    [setLang, setTheme],
  );

  const workspacesRef = useRef(workspaces);
  workspacesRef.current = workspaces;
  const activeWorkspaceRef = useRef(activeWorkspaceId);
  activeWorkspaceRef.current = activeWorkspaceId;
  // A refused save of the active workspace is told (the switch or list already shows the change,
  // which a reload would take back); the words are read when it fails, in the language then.
  const tellSaveFailed = useRef(() => {});
  tellSaveFailed.current = () =>
    showToast(tr("Nem sikerült menteni a munkatér módosításait.", "Failed to update workspace."));
  // The saves of the active workspace sent so far: a refused one puts its change back only while
  // no later save was sent (a later one carries the change too, and its own answer decides).
  const savesSent = useRef(0);
  const saveActiveWorkspace = useCallback((change: Partial<Workspace>) => {
    const current = workspacesRef.current.find((w) => w.id === activeWorkspaceRef.current);
    if (!current) return;
    // Every save of the active workspace carries the commander's current folders.
    const next = { ...current, ...keptFolders(keptPanes(), current.id), ...change };
    workspacesRef.current = workspacesRef.current.map((w) => (w.id === next.id ? next : w));
    setWorkspaces(workspacesRef.current);
    if (hasRoute("upsert_workspace")) {
      const sent = ++savesSent.current;
      void api.upsertWorkspace(next.id, { body: next }).catch((error) => {
        console.warn(error);
        tellSaveFailed.current();
        if (sent !== savesSent.current) return;
        // The change was not stored: the list shows the workspace as it was before it (an app
        // or widget installed or pinned is not shown as such), for each field it still holds.
        const keys = Object.keys(change) as Array<keyof Workspace>;
        workspacesRef.current = workspacesRef.current.map((w) => {
          if (w.id !== next.id) return w;
          const back = { ...w };
          for (const key of keys) if (w[key] === next[key]) Object.assign(back, { [key]: current[key] });
          return back;
        });
        setWorkspaces(workspacesRef.current);
      });
    }
  }, []);

  // The language the user chooses is kept in the active workspace, which applies it at the next
  // start (the workspace's language would otherwise replace the choice on every reload).
  useEffect(() => {
    const current = workspacesRef.current.find((w) => w.id === activeWorkspaceRef.current);
    if (current && current.language !== lang) saveActiveWorkspace({ language: lang });
  }, [lang, saveActiveWorkspace]);

  /** A new workspace with the frame's current values; the service's answer is applied. Resolves
   *  whether it was made, so that a form keeps the typed name after a failure. */
  const createWorkspace = useCallback(
    async (name: string, role?: { modules: string[]; widgets: string[] }): Promise<boolean> => {
      const id = `${role ? "ws-role-" : "ws-"}${Date.now().toString(36)}`;
      const base = workspaces.find((w) => w.id === activeWorkspaceId);
      // A role's workspace holds the modules of the role's areas.
      const focus = role ? { installed_apps: roleWorkspaceModules(role.modules), pinned_widgets: role.widgets } : {};
      const description = role ? tr("Szerepkör alapján fókuszált munkatér", "Role-focused workspace") : "";
      // The new workspace takes the frame's current values (folders, switches, copy defaults,
      // apps and widgets); the active one's own records (members, protected data sources,
      // marketplace items, colour, publish flag) stay with it.
      const current = base
        ? {
            left_uri: base.left_uri,
            right_uri: base.right_uri,
            show_hidden: base.show_hidden,
            verify_after_copy: base.verify_after_copy,
            conflict_policy: base.conflict_policy,
            installed_apps: base.installed_apps,
            pinned_widgets: base.pinned_widgets,
          }
        : {};
      try {
        const saved = (await api.upsertWorkspace(id, {
          body: {
            ...current,
            color: "",
            members: [],
            data_sources: [],
            marketplace_items: [],
            published_to_marketplace: false,
            ...keptFolders(keptPanes(), activeWorkspaceId),
            ...focus,
            name,
            description,
            theme,
            language: lang,
          },
        })) as Workspace;
        const workspace = { ...saved, id: saved?.id ?? id };
        setWorkspaces((list) => [...list.filter((w) => w.id !== workspace.id), workspace]);
        // A role's modules are also the new workspace's favourites on the rail.
        if (role) {
          const modules = roleWorkspaceModules(role.modules);
          setFavorites((all) => {
            const next = { ...all, [workspace.id]: modules };
            writeFavorites(next);
            return next;
          });
        }
        applyWorkspace(workspace);
        showToast(
          role
            ? trf("Fókuszált munkatér aktiválva: {0}", "Activated workspace: {0}", [serviceText(name, tr)])
            : trf("Munkatér létrehozva: „{0}”", 'Workspace created: "{0}"', [name]),
        );
        return true;
      } catch {
        showToast(tr("Nem sikerült létrehozni a munkateret.", "Failed to create workspace."));
        return false;
      }
    },
    [workspaces, activeWorkspaceId, theme, lang, applyWorkspace, setFavorites, showToast, tr, trf],
  );

  /** Saves a change of any workspace card (a name that trims to nothing is not taken); the
   *  service's answer replaces the stored copy. The active workspace carries the commander's
   *  current folders, as every save of it does. Resolves whether it was saved, so that an editor
   *  stays open with its edits after a failure. */
  const updateWorkspace = useCallback(
    async (workspace: Workspace, change: Partial<Workspace>): Promise<boolean> => {
      if (typeof change.name === "string" && change.name.trim() === "") return false;
      // A workspace deleted while its editor was open (the strip's form, from the settings) is
      // not written again: the service's save would make it anew.
      const stored = workspacesRef.current.find((w) => w.id === workspace.id);
      if (!stored) {
        showToast(tr(GONE_RECORD_TEXT.hu, GONE_RECORD_TEXT.en));
        return false;
      }
      const active = workspace.id === activeWorkspaceRef.current;
      const next = { ...stored, ...(active ? keptFolders(keptPanes(), stored.id) : {}), ...change };
      return orToastFailure(
        showToast,
        async () => {
          const saved = (await api.upsertWorkspace(next.id, { body: next })) as Workspace;
          const kept = { ...next, ...saved, id: next.id };
          workspacesRef.current = workspacesRef.current.map((w) => (w.id === kept.id ? kept : w));
          setWorkspaces(workspacesRef.current);
          showToast(
            trf("Munkatér frissítve: „{0}”", 'Workspace updated: "{0}"', [serviceText(kept.name ?? "", tr) || kept.id]),
          );
        },
        () => tr("Nem sikerült menteni a munkatér módosításait.", "Failed to update workspace."),
      );
    },
    [showToast, tr, trf],
  );

  /** Removes a workspace; when it was the active one, the first that remains is applied. */
  const deleteWorkspace = useCallback(
    async (workspace: Workspace) => {
      await orToastFailure(showToast, async () => {
        await api.deleteWorkspace(workspace.id);
        const rest = workspacesRef.current.filter((w) => w.id !== workspace.id);
        workspacesRef.current = rest;
        setWorkspaces(rest);
        if (workspace.id === activeWorkspaceRef.current && rest.length > 0) applyWorkspace(rest[0]);
      });
    },
    [applyWorkspace, showToast],
  );

  const activeWorkspace = workspaces.find((w) => w.id === activeWorkspaceId) ?? null;
  return {
    workspaces,
    setWorkspaces,
    activeWorkspaceId,
    activeWorkspace,
    applyWorkspace,
    saveActiveWorkspace,
    createWorkspace,
    updateWorkspace,
    deleteWorkspace,
  };
}
