// Projects (module `haldervinor`): projects with sub-projects, their kanban boards and tasks,
// linked folders and a datasheet. The sidebar draws the sub-project tree (flat while searching);
// the tasks tab is TasksPanel.
import { FolderOpen, FolderPlus, Plus, RefreshCw, Trash2 } from "lucide-react";
import { useCallback, useEffect, useMemo, useState } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import type { ModuleViewProps } from "../../shell/views";
import { readViewCache, writeViewCache } from "../../helpers/viewCache";
import { LoadingPlaceholder } from "../../shell/LoadingPlaceholder";
import { usePicker } from "../picker/usePicker";
import { TasksPanel } from "./TasksPanel";
import {
  PRIORITIES,
  projectStatusLabel,
  priorityLabel,
  folderKindLabel,
  PROJECT_COLORS,
  PROJECT_STATUSES,
  descendantIds,
  progress,
  projectPath,
  projectTree,
  type Project,
  type ProjectFolder,
  type ProjectTask,
} from "./project-rules";
import "../../styles/commander.css";
import "./projects.css";

const kCacheKey = "haldervinor_v1";
type Tab = "tasks" | "subprojects" | "overview" | "folders";

const errorText = (failure: unknown) => String((failure as Error)?.message ?? failure);

interface NewProjectForm {
  name: string;
  color: string;
  client_name: string;
  parent_id: string;
  department: string;
}
const emptyForm = (parent = "", client = ""): NewProjectForm => ({
  name: "",
  color: parent ? "#059669" : PROJECT_COLORS[0],
  client_name: client,
  parent_id: parent,
  department: parent ? "finance" : "",
});

const kPendingAttachmentKey = "haldervinor-pending-attachment";
interface PendingAttachment {
  name: string;
  uri: string;
  contentPreview: string;
  /** The module that handed it over (the editor when not named). */
  source?: string;
}
function readPendingAttachment(): PendingAttachment | null {
  try {
    const value = JSON.parse(sessionStorage.getItem(kPendingAttachmentKey) ?? "null") as PendingAttachment | null;
    return value && typeof value.uri === "string"
      ? { ...value, contentPreview: String(value.contentPreview ?? "") }
      : null;
  } catch {
    return null;
  }
}

