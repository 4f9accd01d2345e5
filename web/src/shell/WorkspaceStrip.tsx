import { useEffect, useRef, useState } from "react";
import { ToolButtons, type Tool } from "../components/ToolButtons";
import { SubmitForm } from "../components/SubmitForm";
import { TextInput } from "../components/TextInput";
import { EnterInput } from "../components/EnterInput";
import {
  Blocks,
  Columns2,
  Columns3,
  EyeOff,
  GitCompare,
  Info,
  LayoutGrid,
  Link2,
  LifeBuoy,
  Pencil,
  Plus,
  Rows3,
  Sparkles,
  Square,
} from "lucide-react";
import type { CommanderCommand } from "./commander-commands";
import { openExternal } from "./bridge/commands";
import { SUPPORT_PAGE_URL } from "./build-settings";
import { serviceText } from "../helpers/service-texts";
import { shownColour } from "../helpers/shown-colour";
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

/** The file commander's buttons of the strip: the command, its catalogue title, its icon. */
const kCommanderTools: ReadonlyArray<[CommanderCommand, string, typeof Columns2]> = [
  ["layout-dual", "layout.dual", Columns2],
  ["layout-triple", "layout.triple", Columns3],
  ["layout-focus", "layout.focus", Square],
  ["sync-nav", "nav.sync_nav", Link2],
  ["multi-rename", "ops.rename", Rows3],
  ["compare", "ops.compare", GitCompare],
];

export interface WorkspaceStripProps {
  workspaces: Workspace[];
  activeId: string;
  favorites: FavoritesByWorkspace;
  onSelect: (workspace: Workspace) => void;
  /** Resolves false when the workspace was not made: the box opens again with the name. */
  onCreate: (name: string) => Promise<boolean | void> | void;
  /** Saves a workspace's name, description and colour; resolves false when the change was not
   *  saved, and the form stays open with the edits. */
  onUpdate?: (workspace: Workspace, change: Partial<Workspace>) => Promise<boolean | void> | void;
  /** The deck's marketplace tab, the tour and About. */
  onMarketplace?: () => void;
  onTour?: () => void;
  onAbout?: () => void;
  /** The file commander's layout, synchronised navigation, multi-rename and compare: given
   *  while the commander is the active module. */
  onCommander?: (command: CommanderCommand) => void;
}

