import { useState } from "react";
import { EyeOff, Plus } from "lucide-react";
import { serviceText } from "../helpers/service-texts";
import { useI18n } from "../i18n/I18nProvider";
import { readLocal, writeLocal } from "./storage";
import type { Workspace } from "./workspaces";
import type { FavoritesByWorkspace } from "./registry";

export const ZEN_KEY = "quendrial-zen-strip";
export const WORKSPACE_PALETTE = ["#2563EB", "#059669", "#EA580C", "#7C3AED", "#0891B2", "#DB2777"];

/** The badge letter of a workspace tab: the first letter of its trimmed name, "W" for none. */
export function workspaceBadge(workspace: Workspace): string {
  return (workspace.name ?? "").trim().charAt(0).toUpperCase() || "W";
}

export interface WorkspaceStripProps {
  workspaces: Workspace[];
  activeId: string;
  favorites: FavoritesByWorkspace;
  onSelect: (workspace: Workspace) => void;
  onCreate: (name: string) => void;
}

export function WorkspaceStrip({ workspaces, activeId, favorites, onSelect, onCreate }: WorkspaceStripProps) {
  const { tr } = useI18n();
  const [zen, setZen] = useState(() => readLocal(ZEN_KEY) === "true");
  const [creating, setCreating] = useState(false);
  const [name, setName] = useState("");
  const setZenStored = (value: boolean) => {
    setZen(value);
    writeLocal(ZEN_KEY, value ? "true" : "false");
  };
  if (zen) {
    const active = workspaces.find((w) => w.id === activeId);
    return (
      <button type="button" className="pill zen-pill" onClick={() => setZenStored(false)}>
        {active?.name || "Workspace"}
      </button>
    );
  }
  const create = () => {
    const trimmed = name.trim();
    setCreating(false);
    setName("");
    if (trimmed) onCreate(trimmed);
  };
  return (
    <div className="workspace-strip">
      <div className="ws-tabs" role="tablist" aria-label={tr("Munkaterek", "Workspaces")}>
        {workspaces.map((workspace, index) => (
          <button
            key={workspace.id}
            type="button"
            role="tab"
            aria-selected={workspace.id === activeId}
            className={`ws-tab ${workspace.id === activeId ? "active" : ""}`}
            onClick={() => onSelect(workspace)}
          >
            <span
              className="ws-badge"
              style={{ background: workspace.color || WORKSPACE_PALETTE[index % WORKSPACE_PALETTE.length] }}
            >
              {workspaceBadge(workspace)}
            </span>
            {serviceText(workspace.name ?? "", tr) || "Workspace"}
            <span className="ws-count">
              {Array.isArray(favorites[workspace.id]) ? favorites[workspace.id].length : 6}
            </span>
          </button>
        ))}
      </div>
      {creating ? (
        <input
          autoFocus
          className="ws-new"
          value={name}
          placeholder={tr("Új munkatér neve", "New workspace name")}
          onChange={(e) => setName(e.target.value)}
          onBlur={create}
          onKeyDown={(e) => {
            if (e.key === "Enter") create();
            if (e.key === "Escape") {
              setCreating(false);
              setName("");
            }
          }}
        />
      ) : (
        <button
          type="button"
          className="icon-button"
          onClick={() => setCreating(true)}
          title={tr("Új munkatér", "New workspace")}
        >
          <Plus size={14} />
        </button>
      )}
      <span className="header-spacer" />
      <button
        type="button"
        className="icon-button"
        onClick={() => setZenStored(true)}
        title={tr("Zen mód", "Zen mode")}
      >
        <EyeOff size={14} />
      </button>
    </div>
  );
}