export default function HaldervinorView(props: ModuleViewProps) {
  const { tr, trf } = useI18n();
  const toast = props.showToast;
  const cached = useMemo(() => readViewCache<{ projects: Project[] }>(kCacheKey), []);
  const [projects, setProjects] = useState<Project[]>(cached?.projects ?? []);
  const [tab, setTab] = useState<Tab>("tasks");
  // A project (and task) another module handed over is selected at mount and on each new hand-over.
  const handOver = props.moduleHandOver;
  const [selectedId, setSelectedId] = useState<string>(handOver?.id || (cached?.projects?.[0]?.id ?? ""));
  const [handedTask, setHandedTask] = useState<{ id: string } | null>(
    handOver?.id && handOver.taskId ? { id: handOver.taskId } : null,
  );
  const [seenHandOver, setSeenHandOver] = useState(handOver);
  if (handOver !== seenHandOver) {
    setSeenHandOver(handOver);
    if (handOver?.id) {
      setSelectedId(handOver.id);
      setHandedTask(handOver.taskId ? { id: handOver.taskId } : null);
      if (handOver.taskId) setTab("tasks");
    }
  }
  const [loading, setLoading] = useState(false);
  const [search, setSearch] = useState("");
  const [form, setForm] = useState<NewProjectForm | null>(null);
  const [folderForm, setFolderForm] = useState({ label: "", uri: "", kind: "local" });
  const [screen, setScreen] = useState<"list" | "detail">(handOver?.id ? "detail" : "list");
  // A file the editor handed over to become a task's attachment.
  const [pending, setPending] = useState<PendingAttachment | null>(() => readPendingAttachment());
  const { picker, pickFolder } = usePicker();
  const browseFolder = async () => {
    const chosen = await pickFolder(folderForm.uri.trim() || "local:///", tr("Projekt mappa", "Project folder"));
    if (chosen) setFolderForm((form) => ({ ...form, uri: chosen }));
  };

  const load = useCallback(async () => {
    setLoading(true);
    try {
      const list: Project[] = await api.projectsList();
      setProjects(list);
      setSelectedId((current) => (list.some((p) => p.id === current) ? current : (list[0]?.id ?? "")));
      writeViewCache(kCacheKey, { projects: list });
    } catch (failure) {
      toast(errorText(failure));
    } finally {
      setLoading(false);
    }
  }, [toast]);
  useEffect(() => {
    void load();
  }, [load]);

  const project = projects.find((p) => p.id === selectedId) ?? null;
  const replaceProject = (next: Project) =>
    setProjects((list) =>
      list.map((p) => (p.id === next.id ? { ...next, tasks: next.tasks.length ? next.tasks : p.tasks } : p)),
    );
  const taskSaved = (task: ProjectTask, created: boolean) =>
    setProjects((list) =>
      list.map((p) =>
        p.id !== task.project_id
          ? p
          : { ...p, tasks: created ? [task, ...p.tasks] : p.tasks.map((t) => (t.id === task.id ? task : t)) },
      ),
    );
  const taskDeleted = (taskId: string) =>
    setProjects((list) => list.map((p) => ({ ...p, tasks: p.tasks.filter((t) => t.id !== taskId) })));

  const rows = useMemo(() => {
    const needle = search.trim().toLowerCase();
    if (!needle) return projectTree(projects);
    return projects
      .filter((p) =>
        [p.name, p.client_name, p.description, p.department, ...p.tags].some((field) =>
          field.toLowerCase().includes(needle),
        ),
      )
      .map((p) => ({ project: p, depth: 0 }));
  }, [projects, search]);

  const createProject = async () => {
    if (!form || !form.name.trim()) return;
    try {
      const created: Project = await api.projectsCreate({
        body: {
          name: form.name.trim(),
          color: form.color,
          client_name: form.client_name.trim(),
          parent_id: form.parent_id,
          department: form.department,
        },
      });
      setProjects((list) => [created, ...list]);
      setSelectedId(created.id);
      setForm(null);
      setScreen("detail");
      toast(trf("Projekt létrehozva: {0}", "Project created: {0}", [created.name]));
    } catch (failure) {
      toast(errorText(failure));
    }
  };
  // Answers whether the service took the change (a refusal is shown and the edit stays).
  const updateProject = async (body: Record<string, unknown>) => {
    if (!project) return false;
    try {
      replaceProject(await api.projectsUpdate(project.id, { body }));
      return true;
    } catch (failure) {
      toast(errorText(failure));
      return false;
    }
  };
  const deleteProject = async (target: Project) => {
    if (!window.confirm(trf('Törlöd a(z) "{0}" projektet?', 'Delete project "{0}"?', [target.name]))) return;
    try {
      await api.projectsDelete(target.id);
      await load();
    } catch (failure) {
      toast(errorText(failure));
    }
  };
  const addFolder = async () => {
    if (!project || !folderForm.uri.trim()) return;
    try {
      const folder: ProjectFolder = await api.projectsAddFolder(project.id, {
        body: { label: folderForm.label, uri: folderForm.uri.trim(), kind: folderForm.kind, machine_name: "" },
      });
      setProjects((list) => list.map((p) => (p.id === project.id ? { ...p, folders: [...p.folders, folder] } : p)));
      setFolderForm({ label: "", uri: "", kind: "local" });
      toast(tr("Mappa/útvonal csatolva.", "Linked to project folders."));
    } catch (failure) {
      toast(errorText(failure));
    }
  };
  const deleteFolder = async (folder: ProjectFolder) => {
    try {
      await api.projectsDeleteFolder(folder.project_id, folder.id);
      setProjects((list) =>
        list.map((p) =>
          p.id === folder.project_id ? { ...p, folders: p.folders.filter((f) => f.id !== folder.id) } : p,
        ),
      );
    } catch (failure) {
      toast(errorText(failure));
    }
  };

  if (loading && projects.length === 0) return <LoadingPlaceholder moduleId="haldervinor" />;

  const sidebar = (
    <aside className={`pj-sidebar${props.phone && screen === "detail" ? " pj-hidden" : ""}`} data-testid="pj-sidebar">
      <div className="pj-row">
        <input
          className="pj-grow"
          value={search}
          placeholder={tr("Projekt keresése…", "Search projects…")}
          onChange={(e) => setSearch(e.target.value)}
        />
        <button type="button" className="pj-icon" onClick={() => void load()} aria-label={tr("Frissítés", "Refresh")}>
          <RefreshCw size={14} />
        </button>
        <button type="button" className="primary" data-testid="pj-new-project" onClick={() => setForm(emptyForm())}>
          <Plus size={14} /> {tr("Új projekt", "New project")}
        </button>
      </div>
      {rows.length === 0 && <p className="fc-muted">{tr("Még nincs projekt.", "No projects yet.")}</p>}
      <ul className="pj-tree">
        {rows.map(({ project: row, depth }) => {
          const counts = progress(row, tr);
          const children = projects.filter((p) => p.parent_id === row.id && p.id !== row.id).length;
          return (
            <li
              key={row.id}
              className={`pj-tree-row${row.id === selectedId ? " on" : ""}`}
              style={{ paddingLeft: 8 + depth * 16 }}
              data-testid="pj-tree-row"
              data-name={row.name}
              data-depth={depth}
            >
              <button
                type="button"
                className="pj-tree-main"
                onClick={() => {
                  setSelectedId(row.id);
                  setScreen("detail");
                }}
              >
                <span className="pj-dot" style={{ background: row.color }} />
                <span className="pj-grow">{row.name}</span>
                <span className="fc-muted">
                  {counts.done}/{counts.total}
                </span>
              </button>
              <div className="pj-bar">
                <div style={{ width: `${counts.percent}%`, background: row.color }} />
              </div>
              <div className="pj-tree-meta fc-muted">
                {row.department && <span>{row.department}</span>}
                {children > 0 && <span>↳ {children}</span>}
                {row.client_name && <span>{row.client_name}</span>}
                <button
                  type="button"
                  className="pj-icon"
                  data-testid="pj-add-subproject"
                  aria-label={tr("Új alprojekt", "New sub-project")}
                  onClick={() => setForm(emptyForm(row.id, row.client_name))}
                >
                  <Plus size={12} />
                </button>
              </div>
            </li>
          );
        })}
      </ul>
    </aside>
  );

  const newProjectForm = form && (
    <form
      className="fc-card pj-form"
      data-testid="pj-project-form"
      onSubmit={(event) => {
        event.preventDefault();
        void createProject();
      }}
    >
      <strong>{form.parent_id ? tr("Új alprojekt", "New sub-project") : tr("Új projekt", "New project")}</strong>
      <div className="pj-grid">
        <label>
          {tr("Név", "Name")}
          <input
            data-testid="pj-project-name"
            value={form.name}
            autoFocus
            onChange={(e) => setForm({ ...form, name: e.target.value })}
          />
        </label>
        <label>
          {tr("Ügyfél", "Client")}
          <input value={form.client_name} onChange={(e) => setForm({ ...form, client_name: e.target.value })} />
        </label>
        <label>
          {tr("Szülő projekt", "Parent project")}
          <select
            data-testid="pj-project-parent"
            value={form.parent_id}
            onChange={(e) => setForm({ ...form, parent_id: e.target.value })}
          >
            <option value="">{tr("— nincs —", "— none —")}</option>
            {projects.map((p) => (
              <option key={p.id} value={p.id}>
                {p.name}
              </option>
            ))}
          </select>
        </label>
        <label>
          {tr("Részleg", "Department")}
          <input value={form.department} onChange={(e) => setForm({ ...form, department: e.target.value })} />
        </label>
      </div>
      <div className="pj-row">
        {PROJECT_COLORS.map((swatch) => (
          <button
            key={swatch}
            type="button"
            aria-label={swatch}
            className={`pj-swatch${swatch === form.color ? " on" : ""}`}
            style={{ background: swatch }}
            onClick={() => setForm({ ...form, color: swatch })}
          />
        ))}
        <span className="pj-grow" />
        <button type="button" onClick={() => setForm(null)}>
          {tr("Mégse", "Cancel")}
        </button>
        <button type="submit" className="primary" data-testid="pj-project-create" disabled={!form.name.trim()}>
          {tr("Létrehozás", "Create")}
        </button>
      </div>
    </form>
  );

  const detail = project && (
    <section
      className={`pj-detail${props.phone && screen === "list" ? " pj-hidden" : ""}`}
      data-testid="pj-detail"
      data-project={project.id}
    >
      <header className="pj-header">
        {props.phone && (
          <button type="button" onClick={() => setScreen("list")}>
            ← {tr("Projektek", "Projects")}
          </button>
        )}
        <nav className="pj-path" data-testid="pj-path">
          {projectPath(projects, project.id).map((p, index, all) => (
            <span key={p.id}>
              <button type="button" className="pj-link" onClick={() => setSelectedId(p.id)}>
                {p.name}
              </button>
              {index < all.length - 1 && " / "}
            </span>
          ))}
        </nav>
        <span className="fc-muted" data-testid="pj-progress">
          {progress(project, tr).percent}%
        </span>
        <select
          value={project.status}
          aria-label={tr("Állapot", "Status")}
          onChange={(e) => void updateProject({ status: e.target.value })}
        >
          {PROJECT_STATUSES.map((s) => (
            <option key={s} value={s}>
              {projectStatusLabel(s, tr)}
            </option>
          ))}
        </select>
        <button
          type="button"
          className="pj-icon"
          aria-label={tr("Projekt törlése", "Delete project")}
          onClick={() => void deleteProject(project)}
        >
          <Trash2 size={14} />
        </button>
      </header>
      <div className="pj-tabs" role="tablist">
        {(
          [
            ["tasks", "Feladatok", "Tasks"],
            ["subprojects", "Alprojektek", "Sub-projects"],
            ["overview", "Adatlap", "Datasheet"],
            ["folders", "Mappák", "Folders"],
          ] as const
        ).map(([id, hu, en]) => (
          <button
            key={id}
            type="button"
            role="tab"
            data-testid={`pj-tab-${id}`}
            aria-selected={tab === id}
            className={tab === id ? "on" : ""}
            onClick={() => setTab(id)}
          >
            {tr(hu, en)}
          </button>
        ))}
      </div>
      {tab === "tasks" && (
        <TasksPanel
          project={project}
          showToast={toast}
          onTaskSaved={taskSaved}
          onTaskDeleted={taskDeleted}
          onProjectSaved={replaceProject}
          volumes={props.volumes}
          openTask={handedTask}
          activeLocalUri={props.activeLocalUri}
        />
      )}
      {tab === "subprojects" && (
        <div className="pj-pane" data-testid="pj-subprojects">
          <button type="button" onClick={() => setForm(emptyForm(project.id, project.client_name))}>
            <Plus size={14} /> {tr("Új alprojekt", "New sub-project")}
          </button>
          <ul className="pj-list">
            {projects
              .filter((p) => p.parent_id === project.id && p.id !== project.id)
              .map((child) => (
                <li key={child.id} data-testid="pj-subproject" data-name={child.name}>
                  <span className="pj-dot" style={{ background: child.color }} />
                  <button type="button" className="pj-link pj-grow" onClick={() => setSelectedId(child.id)}>
                    {child.name}
                  </button>
                  <span className="fc-muted">{progress(child, tr).percent}%</span>
                </li>
              ))}
          </ul>
        </div>
      )}
      {tab === "overview" && (
        <Datasheet key={project.id} project={project} projects={projects} onSave={updateProject} />
      )}
      {tab === "folders" && (
        <div className="pj-pane" data-testid="pj-folders">
          <form
            className="pj-row"
            onSubmit={(event) => {
              event.preventDefault();
              void addFolder();
            }}
          >
            <input
              value={folderForm.label}
              placeholder={tr("Címke", "Label")}
              onChange={(e) => setFolderForm({ ...folderForm, label: e.target.value })}
            />
            <input
              data-testid="pj-folder-uri"
              className="pj-grow"
              value={folderForm.uri}
              placeholder="local:///home/…"
              onChange={(e) => setFolderForm({ ...folderForm, uri: e.target.value })}
            />
            <button type="button" onClick={() => void browseFolder()} aria-label={tr("Tallózás", "Browse")}>
              <FolderOpen size={14} />
            </button>
            <select value={folderForm.kind} onChange={(e) => setFolderForm({ ...folderForm, kind: e.target.value })}>
              {["local", "drive", "p2p", "cloud"].map((k) => (
                <option key={k} value={k}>
                  {folderKindLabel(k, tr)}
                </option>
              ))}
            </select>
            <button type="submit" className="primary" data-testid="pj-folder-add" disabled={!folderForm.uri.trim()}>
              <FolderPlus size={14} /> {tr("Csatolás", "Link")}
            </button>
          </form>
          <ul className="pj-list">
            {project.folders.map((folder) => (
              <li key={folder.id} data-testid="pj-folder" data-uri={folder.uri}>
                <strong>{folder.label}</strong>
                <span className="fc-muted pj-grow">{folder.uri}</span>
                <span className="fc-badge">{folderKindLabel(folder.kind, tr)}</span>
                <button
                  type="button"
                  className="pj-icon"
                  aria-label={tr("Törlés", "Delete")}
                  onClick={() => void deleteFolder(folder)}
                >
                  <Trash2 size={13} />
                </button>
              </li>
            ))}
          </ul>
        </div>
      )}
    </section>
  );

  const attachPending = async () => {
    if (!pending || !project) return;
    try {
      const task = (await api.projectsCreateTask(project.id, {
        body: {
          title: pending.name,
          description: pending.contentPreview.slice(0, 2000),
          // A clip of text has no file behind it.
          attachments: pending.uri ? [{ name: pending.name, uri: pending.uri, kind: "file" }] : [],
          source_ref: pending.source ?? "lintorve",
        },
      })) as ProjectTask;
      taskSaved(task, true);
      sessionStorage.removeItem(kPendingAttachmentKey);
      setPending(null);
      toast(trf("Feladat létrehozva: {0}", "Task created: {0}", [pending.name]));
    } catch (failure) {
      toast(errorText(failure));
    }
  };

  return (
    <div className="pj-view" data-testid="haldervinor-view">
      {sidebar}
      <main className="pj-main">
        {pending && (
          <div className="pj-row pj-pending" data-testid="pj-pending-attachment">
            <span className="pj-grow">{trf("Csatolásra vár: {0}", "Waiting to be attached: {0}", [pending.name])}</span>
            <button className="pj-btn primary" disabled={!project} onClick={() => void attachPending()}>
              {tr("Feladat belőle", "Make it a task")}
            </button>
            <button
              className="pj-btn"
              onClick={() => {
                sessionStorage.removeItem(kPendingAttachmentKey);
                setPending(null);
              }}
            >
              {tr("Elvetés", "Dismiss")}
            </button>
          </div>
        )}
        {newProjectForm}
        {detail ??
          (!form && (
            <p className="fc-muted" data-testid="pj-empty">
              {tr("Hozz létre egy projektet a kezdéshez.", "Create a project to begin.")}
            </p>
          ))}
      </main>
      {picker}
    </div>
  );
}

