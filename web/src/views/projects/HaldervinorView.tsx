// Projects (module `haldervinor`): projects with sub-projects, their kanban boards and tasks,
// linked folders, a datasheet and the agent sessions working on them. The sidebar draws the
// sub-project tree (flat while searching); each tab is its own panel.
import { Trash2 } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import type { ModuleViewProps } from "../../shell/views";
import { firstPageThenWhole } from "../../helpers/list-page";
import { readViewCache, writeViewCache } from "../../helpers/viewCache";
import { LoadingPlaceholder } from "../../shell/LoadingPlaceholder";
import { AgentsPanel, ApprovalsCard } from "./AgentsPanel";
import { DatasheetPanel } from "./DatasheetPanel";
import { FoldersPanel } from "./FoldersPanel";
import { clearPendingAttachment, PendingBanner, readPendingAttachment } from "./PendingBanner";
import { ProjectForm, ProjectSidebar, type NewProjectForm } from "./ProjectSidebar";
import { SubprojectsPanel } from "./SubprojectsPanel";
import { FRESH_TASKS_MEMORY, TasksPanel, type TasksMemory } from "./TasksPanel";
import { EMPTY_DATA, loadProjectData, loadProjectsFirstPage, type ProjectData } from "./project-data";
import {
  descriptionWithItem,
  pendingTaskBody,
  type AgentSession,
  type EnvelopeSummary,
  type NoteRow,
  type PendingAttachment,
} from "./handover-rules";
import {
  DEPARTMENT_PRESETS,
  PROJECT_STATUSES,
  presetBoard,
  priorityLabel,
  progress,
  projectPath,
  projectStatusLabel,
  shownBoard,
  usableBoards,
  type Project,
  type ProjectFolder,
  type ProjectTask,
} from "./project-rules";
import "../../styles/commander.css";
import "../../components/split-view.css";
import "./projects.css";
import { errorText } from "../../components/error-text";
import { orToastFailure } from "../../components/toast-failure";
import { useBusyAction } from "../../components/useBusyAction";
import { useAnswerOrder } from "../../components/answer-order";
import { IconButton } from "../../components/IconButton";
import { Select } from "../../components/Select";
import { TabStrip } from "../../components/TabStrip";
import { codeOptions } from "../../components/code-options";
import { commaList } from "../../helpers/typed-lists";
import { localizedVolumes } from "../commander/pane-rules";

const kCacheKey = "haldervinor_v1";
type Tab = "tasks" | "subprojects" | "overview" | "folders" | "agents";

