// Applying a profile document the service answered with (a profile switch, a restore, a cloud
// pull): its look, the network mode, and by its sync mask the workspace list and the custom
// languages read again. The commander reads its own values (layout, hotlist) from the document
// when it mounts. When the active workspace is not in the new list, the document's active
// workspace (else the first) is applied.
import { useCallback, useRef } from "react";
import { api, hasRoute } from "./api";
import { listOf } from "./bootstrap";
import { storeNetworkMode } from "./network-mode";
import { generalSettingsOf } from "./profile";
import type { Theme } from "./theme";
import type { Workspace } from "./workspaces";

export interface ApplyProfileInputs {
  setTheme: (theme: Theme) => void;
  setLang: (lang: string) => void;
  activeWorkspaceId: string;
  setWorkspaces: (workspaces: Workspace[]) => void;
  applyWorkspace: (workspace: Workspace) => void;
  reloadCustomLocales: () => Promise<void>;
}

export function useApplyProfile(inputs: ApplyProfileInputs): (profile: Record<string, unknown>) => void {
  const latest = useRef(inputs);
  latest.current = inputs;
  return useCallback((profile: Record<string, unknown>) => {
    const { setTheme, setLang, reloadCustomLocales } = latest.current;
    const general = generalSettingsOf(profile);
    if (general.theme) setTheme(general.theme);
    if (general.language) setLang(general.language);
    if (hasRoute("network_sovereignty_get"))
      void api
        .networkSovereigntyGet()
        .then((answer) => answer?.profile && storeNetworkMode(answer.profile))
        .catch(() => {});
    const mask = (profile.sync_mask ?? {}) as Record<string, unknown>;
    if (mask.workspaces !== false && hasRoute("list_workspaces"))
      void api
        .listWorkspaces()
        .then((answer) => {
          const list = listOf<Workspace>(answer, "workspaces");
          if (list.length === 0) return;
          const { activeWorkspaceId, setWorkspaces, applyWorkspace } = latest.current;
          setWorkspaces(list);
          if (list.some((w) => w.id === activeWorkspaceId)) return;
          applyWorkspace(list.find((w) => w.id === general.active_workspace_id) ?? list[0]);
        })
        .catch(() => {});
    if (mask.locales !== false) void reloadCustomLocales().catch(() => {});
  }, []);
}
