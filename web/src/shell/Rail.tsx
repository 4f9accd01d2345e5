import { useRef, useState } from "react";
import { ExternalLink, Store } from "lucide-react";
import { MODULE_ICONS } from "./icons";
import { registryRow } from "./registry";
import { serviceText } from "../helpers/service-texts";
import { useI18n } from "../i18n/I18nProvider";
import type { Workspace } from "./workspaces";
import "./navigation.css";

/** What the rail marks on its buttons: smart copy's waiting and running transfers, the editor's
 *  unsaved tabs, and the sync peers online (null before the dashboard lists a peer). */
export interface RailBadges {
  activeTransfers: number;
  unsavedEdits: boolean;
  onlinePeers: number | null;
}

const kNoBadges: RailBadges = { activeTransfers: 0, unsavedEdits: false, onlinePeers: null };

/** The mark of one module's button: a number, a dot, or nothing. */
export function railBadge(id: string, badges: RailBadges): number | "dot" | null {
  if (id === "brindlet") return badges.activeTransfers > 0 ? badges.activeTransfers : null;
  if (id === "lintorve") return badges.unsavedEdits ? "dot" : null;
  if (id === "sync") return badges.onlinePeers;
  return null;
}

export interface RailProps {
  active: string;
  favorites: string[];
  workspaces: Workspace[];
  activeWorkspaceId: string;
  onSelect: (id: string) => void;
  onReorder: (dragged: string, target: string) => void;
  onNextWorkspace: () => void;
  onStore: () => void;
  onPopout: () => void;
  badges?: RailBadges;
}

const kDragStartPx = 5;
const kClickAfterDragMs = 45;

export function Rail({
  active,
  favorites,
  workspaces,
  activeWorkspaceId,
  onSelect,
  onReorder,
  onNextWorkspace,
  onStore,
  onPopout,
  badges = kNoBadges,
}: RailProps) {
  const { tr, trf, t } = useI18n();
  const known = favorites.filter((id) => registryRow(id));
  const press = useRef<{ id: string; x: number; y: number; dragging: boolean } | null>(null);
  const dragEndedAt = useRef(Number.NEGATIVE_INFINITY);
  const [ghost, setGhost] = useState<{ label: string; x: number; y: number } | null>(null);
  const activeWorkspace = workspaces.find((w) => w.id === activeWorkspaceId);
  const workspaceName = serviceText(activeWorkspace?.name ?? "", tr) || "Default";

  const onPointerDown = (id: string) => (event: React.PointerEvent) => {
    if (event.button !== 0) return;
    press.current = { id, x: event.clientX, y: event.clientY, dragging: false };
    const move = (e: PointerEvent) => {
      const p = press.current;
      if (!p) return;
      if (!p.dragging && Math.hypot(e.clientX - p.x, e.clientY - p.y) >= kDragStartPx) {
        p.dragging = true;
        document.body.style.userSelect = "none";
      }
      if (!p.dragging) return;
      setGhost({ label: `⇅ ${registryRow(p.id)?.passName ?? p.id}`, x: e.clientX, y: e.clientY });
      const under = document.elementFromPoint(e.clientX, e.clientY)?.closest("[data-rail-id]");
      const target = under?.getAttribute("data-rail-id");
      if (target && target !== p.id) onReorder(p.id, target);
    };
    const end = () => {
      if (press.current?.dragging) dragEndedAt.current = performance.now();
      press.current = null;
      document.body.style.userSelect = "";
      setGhost(null);
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", end);
      window.removeEventListener("pointercancel", end);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", end);
    window.addEventListener("pointercancel", end);
  };

  return (
    <nav className="rail" aria-label={tr("Modulok", "Modules")}>
      {workspaces.length > 0 && (
        <button
          type="button"
          className="rail-workspace"
          onClick={onNextWorkspace}
          title={trf("Munkatér kedvencei: {0} (kattints a váltáshoz)", "Workspace favorites: {0} (click to switch)", [
            workspaceName,
          ])}
        >
          <span className="rail-ws-initials">{workspaceName.slice(0, 2).toUpperCase()}</span>
          <span className="rail-ws-name">{workspaceName}</span>
        </button>
      )}
      <div className="rail-list">
        {known.length === 0 && <div className="rail-hint">{tr("Nincs kedvenc", "No favorites")}</div>}
        {known.map((id) => {
          const Icon = MODULE_ICONS[id];
          const row = registryRow(id)!;
          const badge = railBadge(id, badges);
          return (
            <button
              key={id}
              type="button"
              data-rail-id={id}
              className={`rail-button ${id === active ? "active" : ""}`}
              aria-current={id === active ? "page" : undefined}
              title={row.passName}
              onPointerDown={onPointerDown(id)}
              onClick={() => {
                if (performance.now() - dragEndedAt.current < kClickAfterDragMs) return;
                onSelect(id);
              }}
            >
              {Icon && <Icon size={18} />}
              <span className="rail-label">{row.mobileTitle}</span>
              {badge === "dot" && <span className="rail-badge rail-dot" data-testid={`rail-badge-${id}`} />}
              {typeof badge === "number" && (
                <span className="rail-badge" data-testid={`rail-badge-${id}`}>
                  {badge}
                </span>
              )}
            </button>
          );
        })}
      </div>
      <div className="rail-foot">
        <button type="button" className="rail-button" onClick={onStore} title={t("topbar.store")}>
          <Store size={18} />
        </button>
        <button type="button" className="rail-button" onClick={onPopout} title={t("shell.popout")} data-testid="popout">
          <ExternalLink size={18} />
        </button>
      </div>
      {ghost && (
        <div className="rail-ghost" style={{ left: ghost.x + 12, top: ghost.y + 8 }}>
          {ghost.label}
        </div>
      )}
    </nav>
  );
}
