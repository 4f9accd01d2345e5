// The "tasks" tab: the board bar, the quick add, the filters and the four task views (kanban
// with drag between columns, list, table, timeline) of the selected board.
import { CalendarDays, Columns3, List, Pencil, Plus, Table2 } from "lucide-react";
import { useRef, useState, type Dispatch, type SetStateAction } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { serviceText } from "../../helpers/service-texts";
import { shownColour } from "../../helpers/shown-colour";
import { isStaleSave, STALE_RECORD_TEXT } from "../../helpers/stale-record";
import { api } from "../../shell/api";
import { BoardEditor } from "./BoardEditor";
import type { VolumeInfo } from "../commander/pane-rules";
import { TaskCard } from "./TaskCard";
import { TaskDialog } from "./TaskDialog";
import type { EnvelopeSummary, NoteRow } from "./handover-rules";
import type { ContactRow } from "./project-data";
import {
  priorityLabel,
  columnOf,
  shownBoard,
  doneStatuses,
  filterTasks,
  tasksOfBoard,
  timelineOrder,
  toggledStatus,
  usableBoards,
  type KanbanBoard,
  type Project,
  type ProjectTask,
  type TaskFilter,
} from "./project-rules";
import { PrioritySelect, RowText } from "./ProjectInputs";
import { TabStrip } from "../../components/TabStrip";
import { errorText } from "../../components/error-text";
import { orToastFailure } from "../../components/toast-failure";
import { useBusyAction } from "../../components/useBusyAction";
import { IconButton } from "../../components/IconButton";
import { TextInput } from "../../components/TextInput";
import { Select } from "../../components/Select";
import { namedOptions, valueOptions, withAllOption } from "../../components/select-options";
import { SubmitForm } from "../../components/SubmitForm";

export type TaskView = "kanban" | "list" | "table" | "timeline";

/** What the tasks tab keeps while the view shows another tab: the board chosen per project, the
 *  task view, the filters and the quick add's title typed per project and not added yet. */
export interface TasksMemory {
  boards: Record<string, string>;
  view: TaskView;
  filter: TaskFilter;
  quickTitles: Record<string, string>;
}
export const FRESH_TASKS_MEMORY: TasksMemory = {
  boards: {},
  quickTitles: {},
  view: "kanban",
  filter: { text: "", assignee: "all", priority: "all" },
};
// A column draws this many cards at first; the rest come with "show more", so that a board
// of thousands of tasks still opens at once.
const kCardsPerColumn = 60;

export interface TasksPanelProps {
  project: Project;
  showToast: (text: string) => void;
  onTaskSaved: (task: ProjectTask, created: boolean) => void;
  onTaskDeleted: (taskId: string) => void;
  onProjectSaved: (project: Project) => void;
  /** The volumes the frame polls, offered as quick choices in the task dialogue. */
  volumes?: readonly VolumeInfo[];
  /** A task another module asked to open; its dialogue opens once per request, when the task is loaded. */
  openTask?: { id: string } | null;
  /** The file commander's active "local://" folder: a quick choice and the picker's start. */
  activeLocalUri?: string;
  /** Notes linked to tasks: the task dialogue's sub-notes. */
  notes?: NoteRow[];
  /** Contact names: the assignee choices. */
  contacts?: ContactRow[];
  /** E-signature envelope summaries by id, for the pill of "tessorin:" tasks. */
  envelopes?: Record<string, EnvelopeSummary>;
  onNoteCreated?: (note: NoteRow) => void;
  /** A task was sent to an agent from the dialogue. */
  onDispatched?: () => void;
  onOpenUri?: (uri: string) => void;
  onOpenFile?: (uri: string, name?: string) => void;
  onOpenEnvelope?: (id: string) => void;
  /** The narrow layout with its "more" toggle closed: no board bar, filters or quick-add extras;
   *  the due date is a chip that opens the date input. */
  compact?: boolean;
  /** The view's memory of the chosen boards, task view and filters (kept here when not given). */
  memory?: TasksMemory;
  onMemory?: Dispatch<SetStateAction<TasksMemory>>;
}