export default function HaldervinorView(props: ModuleViewProps) {
  const { tr, trf, isHu } = useI18n();
  const toast = props.showToast;
  const cached = useMemo(() => readViewCache<Partial<ProjectData>>(kCacheKey), []);
  const [data, setData] = useState<ProjectData>({ ...EMPTY_DATA, ...(cached ?? {}) });
  // The view's own list of volumes, else the frame's; the service names the home folder in
  // Hungarian, so it is named in the page's language here as the frame does for its list.
  const volumes = useMemo(
    () => localizedVolumes(data.volumes.length ? data.volumes : (props.volumes ?? []), tr),
    [data.volumes, props.volumes, tr],
  );
  const [envelopes, setEnvelopes] = useState<Record<string, EnvelopeSummary>>({});
  const projects = data.projects;
  const setProjects = (change: (list: Project[]) => Project[]) =>
    setData((d) => ({ ...d, projects: change(d.projects) }));
  const [tab, setTab] = useState<Tab>("tasks");
  // A project (and task) another module handed over is selected at mount and on each new hand-over.
  const handOver = props.moduleHandOver;
  const initialProjectId = handOver?.id ?? "";
  const [selectedId, setSelectedId] = useState<string>(initialProjectId || (cached?.projects?.[0]?.id ?? ""));
  const [handedTask, setHandedTask] = useState<{ id: string } | null>(
    handOver?.id && handOver.taskId ? { id: handOver.taskId } : null,
  );
  const [screen, setScreen] = useState<"list" | "detail">(initialProjectId ? "detail" : "list");
  const [seenHandOver, setSeenHandOver] = useState(handOver);
  if (handOver !== seenHandOver) {
    setSeenHandOver(handOver);
    if (handOver?.id) {
      setSelectedId(handOver.id);
      setScreen("detail");
      setHandedTask(handOver.taskId ? { id: handOver.taskId } : null);
      if (handOver.taskId) setTab("tasks");
    }
  }
  const [loading, setLoading] = useState(false);
  // Why the projects could not be read, until a read succeeds: said instead of "No projects yet."
  const [readError, setReadError] = useState("");
  const [form, setForm] = useState<NewProjectForm | null>(null);
  const [collapsed, setCollapsed] = useState<Set<string>>(new Set());
  // The narrow layout's "more" toggle: the numbers strip, board bar, filters and quick-add extras.
  const [more, setMore] = useState(false);
  const compact = props.phone && !more;
  // The board each project shows: a handed-over item becomes a task there.
  // The tasks tab's chosen boards, task view and filters outlive a visit to another tab.
  const [tasksMemory, setTasksMemory] = useState<TasksMemory>(FRESH_TASKS_MEMORY);
  // An item another module handed over (a file, a clip, an article).
  const [pending, setPending] = useState<PendingAttachment | null>(() => readPendingAttachment());

  // Whether the projects shown carry all their tasks (not the first page of each, nor nothing).
  const wholeProjects = useRef(Boolean(cached?.projects));
  // The hand-over's project id the last whole list was read for.
  const [wholeFor, setWholeFor] = useState<string | null>(null);
  // The list is read at mount, from the refresh button, after a dispatch and after a delete: a
  // project list asked earlier that answers after a later one is not shown, so that a deleted
  // project does not come back.
  const listOrder = useAnswerOrder();
  const load = useCallback(async () => {
    setLoading(true);
    const asked = listOrder();
    const select = (list: Project[]) =>
      setSelectedId((current) =>
        initialProjectId && list.some((p) => p.id === initialProjectId)
          ? initialProjectId
          : list.some((p) => p.id === current)
            ? current
            : (list[0]?.id ?? ""),
      );
    try {
      // Before the first whole list, the projects with the first page of their tasks show at
      // once; the whole list follows.
      const { data: loaded, envelopes: summaries } = await firstPageThenWhole<
        Project,
        Awaited<ReturnType<typeof loadProjectData>>
      >(
        loadProjectsFirstPage,
        (page) => {
          if (!asked.newest()) return;
          setData((d) => ({ ...d, projects: page }));
          select(page);
        },
        () => wholeProjects.current,
        loadProjectData,
      );
      setEnvelopes(summaries);
      if (!asked.show()) {
        // The other lists are current; the projects shown came later.
        setData((d) => ({ ...loaded, projects: d.projects }));
        return;
      }
      wholeProjects.current = true;
      setReadError("");
      setData(loaded);
      select(loaded.projects);
      setWholeFor(initialProjectId);
      writeViewCache(kCacheKey, loaded);
    } catch (failure) {
      if (asked.newest()) setReadError(errorText(failure));
    } finally {
      if (asked.newest()) setLoading(false);
    }
  }, [initialProjectId, listOrder]);
  useEffect(() => {
    void load();
  }, [load]);
  // A hand-over naming a project (or a task) that is no longer there is said once the whole
  // list read for it is in: the view shows another project (or none) and says why.
  const [checkedHandOver, setCheckedHandOver] = useState<typeof handOver>(null);
  useEffect(() => {
    if (!handOver?.id || wholeFor !== handOver.id || checkedHandOver === handOver) return;
    setCheckedHandOver(handOver);
    const target = projects.find((p) => p.id === handOver.id);
    if (!target) {
      toast(tr("Ez a projekt nem található vagy már törölve lett.", "This project was not found or has been deleted."));
    } else if (handOver.taskId && !target.tasks.some((t) => t.id === handOver.taskId)) {
      setHandedTask(null);
      toast(tr("Ez a feladat nem található vagy már törölve lett.", "This task was not found or has been deleted."));
    }
  }, [handOver, wholeFor, checkedHandOver, projects, toast, tr]);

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
  const expand = (id: string) =>
    setCollapsed((set) => {
      const next = new Set(set);
      next.delete(id);
      return next;
    });

  // A new project or sub-project: prepended, selected, its parent expanded.
  const created = (made: Project) => {
    setProjects((list) => [made, ...list]);
    setSelectedId(made.id);
    if (made.parent_id) expand(made.parent_id);
    setScreen("detail");
  };
  // One creation at a time: a second Enter or click while one runs makes no twin project.
  const creating = useBusyAction(toast);
  const createProject = async () => {
    if (!form || !form.name.trim()) return;
    const preset = DEPARTMENT_PRESETS.find((p) => p.id === form.department);
    await creating.run(async () => {
      const made: Project = await api.projectsCreate({
        body: {
          name: form.name.trim(),
          description: form.description,
          client_name: form.client_name.trim(),
          due_date: form.due_date,
          color: form.color,
          parent_id: form.parent_id,
          department: form.department,
          tags: commaList(form.tags),
          ...(preset ? { boards: [presetBoard(preset.template, isHu)] } : {}),
        },
      });
      created(made);
      setForm(null);
      toast(
        trf("{0} létrehozva: {1}", "{0} created: {1}", [
          made.parent_id ? tr("Alprojekt", "Subproject") : tr("Projekt", "Project"),
          made.name,
        ]),
      );
    });
  };
  const createSubproject = (body: Record<string, unknown>) =>
    creating.run(async () => {
      const made: Project = await api.projectsCreate({ body });
      created(made);
      toast(trf("Alprojekt létrehozva: {0}", "Subproject created: {0}", [made.name]));
    });
  // Answers whether the service took the change (a refusal is shown and the edit stays).
  const updateProject = async (body: Record<string, unknown>, quiet = false) => {
    if (!project) return false;
    return orToastFailure(quiet ? () => {} : toast, async () =>
      replaceProject(await api.projectsUpdate(project.id, { body })),
    );
  };
  const deleteProject = async (target: Project) => {
    const question = trf(
      'Biztosan törlöd a(z) "{0}" projektet az összes feladatával együtt?',
      'Delete project "{0}" and all its tasks?',
      [target.name],
    );
    if (!window.confirm(question)) return;
    if (!(await orToastFailure(toast, () => api.projectsDelete(target.id)))) return;
    // The project is gone from here on, whether or not the list read after it answers: a failed
    // reload keeps the list without it.
    const showWithout = (list: Project[]) => {
      setProjects(() => list);
      setSelectedId((current) =>
        current === target.id
          ? list.some((p) => p.id === target.parent_id)
            ? target.parent_id
            : (list[0]?.id ?? "")
          : list.some((p) => p.id === current)
            ? current
            : (list[0]?.id ?? ""),
      );
    };
    const asked = listOrder();
    showWithout(projects.filter((p) => p.id !== target.id));
    toast(tr("Projekt törölve.", "Project deleted."));
    await orToastFailure(toast, async () => {
      const list: Project[] = await api.projectsList();
      if (asked.show()) showWithout(list);
    });
  };
  const folderLinked = (folder: ProjectFolder) =>
    setProjects((list) =>
      list.map((p) => (p.id === folder.project_id ? { ...p, folders: [...p.folders, folder] } : p)),
    );
  const folderRemoved = (folder: ProjectFolder) =>
    setProjects((list) =>
      list.map((p) =>
        p.id === folder.project_id ? { ...p, folders: p.folders.filter((f) => f.id !== folder.id) } : p,
      ),
    );
  const sessionDispatched = (session: AgentSession) =>
    setData((d) => ({ ...d, agentSessions: [session, ...d.agentSessions] }));
  const sessionIngested = (session: AgentSession, tasks: ProjectTask[]) => {
    setData((d) => ({ ...d, agentSessions: d.agentSessions.map((s) => (s.id === session.id ? session : s)) }));
    for (const task of [...tasks].reverse()) taskSaved(task, true);
  };
  const noteCreated = (note: NoteRow) => setData((d) => ({ ...d, projectNotes: [note, ...d.projectNotes] }));

  // The handed-over item, used once: the banner goes when it has been used or dismissed.
  const takePending = async (how: "task" | "folder" | "description") => {
    if (!pending || !project) return;
    await orToastFailure(toast, async () => {
      if (how === "task") {
        const boards = usableBoards(project, tr);
        const board = shownBoard(boards, tasksMemory.boards[project.id]);
        const task = await api.projectsCreateTask(project.id, {
          body: pendingTaskBody(pending, board?.id ?? "default", board?.columns[0]?.id ?? "todo", tr),
        });
        taskSaved(task, true);
        setTab("tasks");
        toast(tr("Új feladat létrehozva csatolmánnyal.", "Task created with attachment."));
      } else if (how === "folder") {
        folderLinked(
          await api.projectsAddFolder(project.id, {
            body: { label: pending.name, uri: pending.uri, kind: "local", machine_name: "" },
          }),
        );
        setTab("folders");
        toast(tr("Mappa/útvonal csatolva.", "Linked to project folders."));
      } else {
        replaceProject(
          await api.projectsUpdate(project.id, {
            body: { description: descriptionWithItem(project.description, pending, tr) },
          }),
        );
        setTab("overview");
        toast(tr("Tartalom hozzáadva a projektleíráshoz.", "Added to overview."));
      }
      clearPendingAttachment();
      setPending(null);
    });
  };

  if (loading && projects.length === 0) return <LoadingPlaceholder moduleId="haldervinor" />;

  const select = (id: string) => {
    setSelectedId(id);
    setScreen("detail");
  };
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
        <Select
          value={project.status}
          testId="pj-status"
          aria-label={tr("Állapot", "Status")}
          onChange={(status) => void updateProject({ status }, true)}
          options={codeOptions(PROJECT_STATUSES, projectStatusLabel, tr)}
        />
        <IconButton label={tr("Projekt törlése", "Delete project")} onClick={() => void deleteProject(project)}>
          <Trash2 size={14} />
        </IconButton>
      </header>
      {props.phone && (
        <button
          type="button"
          className="pj-chip"
          data-testid="pj-more"
          aria-expanded={more}
          onClick={() => setMore((on) => !on)}
        >
          {more ? tr("Kevesebb", "Less") : tr("Több", "More")}
        </button>
      )}
      <div className="pj-numbers fc-muted" data-testid="pj-numbers" style={compact ? { display: "none" } : undefined}>
        {[
          [tr("Ügyfél", "Client"), project.client_name || "—"],
          [tr("Felelős", "Owner"), project.owner_name || project.owner_email || "—"],
          [tr("Határidő", "Due date"), project.due_date || "—"],
          [tr("Prioritás", "Priority"), priorityLabel(project.priority, tr)],
          [tr("Tagok", "Members"), project.members.length],
        ].map(([label, value]) => (
          <span key={label}>
            {label}: {value}
          </span>
        ))}
      </div>
      <ApprovalsCard
        approvals={data.pendingApprovals}
        showToast={toast}
        onChanged={(list) => setData((d) => ({ ...d, pendingApprovals: list }))}
      />
      <TabStrip
        className="pj-tabs"
        tabs={(
          [
            ["tasks", "Feladatok", "Tasks"],
            ["subprojects", "Alprojektek", "Sub-projects"],
            ["overview", "Adatlap", "Datasheet"],
            ["folders", "Mappák", "Folders"],
            ["agents", "Agentek", "Agents"],
          ] as const
        ).map(([id, hu, en]) => ({ id, label: tr(hu, en), testId: `pj-tab-${id}` }))}
        value={tab}
        onChange={setTab}
      />
      {tab === "tasks" && (
        <TasksPanel
          project={project}
          showToast={toast}
          onTaskSaved={taskSaved}
          onTaskDeleted={taskDeleted}
          onProjectSaved={replaceProject}
          volumes={volumes}
          openTask={handedTask}
          activeLocalUri={props.activeLocalUri}
          notes={data.projectNotes}
          contacts={data.contacts}
          envelopes={envelopes}
          onNoteCreated={noteCreated}
          onDispatched={() => {
            setTab("agents");
            void load();
          }}
          onOpenUri={props.onOpenUriInVarmello}
          onOpenFile={props.onOpenUriInLintorve}
          onOpenEnvelope={(id) => props.onOpenModule?.("tessorin", { id })}
          compact={compact}
          memory={tasksMemory}
          onMemory={setTasksMemory}
        />
      )}
      {/* The sub-project, folder and agent forms (like the datasheet below) stay drawn on the other
          tabs, hidden, so that what was typed in them is still there when the user comes back;
          another project starts them afresh (their key), so nothing typed for one reaches another. */}
      <SubprojectsPanel
        key={project.id}
        hidden={tab !== "subprojects"}
        project={project}
        projects={projects}
        onCreate={createSubproject}
        busy={creating.busy}
        onOpen={(id) => {
          select(id);
          setTab("tasks");
        }}
        onDelete={(p) => void deleteProject(p)}
      />
      {/* The datasheet stays drawn on the other tabs (hidden), so that its unsaved edit is still
          there when the user comes back; another project, or a new copy of this one, starts a
          fresh draft (its key). */}
      <DatasheetPanel
        key={`${project.id}-${project.updated_at_ms}`}
        hidden={tab !== "overview"}
        project={project}
        projects={projects}
        contacts={data.contacts}
        onSave={updateProject}
        showToast={toast}
      />
      <FoldersPanel
        key={project.id}
        hidden={tab !== "folders"}
        project={project}
        volumes={volumes}
        drives={data.drives}
        activeLocalUri={props.activeLocalUri}
        showToast={toast}
        onLinked={folderLinked}
        onRemoved={folderRemoved}
        onOpenUri={props.onOpenUriInVarmello}
      />
      <AgentsPanel
        key={project.id}
        hidden={tab !== "agents"}
        project={project}
        agents={data.agents}
        sessions={data.agentSessions}
        showToast={toast}
        onDispatched={sessionDispatched}
        onIngested={sessionIngested}
        onOpenChat={props.onOpenModule ? () => props.onOpenModule?.("murrowen") : undefined}
      />
    </section>
  );

  return (
    <div className="split-view pj-view" data-testid="haldervinor-view">
      <ProjectSidebar
        projects={projects}
        readError={readError}
        selectedId={selectedId}
        hidden={props.phone && screen === "detail"}
        collapsed={collapsed}
        onToggle={(id) =>
          setCollapsed((set) => {
            const next = new Set(set);
            if (next.has(id)) next.delete(id);
            else next.add(id);
            return next;
          })
        }
        onSelect={select}
        onReload={() => void load()}
        onNewForm={setForm}
        onDelete={(p) => void deleteProject(p)}
      />
      <main className="split-main pj-main">
        {pending && (
          <PendingBanner
            pending={pending}
            hasProject={!!project}
            onTask={() => void takePending("task")}
            onFolder={() => void takePending("folder")}
            onDescription={() => void takePending("description")}
            onDismiss={() => {
              clearPendingAttachment();
              setPending(null);
            }}
          />
        )}
        {form && (
          <ProjectForm
            form={form}
            projects={projects}
            onChange={setForm}
            onCancel={() => setForm(null)}
            onCreate={() => void createProject()}
            busy={creating.busy}
          />
        )}
        {detail ??
          (!form && !readError && (
            <p className="fc-muted" data-testid="pj-empty">
              {tr("Hozz létre egy projektet a kezdéshez.", "Create a project to begin.")}
            </p>
          ))}
      </main>
    </div>
  );
}