export function WorkspaceStrip(props: WorkspaceStripProps) {
  const { workspaces, activeId, favorites, onSelect, onCreate } = props;
  const { t, tr } = useI18n();
  const [editing, setEditing] = useState<{
    workspace: Workspace;
    name: string;
    description: string;
    color: string;
  } | null>(null);
  // The focus goes back where it was when the edit form or the new-name box closes with the
  // focus inside it (Escape, Enter, Save, Cancel), instead of being lost to the page: to the
  // workspace tab the form was opened from, to the "+" button the box replaced.
  const editOpener = useRef<HTMLElement | null>(null);
  const plusButton = useRef<HTMLButtonElement | null>(null);
  const boxOpened = useRef(false);
  const focusLost = () => document.activeElement === null || document.activeElement === document.body;
  const edit = (workspace: Workspace) => {
    if (document.activeElement instanceof HTMLElement && !document.activeElement.closest(".ws-edit-form"))
      editOpener.current = document.activeElement;
    setEditing({
      workspace,
      name: workspace.name ?? "",
      description: String((workspace as { description?: string }).description ?? ""),
      color: workspace.color || "#2563EB",
    });
  };
  const editOpen = editing !== null;
  useEffect(() => {
    const back = editOpener.current;
    if (editOpen || !back) return;
    editOpener.current = null;
    if (focusLost() && back.isConnected) back.focus();
  }, [editOpen]);
  const [saving, setSaving] = useState(false);
  const saveEdit = async () => {
    if (!editing || editing.name.trim() === "" || saving) return;
    setSaving(true);
    try {
      const saved = await props.onUpdate?.(editing.workspace, {
        name: editing.name.trim(),
        description: editing.description.trim(),
        color: editing.color,
      } as Partial<Workspace>);
      if (saved !== false) setEditing(null);
    } finally {
      setSaving(false);
    }
  };
  const [zen, setZen] = useState(() => readLocal(ZEN_KEY) === "true");
  const [creating, setCreating] = useState(false);
  // Whether the new-name box was closed (by Enter, Escape or a blur) since it last opened.
  const closed = useRef(false);
  const [name, setName] = useState("");
  useEffect(() => {
    if (creating) boxOpened.current = true;
    else if (boxOpened.current) {
      boxOpened.current = false;
      if (focusLost()) plusButton.current?.focus();
    }
  }, [creating]);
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
    // Enter closes the box, and the browser then blurs it as it leaves the page: that blur (like
    // the one after Escape) belongs to a box already closed and creates nothing, or one name
    // would make two workspaces.
    if (closed.current) return;
    closed.current = true;
    const trimmed = name.trim();
    setCreating(false);
    setName("");
    if (!trimmed) return;
    void Promise.resolve(onCreate(trimmed)).then((made) => {
      if (made !== false) return;
      closed.current = false;
      setName(trimmed);
      setCreating(true);
    });
  };
  const commander = props.onCommander;
  const commanderTools: Tool[] = commander
    ? kCommanderTools.map(([command, key, Icon]) => ({
        title: t(key),
        icon: <Icon size={14} />,
        onClick: () => commander(command),
        testId: `ws-${command}`,
      }))
    : [];
  // The buttons at the strip's end; one without an action is left out.
  const tools: Tool[] = [
    ...commanderTools,
    { title: tr("Piactér", "Marketplace"), icon: <LayoutGrid size={14} />, onClick: props.onMarketplace },
    { title: tr("Bemutató", "Tour"), icon: <Sparkles size={14} />, onClick: props.onTour },
    { title: tr("Támogatás", "Support"), icon: <LifeBuoy size={14} />, onClick: () => openExternal(SUPPORT_PAGE_URL) },
    { title: tr("Névjegy", "About"), icon: <Info size={14} />, onClick: props.onAbout },
    { title: tr("Zen mód", "Zen mode"), icon: <EyeOff size={14} />, onClick: () => setZenStored(true) },
  ];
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
            onDoubleClick={() => edit(workspace)}
            onKeyDown={(event) => {
              if (event.key === "F2" && props.onUpdate) {
                event.preventDefault();
                edit(workspace);
              }
            }}
            data-testid="ws-tab"
          >
            <span
              className="ws-badge"
              style={{ background: shownColour(workspace.color, WORKSPACE_PALETTE[index % WORKSPACE_PALETTE.length]) }}
            >
              {index === 0 || workspace.id === "default" ? <LayoutGrid size={11} /> : workspaceBadge(workspace)}
            </span>
            <span className="ws-name">{serviceText(workspace.name ?? "", tr) || "Workspace"}</span>
            <span className="ws-count">
              {Array.isArray(favorites[workspace.id]) ? favorites[workspace.id].length : 6}
            </span>
            {props.onUpdate && (
              // A pointer shortcut inside the tab (no control may nest in it); the keyboard opens
              // the editor with F2 on the tab.
              <span
                aria-hidden="true"
                className="ws-edit"
                title={tr("Szerkesztés", "Edit")}
                onClick={(event) => {
                  event.stopPropagation();
                  edit(workspace);
                }}
              >
                <Pencil size={10} />
              </span>
            )}
          </button>
        ))}
      </div>
      {creating ? (
        <EnterInput
          autoFocus
          className="ws-new"
          testId="ws-new-name"
          value={name}
          placeholder={tr("Új munkatér neve", "New workspace name")}
          onValue={setName}
          onBlur={create}
          onEnter={create}
          onEscape={() => {
            closed.current = true;
            setCreating(false);
            setName("");
          }}
        />
      ) : (
        <button
          type="button"
          ref={plusButton}
          className="icon-button"
          data-testid="ws-new"
          onClick={() => {
            closed.current = false;
            setCreating(true);
          }}
          title={tr("Új munkatér", "New workspace")}
        >
          <Plus size={14} />
        </button>
      )}
      {props.onMarketplace && (
        <button type="button" className="pill" data-testid="ws-lego" onClick={props.onMarketplace}>
          <Blocks size={13} /> Lego
        </button>
      )}
      {editing && (
        <SubmitForm
          className="ws-edit-form"
          testId="ws-edit-form"
          onSubmit={() => void saveEdit()}
          onKeyDown={(event) => event.key === "Escape" && setEditing(null)}
        >
          <TextInput
            autoFocus
            value={editing.name}
            testId="ws-edit-name"
            placeholder={tr("Név", "Name")}
            onValue={(name) => setEditing({ ...editing, name })}
          />
          <TextInput
            value={editing.description}
            placeholder={tr("Leírás", "Description")}
            onValue={(description) => setEditing({ ...editing, description })}
          />
          {WORKSPACE_PALETTE.map((color) => (
            <button
              key={color}
              type="button"
              className={`ws-color ${editing.color === color ? "on" : ""}`}
              style={{ background: color }}
              aria-label={color}
              onClick={() => setEditing({ ...editing, color })}
            />
          ))}
          <button type="submit" className="primary" disabled={saving || editing.name.trim() === ""}>
            {tr("Mentés", "Save")}
          </button>
          <button type="button" onClick={() => setEditing(null)}>
            {tr("Mégse", "Cancel")}
          </button>
        </SubmitForm>
      )}
      <span className="header-spacer" />
      <ToolButtons buttonClassName="icon-button" tools={tools} />
    </div>
  );
}