export function TasksPanel(props: TasksPanelProps) {
  const { tr, trf } = useI18n();
  const { project, showToast } = props;
  const boards = usableBoards(project, tr);
  const [ownMemory, setOwnMemory] = useState(FRESH_TASKS_MEMORY);
  const memory = props.memory ?? ownMemory;
  const setMemory = props.onMemory ?? setOwnMemory;
  const board = shownBoard(boards, memory.boards[project.id]);
  const { view, filter } = memory;
  const chooseBoard = (id: string) => setMemory((m) => ({ ...m, boards: { ...m.boards, [project.id]: id } }));
  const setView = (next: TaskView) => setMemory((m) => ({ ...m, view: next }));
  const setFilter = (change: (f: TaskFilter) => TaskFilter) => setMemory((m) => ({ ...m, filter: change(m.filter) }));
  const quickTitle = memory.quickTitles[project.id] ?? "";
  const setQuickTitle = (title: string, of = project.id) =>
    setMemory((m) => ({ ...m, quickTitles: { ...m.quickTitles, [of]: title } }));
  const [quickPriority, setQuickPriority] = useState("medium");
  const [quickDue, setQuickDue] = useState("");
  const [quickAssignee, setQuickAssignee] = useState("");
  const dateRef = useRef<HTMLInputElement | null>(null);
  const compact = props.compact === true;
  const [dialog, setDialog] = useState<{ task: ProjectTask | null; status?: string } | null>(null);
  const [editor, setEditor] = useState<"new" | "edit" | null>(null);
  const [seenAsk, setSeenAsk] = useState<{ id: string } | null>(null);
  // Another project chosen (a hand-over, a delete, the list's reload) closes the task dialog and
  // the board editor: they hold the previous project's task or board, which a save would write
  // onto the new one.
  const [seenProject, setSeenProject] = useState(project.id);
  if (project.id !== seenProject) {
    setSeenProject(project.id);
    setDialog(null);
    setEditor(null);
  }
  const ask = props.openTask ?? null;
  const askedTask = ask && ask !== seenAsk ? project.tasks.find((t) => t.id === ask.id) : undefined;
  if (ask && askedTask) {
    setSeenAsk(ask);
    setDialog({ task: askedTask });
  }
  const [dragOver, setDragOver] = useState<string | null>(null);
  const [shown, setShown] = useState<Record<string, number>>({});

  const boardTasks = tasksOfBoard(project, board, tr);
  const tasks = filterTasks(boardTasks, filter);
  const done = doneStatuses(project, tr);
  const assignees = [...new Set(boardTasks.map((t) => t.assignee).filter(Boolean))];
  const byColumn = new Map<string, ProjectTask[]>(board.columns.map((c) => [c.id, []]));
  for (const task of tasks) byColumn.get(columnOf(board, task))?.push(task);

  // A move names the revision the board shows: a task another window changed since is not moved
  // from this stale copy; the board takes the stored task and says why.
  const move = async (task: ProjectTask, status: string) => {
    if (task.status === status) return;
    try {
      props.onTaskSaved(
        await api.projectsUpdateTask(project.id, task.id, {
          body: { status, expected_updated_at_ms: task.updated_at_ms },
        }),
        false,
      );
    } catch (failure) {
      if (!isStaleSave(failure)) {
        showToast(errorText(failure));
        return;
      }
      showToast(tr(STALE_RECORD_TEXT.hu, STALE_RECORD_TEXT.en));
      try {
        const projects = await api.projectsList();
        const fresh = projects.find((p) => p.id === project.id)?.tasks.find((t) => t.id === task.id);
        if (fresh) props.onTaskSaved(fresh, false);
      } catch (reload) {
        showToast(errorText(reload));
      }
    }
  };
  const remove = async (task: ProjectTask) => {
    await orToastFailure(showToast, async () => {
      await api.projectsDeleteTask(project.id, task.id);
      props.onTaskDeleted(task.id);
    });
  };
  // One quick add at a time: a second Enter while one runs adds nothing.
  const quick = useBusyAction(showToast);
  const quickAdd = async () => {
    const title = quickTitle.trim();
    if (!title) return;
    const addedTo = project.id;
    await quick.run(async () => {
      const created = await api.projectsCreateTask(addedTo, {
        body: {
          title,
          board_id: board.id || "default",
          status: board.columns[0]?.id ?? "todo",
          priority: quickPriority,
          assignee: quickAssignee,
          due_date: quickDue,
        },
      });
      props.onTaskSaved(created, true);
      setQuickTitle("", addedTo);
      setQuickDue("");
    });
  };

  // A board save or delete the service refuses says why and leaves the editor open; tasks moved
  // before the refusal keep their new place. A task another window changed since the board was
  // read is not moved from this older copy (its move names the revision shown): the steps stop
  // there, and the reload shows where that task is now.
  const boardSteps = async (steps: () => Promise<void>) => {
    try {
      await steps();
    } catch (failure) {
      showToast(isStaleSave(failure) ? tr(STALE_RECORD_TEXT.hu, STALE_RECORD_TEXT.en) : errorText(failure));
    }
  };
  const saveBoard = (saved: KanbanBoard) => boardSteps(() => saveBoardSteps(saved));
  const deleteBoard = (gone: KanbanBoard) => boardSteps(() => deleteBoardSteps(gone));
  const saveBoardSteps = async (saved: KanbanBoard) => {
    const previous = boards.find((b) => b.id === saved.id);
    const kept = new Set(saved.columns.map((c) => c.id));
    const removed = previous ? previous.columns.map((c) => c.id).filter((id) => !kept.has(id)) : [];
    const list = previous ? boards.map((b) => (b.id === saved.id ? saved : b)) : [...boards, saved];
    if (removed.length > 0) {
      const first = boards[0]?.id === saved.id;
      for (const task of project.tasks) {
        const onBoard = task.board_id === saved.id || (first && !task.board_id);
        if (onBoard && !kept.has(task.status)) {
          props.onTaskSaved(
            await api.projectsUpdateTask(project.id, task.id, {
              body: { status: saved.columns[0].id, expected_updated_at_ms: task.updated_at_ms },
            }),
            false,
          );
        }
      }
    }
    const stored = await api.projectsUpdate(project.id, { body: { boards: list } });
    props.onProjectSaved(stored);
    chooseBoard(saved.id);
    setEditor(null);
    showToast(trf("Kanban board elmentve: {0}", "Board saved: {0}", [saved.name]));
  };
  const deleteBoardSteps = async (gone: KanbanBoard) => {
    const message = trf(
      'Törlöd a(z) "{0}" boardot? A benne lévő feladatok átkerülnek az első megmaradó boardra.',
      'Delete board "{0}"? Its tasks will move to the first remaining board.',
      [gone.name],
    );
    if (!window.confirm(message)) return;
    const remaining = boards.filter((b) => b.id !== gone.id);
    const target = remaining[0];
    for (const task of project.tasks.filter((t) => t.board_id === gone.id)) {
      const status = target.columns.some((c) => c.id === task.status) ? task.status : target.columns[0].id;
      props.onTaskSaved(
        await api.projectsUpdateTask(project.id, task.id, {
          body: { board_id: target.id, status, expected_updated_at_ms: task.updated_at_ms },
        }),
        false,
      );
    }
    props.onProjectSaved(await api.projectsUpdate(project.id, { body: { boards: remaining } }));
    chooseBoard(target.id);
    setEditor(null);
    showToast(tr("Kanban board törölve.", "Board deleted."));
  };

  const columnName = (status: string) => board.columns.find((c) => c.id === status)?.name ?? status;
  const statusOptions = (task: ProjectTask) => {
    const options = board.columns.map((c) => ({ id: c.id, name: c.name }));
    if (!options.some((o) => o.id === task.status)) options.push({ id: task.status, name: task.status });
    return options;
  };
  const open = (task: ProjectTask) => setDialog({ task });
  // The list's and the timeline's row: the title that opens the task, its column and its priority.
  const titleColumnPriority = (task: ProjectTask) => (
    <>
      <button type="button" className="pj-link pj-grow" onClick={() => open(task)}>
        {task.title}
      </button>
      <span className="fc-muted">{columnName(task.status)}</span>
      <span className={`pj-priority pj-priority-${task.priority}`}>{priorityLabel(task.priority, tr)}</span>
    </>
  );

  const card = (task: ProjectTask) => (
    <TaskCard
      key={task.id}
      task={task}
      board={board}
      subTasks={project.tasks.filter((t) => t.parent_task_id === task.id)}
      envelopes={props.envelopes ?? {}}
      onOpen={open}
      onMove={(t, status) => void move(t, status)}
      onRemove={(t) => void remove(t)}
      onOpenUri={props.onOpenUri}
      onOpenFile={props.onOpenFile}
      onOpenEnvelope={props.onOpenEnvelope}
    />
  );

  return (
    <div className="pj-tasks" data-testid="pj-tasks">
      <div className="pj-boardbar" data-testid="pj-boardbar" style={compact ? { display: "none" } : undefined}>
        {boards.map((b) => (
          <button
            key={b.id}
            type="button"
            title={b.description}
            data-testid="pj-board-tab"
            className={`pj-board-tab${b.id === board.id ? " on" : ""}`}
            onClick={() => chooseBoard(b.id)}
          >
            <span className="pj-dot" style={{ background: shownColour(b.color) }} />
            {serviceText(b.name, tr)} <span className="fc-muted">{tasksOfBoard(project, b, tr).length}</span>
          </button>
        ))}
        <IconButton
          testId="pj-board-edit"
          onClick={() => setEditor("edit")}
          label={tr("Tábla szerkesztése", "Edit board")}
        >
          <Pencil size={14} />
        </IconButton>
        <IconButton testId="pj-board-new" onClick={() => setEditor("new")} label={tr("Új tábla", "New board")}>
          <Plus size={14} />
        </IconButton>
        <span className="pj-grow" />
        <TabStrip
          className="pj-views"
          activeClassName="on"
          tabs={(
            [
              ["kanban", Columns3, "Kanban", "Kanban"],
              ["list", List, "Lista", "List"],
              ["table", Table2, "Táblázat", "Table"],
              ["timeline", CalendarDays, "Idővonal", "Timeline"],
            ] as const
          ).map(([id, Icon, hu, en]) => ({
            id,
            testId: `pj-view-${id}`,
            label: (
              <>
                <Icon size={14} /> {tr(hu, en)}
              </>
            ),
          }))}
          value={view}
          onChange={setView}
        />
      </div>
      <SubmitForm className="pj-quick" onSubmit={() => void quickAdd()}>
        <RowText
          testId="pj-quick-title"
          value={quickTitle}
          placeholder={tr("Új feladat gyors hozzáadása…", "Quick add a task…")}
          onValue={(title) => setQuickTitle(title)}
        />
        {!compact && (
          <PrioritySelect value={quickPriority} onChange={setQuickPriority} ariaLabel={tr("Prioritás", "Priority")} />
        )}
        {!compact && (
          <Select
            testId="pj-quick-assignee"
            value={quickAssignee}
            onChange={setQuickAssignee}
            aria-label={tr("Felelős", "Assignee")}
            options={[
              { value: "", label: tr("— nincs felelős —", "— no assignee —") },
              ...[...new Set((props.contacts ?? []).map((c) => c.name).filter(Boolean))].map((name) => ({
                value: name,
                label: name,
              })),
            ]}
          />
        )}
        {compact && (
          <button
            type="button"
            className="pj-chip"
            data-testid="pj-quick-due-chip"
            onClick={() => {
              const input = dateRef.current;
              if (input && typeof input.showPicker === "function") input.showPicker();
              else input?.focus();
            }}
          >
            <CalendarDays size={12} /> {quickDue || tr("Határidő", "Due date")}
          </button>
        )}
        <input
          ref={dateRef}
          type="date"
          className={compact ? "pj-offscreen" : undefined}
          value={quickDue}
          onChange={(e) => setQuickDue(e.target.value)}
          aria-label={tr("Határidő", "Due date")}
        />
        <button
          type="submit"
          className="primary"
          data-testid="pj-quick-add"
          disabled={!quickTitle.trim() || quick.busy}
        >
          <Plus size={14} /> {tr("Hozzáadás", "Add")}
        </button>
        {!compact && (
          <button type="button" data-testid="pj-task-new" onClick={() => setDialog({ task: null })}>
            {tr("Részletes feladat", "Detailed task")}
          </button>
        )}
      </SubmitForm>
      <div className="pj-filters" style={compact ? { display: "none" } : undefined}>
        <TextInput
          value={filter.text}
          placeholder={tr("Szűrés…", "Filter…")}
          onValue={(value) => setFilter((f) => ({ ...f, text: value }))}
        />
        <Select
          value={filter.assignee}
          aria-label={tr("Felelős", "Assignee")}
          onChange={(assignee) => setFilter((f) => ({ ...f, assignee }))}
          options={withAllOption(tr("Minden felelős", "All assignees"), valueOptions(assignees))}
        />
        <PrioritySelect
          value={filter.priority}
          onChange={(priority) => setFilter((f) => ({ ...f, priority }))}
          ariaLabel={tr("Prioritás", "Priority")}
          anyLabel={tr("Minden prioritás", "All priorities")}
        />
      </div>

      {view === "kanban" && (
        <div className="pj-kanban" data-testid="pj-kanban">
          {board.columns.map((column) => {
            const cards = byColumn.get(column.id) ?? [];
            const limit = shown[column.id] ?? kCardsPerColumn;
            return (
              <section
                key={column.id}
                className={`pj-column${dragOver === column.id ? " over" : ""}`}
                data-testid="pj-column"
                data-column={column.id}
                onDragOver={(event) => {
                  event.preventDefault();
                  setDragOver(column.id);
                }}
                onDragLeave={() => setDragOver((current) => (current === column.id ? null : current))}
                onDrop={(event) => {
                  event.preventDefault();
                  setDragOver(null);
                  const task = project.tasks.find((t) => t.id === event.dataTransfer.getData("text/plain"));
                  if (task && task.status !== column.id) void move(task, column.id);
                }}
              >
                <header style={{ borderTopColor: column.color }}>
                  <strong>{serviceText(column.name, tr)}</strong>
                  <span className="fc-muted" data-testid="pj-column-count">
                    {cards.length}
                  </span>
                  <IconButton
                    label={tr("Új feladat ebben az oszlopban", "New task in this column")}
                    onClick={() => setDialog({ task: null, status: column.id })}
                  >
                    <Plus size={13} />
                  </IconButton>
                </header>
                <div className="pj-cards">
                  {cards.slice(0, limit).map(card)}
                  {cards.length > limit && (
                    <button
                      type="button"
                      onClick={() => setShown((s) => ({ ...s, [column.id]: limit + kCardsPerColumn }))}
                    >
                      {trf("Még {0}", "{0} more", [cards.length - limit])}
                    </button>
                  )}
                </div>
              </section>
            );
          })}
        </div>
      )}

      {view === "list" && (
        <ul className="pj-list" data-testid="pj-list">
          {tasks.map((task) => (
            <li key={task.id} data-testid="pj-list-row" data-title={task.title}>
              <input
                type="checkbox"
                checked={done.has(task.status)}
                onChange={() => void move(task, toggledStatus(board, done, task))}
                aria-label={tr("Kész", "Done")}
              />
              {titleColumnPriority(task)}
            </li>
          ))}
        </ul>
      )}

      {view === "table" && (
        <table className="pj-table" data-testid="pj-table">
          <thead>
            <tr>
              <th>{tr("Feladat", "Task")}</th>
              <th>{tr("Állapot", "Status")}</th>
              <th>{tr("Prioritás", "Priority")}</th>
              <th>{tr("Felelős", "Assignee")}</th>
              <th>{tr("Határidő", "Due date")}</th>
              <th>{tr("Mappa", "Folder")}</th>
              <th>{tr("Lista", "Checklist")}</th>
            </tr>
          </thead>
          <tbody>
            {tasks.map((task) => (
              <tr key={task.id} data-testid="pj-table-row" data-title={task.title}>
                <td>
                  <button type="button" className="pj-link" onClick={() => open(task)}>
                    {task.title}
                  </button>
                </td>
                <td>
                  <Select
                    value={task.status}
                    onChange={(status) => void move(task, status)}
                    testId="pj-table-status"
                    options={namedOptions(statusOptions(task))}
                  />
                </td>
                <td>{priorityLabel(task.priority, tr)}</td>
                <td>{task.assignee}</td>
                <td>{task.due_date}</td>
                <td className="fc-muted">{task.folder_uri}</td>
                <td>
                  {task.checklist.filter((i) => i.done).length}/{task.checklist.length}
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}

      {view === "timeline" && (
        <ol className="pj-list" data-testid="pj-timeline">
          {timelineOrder(tasks).map((task) => (
            <li key={task.id} data-testid="pj-timeline-row" data-title={task.title}>
              <span className="pj-date">{task.due_date || "—"}</span>
              {titleColumnPriority(task)}
              {task.assignee && <span>{task.assignee}</span>}
            </li>
          ))}
        </ol>
      )}

      {dialog && (
        <TaskDialog
          key={dialog.task?.id ?? "new"}
          project={project}
          task={dialog.task ? (project.tasks.find((t) => t.id === dialog.task!.id) ?? dialog.task) : null}
          boardId={board.id}
          presetStatus={dialog.status}
          onClose={() => setDialog(null)}
          onSaved={props.onTaskSaved}
          onDeleted={props.onTaskDeleted}
          onOpenTask={(task) => setDialog({ task })}
          activeLocalUri={props.activeLocalUri}
          showToast={showToast}
          volumes={props.volumes}
          notes={props.notes ?? []}
          contacts={props.contacts ?? []}
          onNoteCreated={props.onNoteCreated}
          onDispatched={() => {
            setDialog(null);
            props.onDispatched?.();
          }}
          onOpenUri={props.onOpenUri}
          onOpenFile={props.onOpenFile}
        />
      )}
      {editor && (
        <BoardEditor
          board={editor === "edit" ? board : null}
          canDelete={boards.length > 1}
          onClose={() => setEditor(null)}
          onSave={saveBoard}
          onDelete={deleteBoard}
        />
      )}
    </div>
  );
}