function Datasheet({
  project,
  projects,
  onSave,
}: {
  project: Project;
  projects: Project[];
  onSave: (body: Record<string, unknown>) => Promise<boolean>;
}) {
  const { tr } = useI18n();
  const [draft, setDraft] = useState({
    name: project.name,
    description: project.description,
    client_name: project.client_name,
    owner_name: project.owner_name,
    start_date: project.start_date,
    due_date: project.due_date,
    budget: project.budget,
    priority: project.priority,
    repository_url: project.repository_url,
    department: project.department,
    parent_id: project.parent_id,
    tags: project.tags.join(", "),
    members: project.members.join(", "),
  });
  const [dirty, setDirty] = useState(false);
  const excluded = descendantIds(projects, project.id);
  const set = (change: Partial<typeof draft>) => {
    setDraft((d) => ({ ...d, ...change }));
    setDirty(true);
  };
  const split = (text: string) =>
    text
      .split(",")
      .map((word) => word.trim())
      .filter(Boolean);
  const text = (key: keyof typeof draft, hu: string, en: string, type = "text") => (
    <label>
      {tr(hu, en)}
      <input
        type={type}
        data-testid={`pj-datasheet-${key}`}
        required={key === "name"}
        value={draft[key]}
        onChange={(e) => set({ [key]: e.target.value })}
      />
    </label>
  );
  return (
    <form
      className="pj-pane"
      data-testid="pj-datasheet"
      onSubmit={(event) => {
        event.preventDefault();
        // A project keeps a name: a blank one is not sent (the service would keep the old one
        // while the form showed none).
        if (!draft.name.trim()) return;
        void onSave({ ...draft, tags: split(draft.tags), members: split(draft.members) }).then((saved) => {
          if (saved) setDirty(false);
        });
      }}
    >
      <div className="pj-grid">
        {text("name", "Név", "Name")}
        {text("client_name", "Ügyfél", "Client")}
        {text("owner_name", "Felelős", "Owner")}
        {text("start_date", "Kezdés", "Start", "date")}
        {text("due_date", "Határidő", "Due date", "date")}
        {text("budget", "Költségkeret", "Budget")}
        <label>
          {tr("Prioritás", "Priority")}
          <select value={draft.priority} onChange={(e) => set({ priority: e.target.value })}>
            {PRIORITIES.map((p) => (
              <option key={p} value={p}>
                {priorityLabel(p, tr)}
              </option>
            ))}
          </select>
        </label>
        {text("repository_url", "Tároló", "Repository")}
        {text("department", "Részleg", "Department")}
        <label>
          {tr("Szülő projekt", "Parent project")}
          <select value={draft.parent_id} onChange={(e) => set({ parent_id: e.target.value })}>
            <option value="">{tr("— nincs —", "— none —")}</option>
            {projects
              .filter((p) => !excluded.has(p.id))
              .map((p) => (
                <option key={p.id} value={p.id}>
                  {p.name}
                </option>
              ))}
          </select>
        </label>
        {text("tags", "Címkék", "Tags")}
        {text("members", "Tagok", "Members")}
      </div>
      <label className="pj-wide">
        {tr("Leírás", "Description")}
        <textarea rows={6} value={draft.description} onChange={(e) => set({ description: e.target.value })} />
      </label>
      <div className="pj-row">
        <span className="pj-grow" />
        <button
          type="submit"
          className="primary"
          data-testid="pj-datasheet-save"
          disabled={!dirty || !draft.name.trim()}
        >
          {tr("Adatlap mentése", "Save datasheet")}
        </button>
      </div>
    </form>
  );
}
