// The editor's explorer: the project bar (choose, create, attach and detach folders) and the file
// tree of the project's folders or of one workspace folder, with a filter, hidden files, new
// files and folders, and refresh.
import { isEnter } from "../../helpers/keyboard";
import { ChevronDown, ChevronRight, FilePlus, FileText, Folder, FolderPlus, RefreshCw, Unlink } from "lucide-react";
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import { listFolder } from "./folder-listing";
import { keptPanes } from "../commander/kept-panes";
import { nameErrorText } from "../commander/name-error";
import { FolderAttachBrowser } from "./FolderAttachBrowser";
import { usePicker } from "../picker/usePicker";
import { currentUri } from "../commander/pane-state";
import type { VolumeInfo } from "../commander/pane-rules";
import {
  chooseProject,
  folderOf,
  folderUriFromTyped,
  joinUri,
  lastSegmentOf,
  normaliseTypedPath,
  treeOrder,
  type TreeEntry,
} from "./editor-rules";
import type { ProjectDto, ProjectFolderDto } from "../../generated/records";
import { Checkbox } from "../../components/Checkbox";
import { TextInput } from "../../components/TextInput";
import { SubmitForm } from "../../components/SubmitForm";
import { TextActionRow } from "../../components/TextActionRow";
import { useBusyAction } from "../../components/useBusyAction";
import { answerOrder, type AskedRequest } from "../../components/answer-order";
import { Select } from "../../components/Select";
import { errorText } from "../../components/error-text";

const kProjectKey = "lintorve-selected-project-id";
const kWorkspaceKey = "lintorve-workspace-uri";

type ProjectFolder = Pick<ProjectFolderDto, "id" | "uri" | "label" | "kind">;
type Project = Pick<ProjectDto, "id" | "name" | "color"> & { folders: ProjectFolder[] };

/** The file commander's active folder when it is a local one. */
export function commanderFolder(): string | null {
  const kept = keptPanes();
  if (!kept) return null;
  const uri = currentUri(kept.panes[kept.activeSide]);
  return uri.startsWith("local://") ? uri : null;
}

