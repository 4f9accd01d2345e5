// The folders tab: a form that links a location to the project (typed, picked, several at once
// from one browse, or a quick fill from the active pane, the volumes and the drives), and a card
// per link that opens it.
import { FolderOpen, FolderPlus } from "lucide-react";
import { useState } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import { openExternal } from "../../shell/bridge/commands";
import type { VolumeInfo } from "../commander/pane-rules";
import { usePicker } from "../picker/usePicker";
import type { DriveRow } from "./project-data";
import { driveLocation, folderKindLabel, type Project, type ProjectFolder } from "./project-rules";
import { DeleteIconButton } from "./ProjectInputs";
import { orToastFailure } from "../../components/toast-failure";
import { useBusyAction } from "../../components/useBusyAction";
import { TextInput } from "../../components/TextInput";
import { Select } from "../../components/Select";
import { SubmitForm } from "../../components/SubmitForm";
import { codeOptions } from "../../components/code-options";

export interface FoldersPanelProps {
  project: Project;
  /** Drawn but not shown while another tab is open, so a half-typed form waits for the user's return. */
  hidden?: boolean;
  volumes: readonly VolumeInfo[];
  drives: readonly DriveRow[];
  activeLocalUri?: string;
  showToast: (text: string) => void;
  onLinked: (folder: ProjectFolder) => void;
  onRemoved: (folder: ProjectFolder) => void;
  onOpenUri?: (uri: string) => void;
}

const lastSegment = (uri: string) => uri.replace(/\/+$/, "").split("/").filter(Boolean).pop() ?? "";

export function FoldersPanel(props: FoldersPanelProps) {
  const { tr } = useI18n();
  const { project, showToast, hidden } = props;
  const empty = { label: "", uri: "", kind: "local", machine_name: "" };
  const [form, setForm] = useState(empty);
  const { picker, pickFolders } = usePicker();

  const link = (body: typeof empty) =>
    api.projectsAddFolder(project.id, {
      body: { ...body, label: body.label.trim() || body.uri },
    });
  // One link at a time: a second Enter while one runs links nothing twice.
  const linking = useBusyAction(showToast);
  const add = async () => {
    const uri = form.uri.trim();
    if (!uri) return;
    await linking.run(async () => {
      props.onLinked(await link({ ...form, uri }));
      setForm(empty);
      showToast(tr("Mappa csatolva a projekthez.", "Folder linked to project."));
    });
  };
  // One choice fills the form; several are linked one after the other, an error stops the rest.
  const browse = async () => {
    const start = form.uri.trim() || props.activeLocalUri || "local:///";
    const chosen = await pickFolders(start, tr("Projekt mappa", "Project folder"));
    if (chosen.length === 1) {
      setForm((f) => ({ ...f, uri: chosen[0], label: f.label || lastSegment(chosen[0]) || tr("Mappa", "Folder") }));
      return;
    }
    if (chosen.length === 0) return;
    let count = 0;
    for (const uri of chosen) {
      try {
        props.onLinked(await link({ label: lastSegment(uri), uri, kind: "local", machine_name: "" }));
        count += 1;
      } catch {
        break;
      }
    }
    showToast(`${count} ${tr("mappa csatolva.", "folders attached.")}`);
  };
  const quickFills = [
    ...(props.activeLocalUri
      ? [
          {
            label: tr("Aktív Varmello mappa", "Active Varmello folder"),
            uri: props.activeLocalUri,
            kind: "local",
            machine_name: "",
          },
        ]
      : []),
    ...props.volumes.slice(0, 4).map((v) => ({
      label: v.label || v.uri,
      uri: v.uri,
      kind: v.is_removable ? "drive" : "local",
      machine_name: "",
    })),
    ...props.drives.slice(0, 3).map((d) => ({
      label: d.last_device_name ? `${d.label || d.id} (${d.last_device_name})` : d.label || d.id,
      uri: driveLocation(d),
      kind: "drive",
      machine_name: d.last_device_name ?? "",
    })),
  ];
  const open = (folder: ProjectFolder) => {
    if (folder.uri.startsWith("http")) openExternal(folder.uri);
    else props.onOpenUri?.(folder.uri);
  };
  const remove = async (folder: ProjectFolder) => {
    await orToastFailure(showToast, async () => {
      await api.projectsDeleteFolder(folder.project_id, folder.id);
      props.onRemoved(folder);
    });
  };

  return (
    <div className={`pj-pane${hidden ? " pj-hidden" : ""}`} data-testid="pj-folders">
      <SubmitForm className="pj-row" onSubmit={() => void add()}>
        <TextInput
          value={form.label}
          testId="pj-folder-label"
          placeholder={tr("Címke", "Label")}
          onValue={(value) => setForm({ ...form, label: value })}
        />
        <TextInput
          testId="pj-folder-uri"
          className="pj-grow"
          value={form.uri}
          placeholder="local:///home/…"
          onValue={(value) => setForm({ ...form, uri: value })}
        />
        <button type="button" onClick={() => void browse()} aria-label={tr("Tallózás", "Browse")}>
          <FolderOpen size={14} />
        </button>
        <Select
          value={form.kind}
          onChange={(kind) => setForm({ ...form, kind })}
          options={codeOptions(["local", "drive", "p2p", "cloud"], folderKindLabel, tr)}
        />
        <TextInput
          value={form.machine_name}
          placeholder={tr("Gép neve", "Machine name")}
          onValue={(value) => setForm({ ...form, machine_name: value })}
        />
        <button
          type="submit"
          className="primary"
          data-testid="pj-folder-add"
          disabled={!form.uri.trim() || linking.busy}
        >
          <FolderPlus size={14} /> {tr("Csatolás", "Link")}
        </button>
      </SubmitForm>
      {quickFills.length > 0 && (
        <div className="pj-chips" data-testid="pj-folder-quick">
          {quickFills.map((fill) => (
            <button
              key={`${fill.kind}-${fill.uri}`}
              type="button"
              className="pj-chip"
              title={fill.uri}
              onClick={() => setForm(fill)}
            >
              {fill.label}
            </button>
          ))}
        </div>
      )}
      <ul className="pj-list">
        {project.folders.map((folder) => (
          <li key={folder.id} data-testid="pj-folder" data-uri={folder.uri}>
            <button type="button" className="pj-link" onClick={() => open(folder)}>
              <strong>{folder.label}</strong>
            </button>
            <span className="fc-muted pj-grow">{folder.uri}</span>
            {folder.machine_name && <span className="fc-muted">{folder.machine_name}</span>}
            <span className="fc-badge">{folderKindLabel(folder.kind, tr)}</span>
            <DeleteIconButton label={tr("Törlés", "Delete")} onClick={() => void remove(folder)} />
          </li>
        ))}
      </ul>
      {picker}
    </div>
  );
}
