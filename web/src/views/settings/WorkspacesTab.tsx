// The settings' workspaces tab: a new workspace from the current state, the active workspace
// saved again, and one card per workspace with switch and delete.
import { useState } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import type { Workspace } from "../../shell/workspaces";
import { WorkspaceEditor } from "./WorkspaceEditor";
import { serviceText } from "../../helpers/service-texts";
import { shownColour } from "../../helpers/shown-colour";
import { LabelledTextInput } from "../../components/LabelledText";
import { SubmitForm } from "../../components/SubmitForm";

export interface WorkspacesTabProps {
  workspaces: Workspace[];
  activeWorkspaceId: string;
  /** Resolves false when the workspace was not made (the frame has said why): the typed name
   *  stays for another try. */
  onCreateWorkspace: (name: string) => Promise<boolean | void> | void;
  onUpdateActiveWorkspace: () => Promise<void> | void;
  onSelectWorkspace: (workspace: Workspace) => void;
  onDeleteWorkspace: (workspace: Workspace) => Promise<void> | void;
  /** Saves a change of any workspace (the card editor); resolves false when it was not saved,
   *  and the editor stays open with the edits. */
  onUpdateWorkspace?: (workspace: Workspace, change: Partial<Workspace>) => Promise<boolean | void> | void;
}

export function WorkspacesTab(props: WorkspacesTabProps) {
  const { t, tr, trf } = useI18n();
  const [name, setName] = useState("");
  const [busy, setBusy] = useState(false);
  const [editing, setEditing] = useState<string | null>(null);

  const run = async (work: () => Promise<void> | void) => {
    setBusy(true);
    try {
      await work();
    } finally {
      setBusy(false);
    }
  };

  const saveCurrent = () =>
    void run(async () => {
      if ((await props.onCreateWorkspace(name.trim())) !== false) setName("");
    });

  return (
    <div data-testid="settings-workspaces">
      {/* Enter in the name field saves the current state under it, as the button does. */}
      <SubmitForm
        className="settings-form"
        onSubmit={() => {
          if (!busy && name.trim() !== "") saveCurrent();
        }}
      >
        <LabelledTextInput label={t("settings.ws.new_ph")} testId="settings-ws-name" value={name} onValue={setName} />
      </SubmitForm>
      <div className="settings-actions">
        <button
          type="button"
          data-testid="settings-ws-save-current"
          disabled={busy || name.trim() === ""}
          onClick={saveCurrent}
        >
          {t("settings.ws.save_current")}
        </button>
        <button
          type="button"
          data-testid="settings-ws-update-active"
          disabled={busy}
          onClick={() => void run(props.onUpdateActiveWorkspace)}
        >
          {t("settings.ws.update_active")}
        </button>
      </div>
      <ul className="settings-ws-list" data-testid="settings-ws-list">
        {props.workspaces.map((workspace) => {
          const active = workspace.id === props.activeWorkspaceId;
          const members = workspace.members?.length ?? 0;
          const sources = workspace.data_sources?.length ?? 0;
          return (
            <li key={workspace.id} data-testid={`settings-ws-${workspace.id}`}>
              <span className="settings-ws-colour" style={{ background: shownColour(workspace.color, "#2563EB") }} />
              <strong>{serviceText(workspace.name ?? "", tr) || workspace.id}</strong>
              {active && <span className="settings-badge">{tr("Aktív", "Active")}</span>}
              {members > 0 && <span>{trf("{0} tag", "{0} members", [members])}</span>}
              {sources > 0 && <span>{trf("{0} védett adatforrás", "{0} protected data sources", [sources])}</span>}
              {workspace.description && <p>{serviceText(workspace.description, tr)}</p>}
              <p className="settings-note">
                {`${workspace.left_uri || "local:///"} ↔ ${workspace.right_uri || "local:///"} · ${(
                  workspace.language ?? ""
                ).toUpperCase()} · ${workspace.theme ?? ""} · `}
                {trf("{0} app, {1} widget", "{0} apps, {1} widgets", [
                  workspace.installed_apps?.length ?? 0,
                  workspace.pinned_widgets?.length ?? 0,
                ])}
              </p>
              {(
                [
                  [
                    "edit",
                    props.onUpdateWorkspace !== undefined,
                    tr("Szerkesztés", "Edit"),
                    () => setEditing(editing === workspace.id ? null : workspace.id),
                  ],
                  ["switch", !active, tr("Váltás", "Switch"), () => props.onSelectWorkspace(workspace)],
                  [
                    "delete",
                    props.workspaces.length > 1,
                    tr("Törlés", "Delete"),
                    () => void run(() => props.onDeleteWorkspace(workspace)),
                  ],
                ] as const
              ).map(
                ([action, shown, label, onClick]) =>
                  shown && (
                    <button
                      key={action}
                      type="button"
                      data-testid={`settings-ws-${action}-${workspace.id}`}
                      disabled={busy}
                      onClick={onClick}
                    >
                      {label}
                    </button>
                  ),
              )}
              {editing === workspace.id && props.onUpdateWorkspace && (
                <WorkspaceEditor
                  workspace={workspace}
                  onCancel={() => setEditing(null)}
                  onSave={async (change) => {
                    if ((await props.onUpdateWorkspace?.(workspace, change)) !== false) setEditing(null);
                  }}
                />
              )}
            </li>
          );
        })}
      </ul>
    </div>
  );
}