export function EditorExplorer({
  volumes,
  activeUri,
  firstTabFolder,
  toast,
  onOpenFile,
  onWorkspaceFolder,
  written,
  folded = false,
  children,
}: {
  volumes: readonly VolumeInfo[];
  activeUri: string | null;
  firstTabFolder: string | null;
  toast: (text: string) => void;
  onOpenFile: (uri: string, name: string) => void;
  /** The folder new documents go to: the first project folder or the workspace folder. */
  onWorkspaceFolder: (uri: string) => void;
  /** Files just written: a listed folder that lacks one of them is listed again. */
  written?: string[];
  /** Folded away: the explorer stays mounted, so its projects, folders and tree outlast it. */
  folded?: boolean;
  /** Shown between the project bar and the tree (the open editors). */
  children?: ReactNode;
}) {
  const { tr, trf, bcp47 } = useI18n();
  const [projects, setProjects] = useState<Project[]>([]);
  const [projectId, setProjectId] = useState(() => localStorage.getItem(kProjectKey) ?? "");
  const [workspace, setWorkspace] = useState(
    () => localStorage.getItem(kWorkspaceKey) ?? firstTabFolder ?? commanderFolder() ?? volumes[0]?.uri ?? "local:///",
  );
  const [typedWorkspace, setTypedWorkspace] = useState(workspace);
  const [listings, setListings] = useState<Record<string, TreeEntry[]>>({});
  const [parents, setParents] = useState<Record<string, string | null>>({});
  const [expanded, setExpanded] = useState<Set<string>>(new Set());
  const [collapsedRoots, setCollapsedRoots] = useState<Set<string>>(new Set());
  const [filter, setFilter] = useState("");
  const [hidden, setHidden] = useState(false);
  const [newProject, setNewProject] = useState("");
  const [attachPath, setAttachPath] = useState("");
  const [attachLabel, setAttachLabel] = useState("");
  const [browsing, setBrowsing] = useState(false);
  const { picker, pickFolder } = usePicker();

  // A workspace of "" or the bare root shows the commander's folder or the first volume instead.
  const shownWorkspace =
    workspace === "" || workspace === "local:///" ? (commanderFolder() ?? volumes[0]?.uri ?? workspace) : workspace;
  const project = projects.find((p) => p.id === projectId) ?? null;
  const roots = projectId === "__single__" || !project ? [shownWorkspace] : project.folders.map((f) => f.uri);

  const loadProjects = useCallback(async () => {
    try {
      const list = await api.projectsList();
      setProjects(list);
      setProjectId((stored) =>
        chooseProject(
          stored,
          list.map((p) => p.id),
        ),
      );
      return list;
    } catch (failure) {
      toast(errorText(failure));
      return [];
    }
  }, [toast]);
  useEffect(() => void loadProjects(), [loadProjects]);
  useEffect(() => {
    if (projectId) localStorage.setItem(kProjectKey, projectId);
  }, [projectId]);

  // Each folder's listing shows only the newest one asked for it: one asked before the hidden-files
  // switch changed, answering after the one asked since, is dropped.
  const listingOrders = useRef(new Map<string, () => AskedRequest>());
  const list = useCallback(
    async (uri: string) => {
      let order = listingOrders.current.get(uri);
      if (!order) listingOrders.current.set(uri, (order = answerOrder()));
      const asked = order();
      try {
        const listing = await listFolder(uri, hidden);
        if (!asked.newest()) return;
        setListings((all) => ({ ...all, [uri]: listing.entries }));
        setParents((all) => ({ ...all, [uri]: listing.parent }));
      } catch (failure) {
        if (asked.newest()) toast(errorText(failure));
      }
    },
    [hidden, toast],
  );
  const rootsKey = roots.join("\n");
  useEffect(() => {
    for (const root of rootsKey.split("\n")) if (root) void list(root);
  }, [rootsKey, list]);
  useEffect(() => onWorkspaceFolder(roots[0] ?? shownWorkspace), [rootsKey, shownWorkspace, onWorkspaceFolder]); // eslint-disable-line react-hooks/exhaustive-deps

  // A file written from a tab (a new note's first save, Save As into a shown folder) appears in
  // its folder's listing.
  const listingsRef = useRef(listings);
  listingsRef.current = listings;
  useEffect(() => {
    const stale = new Set<string>();
    for (const uri of written ?? []) {
      const listing = listingsRef.current[folderOf(uri)];
      if (listing && !listing.some((entry) => entry.uri === uri)) stale.add(folderOf(uri));
    }
    for (const folder of stale) void list(folder);
  }, [written, list]);

  const refresh = () => {
    for (const uri of [...roots, ...expanded]) void list(uri);
  };
  // The hidden-files switch lists the opened folders again with the new value (the roots follow
  // on their own, as their listing depends on it).
  const expandedRef = useRef(expanded);
  expandedRef.current = expanded;
  const shownHidden = useRef(hidden);
  useEffect(() => {
    if (shownHidden.current === hidden) return;
    shownHidden.current = hidden;
    for (const uri of expandedRef.current) void list(uri);
  }, [hidden, list]);

  const chooseWorkspace = (uri: string) => {
    setWorkspace(uri);
    setTypedWorkspace(uri);
    localStorage.setItem(kWorkspaceKey, uri);
  };

  // The folder picker starts in the shown folder; a cancelled pick changes nothing.
  const pickWorkspace = async () => {
    const chosen = await pickFolder(shownWorkspace, tr("Munkamappa", "Workspace folder"));
    if (chosen) chooseWorkspace(chosen);
  };
  const commander = commanderFolder();
  const offered = new Set<string>([
    ...(commander ? [commander] : []),
    ...projects.flatMap((p) => p.folders.map((f) => f.uri)),
    ...volumes.map((v) => v.uri),
  ]);

  // A project is created once at a time: a second press while it is on its way makes no second one.
  const creating = useBusyAction(toast);
  const createProject = async () => {
    const name = newProject.trim();
    if (!name) return;
    await creating.run(async () => {
      const made = await api.projectsCreate({ body: { name } });
      // The project exists from here on: its name is cleared and it is chosen even when its
      // folder is refused (the failure is told), so a second press makes no second project.
      setNewProject("");
      const folder = commanderFolder();
      let refused: unknown = null;
      if (folder) {
        try {
          await api.projectsAddFolder(made.id, {
            body: { uri: folder, label: lastSegmentOf(folder) || tr("Munka", "Work"), kind: "local" },
          });
        } catch (failure) {
          refused = failure;
        }
      }
      await loadProjects();
      setProjectId(made.id);
      if (refused) throw refused;
      toast(trf("Projekt létrehozva: {0}", "Created: {0}", [name]));
    });
  };

  // Each folder is attached in turn; a failure is shown and the rest still go.
  const attachFolders = async (uris: string[]) => {
    if (!project) return;
    for (const uri of uris) await attachOne(uri, "");
  };
  const attach = async (typed: string, label: string) => {
    if (!project) return;
    if (await attachOne(folderUriFromTyped(typed), label)) {
      setAttachPath("");
      setAttachLabel("");
    }
  };
  const attachOne = async (uri: string, label: string): Promise<boolean> => {
    if (!project) return false;
    try {
      const folder = await api.projectsAddFolder(project.id, {
        body: { uri, label: label.trim() || lastSegmentOf(uri) || tr("Mappa", "Folder"), kind: "local" },
      });
      setProjects((all) =>
        all.map((p) =>
          p.id !== project.id
            ? p
            : {
                ...p,
                folders: p.folders.some((f) => f.id === folder.id)
                  ? p.folders.map((f) => (f.id === folder.id ? folder : f))
                  : [...p.folders, folder],
              },
        ),
      );
      toast(trf("Mappa hozzáadva a projekthez: {0}", "Added folder: {0}", [folder.label]));
      return true;
    } catch (failure) {
      toast(errorText(failure));
      return false;
    }
  };

  const detach = async (folder: ProjectFolder) => {
    if (!project) return;
    try {
      await api.projectsDeleteFolder(project.id, folder.id);
      setProjects((all) =>
        all.map((p) => (p.id === project.id ? { ...p, folders: p.folders.filter((f) => f.id !== folder.id) } : p)),
      );
      toast(tr("Mappa eltávolítva a projektből.", "Removed folder from project."));
    } catch (failure) {
      toast(errorText(failure));
    }
  };

  /** After a new file or folder: the folder it went into and every root are listed again. */
  const reloadAround = (target: string) => {
    for (const uri of new Set([target, ...roots])) void list(uri);
  };

  const newFile = async (target: string) => {
    const name = window.prompt(tr("Fájl neve", "File name"), tr("uj-jegyzet.md", "new-note.md"));
    if (!name?.trim()) return;
    // one entry of the target folder: a path would write above it or into folders made on the way
    const refused = nameErrorText(name, tr);
    if (refused) return toast(refused);
    const uri = joinUri(target, name.trim());
    try {
      // A name already in the folder would be written over empty: only when the user says so.
      // Compared without letter case, as a FAT, exFAT or cloud drive takes "A.md" for "a.md".
      const wanted = name.trim().toLowerCase();
      const taken = (await listFolder(target, true)).entries.some((entry) => entry.name.toLowerCase() === wanted);
      const overwrite = tr(
        "Ilyen nevű fájl már létezik ebben a mappában — mentéskor felül lesz írva.",
        "A file with this name already exists here — creating will overwrite it.",
      );
      if (taken && !window.confirm(overwrite)) return;
      await api.vfsWrite({ body: { uri, content: "" } });
      reloadAround(target);
      onOpenFile(uri, name.trim());
    } catch (failure) {
      toast(errorText(failure));
    }
  };
  const newFolder = async (target: string) => {
    const name = window.prompt(tr("Mappa neve", "Folder name"), "");
    if (!name?.trim()) return;
    try {
      await api.vfsMkdir({ body: { parent_uri: target, name: name.trim() } });
      toast(trf("Mappa létrehozva: {0}", "Folder created: {0}", [name.trim()]));
      reloadAround(target);
    } catch (failure) {
      toast(errorText(failure));
    }
  };

  const toggle = (uri: string) => {
    setExpanded((set) => {
      const next = new Set(set);
      if (next.has(uri)) next.delete(uri);
      else {
        next.add(uri);
        if (!listings[uri]) void list(uri);
      }
      return next;
    });
  };

  const renderEntries = (uri: string, depth: number): React.ReactNode =>
    treeOrder(listings[uri] ?? [], filter, bcp47).map((entry) => (
      <div key={entry.uri}>
        <button
          className={`ed-tree-row ${entry.uri === activeUri ? "on" : ""}`}
          style={{ paddingLeft: 8 + depth * 14 }}
          data-testid="ed-tree-entry"
          data-name={entry.name}
          onClick={() => (entry.is_dir ? toggle(entry.uri) : onOpenFile(entry.uri, entry.name))}
        >
          {entry.is_dir ? expanded.has(entry.uri) ? <ChevronDown size={12} /> : <ChevronRight size={12} /> : "  "}{" "}
          {entry.is_dir ? <Folder size={13} /> : <FileText size={13} />} {entry.name}
        </button>
        {entry.is_dir && expanded.has(entry.uri) && renderEntries(entry.uri, depth + 1)}
      </div>
    ));

  const rootTools = (uri: string, folder?: ProjectFolder) => (
    <span className="ed-root-tools">
      <button title={tr("Új fájl", "New file")} data-testid="ed-new-file" onClick={() => void newFile(uri)}>
        <FilePlus size={13} />
      </button>
      <button title={tr("Új mappa", "New folder")} onClick={() => void newFolder(uri)}>
        <FolderPlus size={13} />
      </button>
      <button title={tr("Frissítés", "Refresh")} onClick={() => void list(uri)}>
        <RefreshCw size={13} />
      </button>
      {folder && (
        <button title={tr("Leválasztás", "Detach")} onClick={() => void detach(folder)}>
          <Unlink size={13} />
        </button>
      )}
    </span>
  );

  return (
    <aside className="ed-explorer" data-testid="ed-explorer" hidden={folded}>
      <h2 className="ed-title">{tr("Lintorve IDE & Dokumentumstúdió", "Lintorve IDE & Document Studio")}</h2>
      {picker}
      <div className="ed-projectbar">
        <Select
          className="pj-input"
          testId="ed-project"
          aria-label={tr("Projekt", "Project")}
          value={projectId}
          onChange={setProjectId}
          options={[
            { value: "__single__", label: tr("Egy mappa", "Single folder") },
            ...projects.map((p) => ({ value: p.id, label: p.name })),
          ]}
        />
        <TextActionRow
          placeholder={tr("Új projekt", "New project")}
          value={newProject}
          onValue={setNewProject}
          busy={creating.busy}
          onAct={() => void createProject()}
        >
          +
        </TextActionRow>
        {project && (
          // Enter in the path or the label attaches the folder, as the button does.
          <SubmitForm className="pj-row" onSubmit={() => attachPath.trim() && void attach(attachPath, attachLabel)}>
            <TextInput
              className="pj-input pj-grow"
              testId="ed-attach-path"
              placeholder={tr("Mappa útvonala", "Folder path")}
              value={attachPath}
              onValue={setAttachPath}
            />
            <TextInput
              className="pj-input ed-narrow"
              placeholder={tr("Címke", "Label")}
              value={attachLabel}
              onValue={setAttachLabel}
            />
            <button type="submit" className="pj-btn" data-testid="ed-attach" disabled={!attachPath.trim()}>
              {tr("Csatol", "Attach")}
            </button>
          </SubmitForm>
        )}
        {project && (
          <div className="pj-row">
            {commanderFolder() && (
              <button className="pj-btn" onClick={() => void attach(commanderFolder()!, "")}>
                {tr("Fájlkezelő mappája", "Commander folder")}
              </button>
            )}
            <button
              className={`pj-btn ${browsing ? "on" : ""}`}
              data-testid="ed-attach-browse"
              onClick={() => setBrowsing((open) => !open)}
            >
              {tr("Tallózás…", "Browse…")}
            </button>
          </div>
        )}
        {project && browsing && (
          <FolderAttachBrowser
            key={project.id}
            volumes={volumes}
            attached={project.folders.map((f) => f.uri)}
            start={commanderFolder() ?? (project.folders[0] ? folderOf(project.folders[0].uri) : undefined)}
            onAttach={attachFolders}
            toast={toast}
          />
        )}
        {!project && (
          <>
            <select
              className="pj-input"
              data-testid="ed-workspace-select"
              aria-label={tr("Munkamappa", "Workspace folder")}
              value={shownWorkspace}
              onChange={(e) => chooseWorkspace(e.target.value)}
            >
              {commander && <option value={commander}>{tr("Fájlkezelő mappája", "Commander folder")}</option>}
              {projects
                .filter((p) => p.folders.length > 0)
                .map((p) => (
                  <optgroup key={p.id} label={p.name}>
                    {p.folders.map((f) => (
                      <option key={f.id} value={f.uri}>
                        {f.label || lastSegmentOf(f.uri)}
                      </option>
                    ))}
                  </optgroup>
                ))}
              {volumes.map((v) => (
                <option key={v.uri} value={v.uri}>
                  {v.label || v.uri}
                </option>
              ))}
              {!offered.has(shownWorkspace) && (
                <option value={shownWorkspace}>
                  {trf("Egyéni: {0}", "Custom: {0}", [lastSegmentOf(shownWorkspace) || shownWorkspace])}
                </option>
              )}
            </select>
            <div className="pj-row">
              <TextInput
                className="pj-input pj-grow"
                testId="ed-workspace-path"
                aria-label={tr("Munkamappa", "Workspace folder")}
                value={typedWorkspace}
                onValue={setTypedWorkspace}
                onBlur={() => chooseWorkspace(normaliseTypedPath(typedWorkspace))}
                onKeyDown={(e) => isEnter(e) && chooseWorkspace(normaliseTypedPath(typedWorkspace))}
              />
              <button
                className="pj-btn"
                disabled={!parents[shownWorkspace]}
                onClick={() => parents[shownWorkspace] && chooseWorkspace(parents[shownWorkspace]!)}
              >
                ↑
              </button>
              <button className="pj-btn" data-testid="ed-workspace-pick" onClick={() => void pickWorkspace()}>
                {tr("Tallózás…", "Browse…")}
              </button>
            </div>
            <div className="pj-row">
              {volumes.slice(0, 4).map((v) => (
                <button key={v.uri} className="pj-btn ed-pill" onClick={() => chooseWorkspace(v.uri)}>
                  {v.label || v.uri}
                </button>
              ))}
            </div>
          </>
        )}
        <div className="pj-row">
          <TextInput
            className="pj-input pj-grow"
            testId="ed-tree-filter"
            placeholder={tr("Szűrés", "Filter")}
            value={filter}
            onValue={setFilter}
          />
          <Checkbox
            className="ed-check"
            testId="ed-tree-hidden"
            checked={hidden}
            onChange={setHidden}
            label={tr("Rejtett", "Hidden")}
          />
          <button className="pj-btn" title={tr("Frissítés", "Refresh")} onClick={refresh}>
            <RefreshCw size={13} />
          </button>
        </div>
      </div>
      {children}
      <div className="ed-tree" data-testid="ed-tree">
        {project && project.folders.length === 0 && (
          <p className="ed-muted">
            {tr(
              "Ehhez a projekthez még nincs mappa rendelve. Adj hozzá egy vagy több mappát a felső sávban!",
              "No folders attached to this project yet. Add one from the top project bar!",
            )}
          </p>
        )}
        {project ? (
          project.folders.map((folder) => (
            <div key={folder.id} className="ed-root">
              <div className="ed-root-head">
                <button
                  className="ed-tree-row"
                  onClick={() =>
                    setCollapsedRoots((set) => {
                      const next = new Set(set);
                      if (next.has(folder.uri)) next.delete(folder.uri);
                      else next.add(folder.uri);
                      return next;
                    })
                  }
                >
                  {collapsedRoots.has(folder.uri) ? <ChevronRight size={12} /> : <ChevronDown size={12} />}{" "}
                  <strong>{folder.label || lastSegmentOf(folder.uri)}</strong>
                </button>
                {rootTools(folder.uri, folder)}
              </div>
              {!collapsedRoots.has(folder.uri) && renderEntries(folder.uri, 1)}
            </div>
          ))
        ) : (
          <div className="ed-root">
            <div className="ed-root-head">
              <strong className="pj-grow">{lastSegmentOf(shownWorkspace) || "/"}</strong>
              {rootTools(shownWorkspace)}
            </div>
            {renderEntries(shownWorkspace, 1)}
          </div>
        )}
      </div>
    </aside>
  );
}
