// The task dialogue: every field of one task, its checklist, attachments and sub-tasks; saves
// an existing task or creates a new one. The description has edit and preview modes; the folder
// and attachment fields take a typed location, one from the picker or a quick choice.
import { FileText, FolderOpen, Trash2 } from "lucide-react";
import { useRef, useState } from "react";
import { MarkdownPreview } from "../../helpers/MarkdownPreview";
import { chooseSide, mergeRecord, type FieldConflict, type MergeSide } from "../../helpers/record-merge";
import { changedFields, isStaleSave, RELOAD_TEXT, STALE_RECORD_TEXT } from "../../helpers/stale-record";
import { MergeConflicts } from "../../components/MergeConflicts";
import { useI18n } from "../../i18n/I18nProvider";
import { errorText } from "../../components/error-text";
import { api, hasRoute } from "../../shell/api";
import type { VolumeInfo } from "../commander/pane-rules";
import { usePicker } from "../picker/usePicker";
import type { NoteRow } from "./handover-rules";
import type { ContactRow } from "./project-data";
import { SendToAgent, SubNotes } from "./TaskLinks";
import {
  openAttachment,
  quickChoices,
  usableBoards,
  type QuickDrive,
  type Attachment,
  type ChecklistItem,
  type Project,
  type ProjectTask,
} from "./project-rules";
import { AddRow, BrowseField, DeleteIconButton, FolderChoices, PriorityField } from "./ProjectInputs";
import { ProjectDialog } from "./ProjectDialog";
import { confirmDropChanges } from "../../components/unsaved-close";
import { TextArea, TextInput } from "../../components/TextInput";
import { LabelledSelect } from "../../components/LabelledSelect";
import { LabelledTextInput } from "../../components/LabelledText";
import { namedOptions } from "../../components/select-options";
import { useLiveLoad } from "../../components/useLiveLoad";
import { orToastFailure } from "../../components/toast-failure";
import { useBusyAction } from "../../components/useBusyAction";
import { IconButton } from "../../components/IconButton";

// The fields the dialogue edits, as it sends them.
const kTaskFields = [
  "board_id",
  "title",
  "description",
  "status",
  "priority",
  "assignee",
  "due_date",
  "folder_uri",
  "checklist",
  "attachments",
] as const;

type TaskForm = ReturnType<typeof taskForm>;
type TaskField = (typeof kTaskFields)[number];

function taskForm(task: ProjectTask) {
  return {
    board_id: task.board_id,
    title: task.title,
    description: task.description,
    status: task.status,
    priority: task.priority,
    assignee: task.assignee,
    due_date: task.due_date,
    folder_uri: task.folder_uri,
    checklist: task.checklist,
    attachments: task.attachments,
  };
}

export interface TaskDialogProps {
  project: Project;
  task: ProjectTask | null;
  boardId: string;
  presetStatus?: string;
  onClose: () => void;
  onSaved: (task: ProjectTask, created: boolean) => void;
  onDeleted: (taskId: string) => void;
  onOpenTask: (task: ProjectTask) => void;
  showToast: (text: string) => void;
  /** The volumes the frame polls; the first three are quick choices. */
  volumes?: readonly VolumeInfo[];
  /** The file commander's active pane when it is a "local://" location. */
  activeLocalUri?: string;
  notes?: NoteRow[];
  contacts?: ContactRow[];
  onNoteCreated?: (note: NoteRow) => void;
  /** The task was sent to an agent: the dialogue closes and the view moves to the agents tab. */
  onDispatched?: () => void;
  onOpenUri?: (uri: string) => void;
  onOpenFile?: (uri: string, name?: string) => void;
}

export function TaskDialog(props: TaskDialogProps) {
  const { tr, trf } = useI18n();
  // Runs an action whose failure the dialogue toasts as its message, else as the failure itself.
  const toastFailures = (action: () => Promise<unknown>) => orToastFailure(props.showToast, action, errorText);
  const { project, task } = props;
  const boards = usableBoards(project, tr);
  const initialBoard =
    boards.find((b) => b.id === (task?.board_id || props.boardId)) ??
    boards.find((b) => b.id === props.boardId) ??
    boards[0];
  const [boardId, setBoardId] = useState(initialBoard.id);
  const board = boards.find((b) => b.id === boardId) ?? boards[0];
  // The board the view shows: new sub-tasks start in its first column.
  const shownBoard = boards.find((b) => b.id === props.boardId) ?? boards[0];
  const [title, setTitle] = useState(task?.title ?? "");
  const [status, setStatus] = useState(task?.status ?? props.presetStatus ?? board.columns[0]?.id ?? "todo");
  const [priority, setPriority] = useState(task?.priority ?? "medium");
  const [assignee, setAssignee] = useState(task?.assignee ?? "");
  const [dueDate, setDueDate] = useState(task?.due_date ?? "");
  const [description, setDescription] = useState(task?.description ?? "");
  const [folderUri, setFolderUri] = useState(task?.folder_uri ?? "");
  const [checklist, setChecklist] = useState<ChecklistItem[]>(task?.checklist ?? []);
  const [attachments, setAttachments] = useState<Attachment[]>(task?.attachments ?? []);
  const [newItem, setNewItem] = useState("");
  const [attachName, setAttachName] = useState("");
  const [attachUri, setAttachUri] = useState("");
  const [subTitle, setSubTitle] = useState("");
  // The task as the service last gave it: a save sends what differs from it, with its revision.
  const [base, setBase] = useState<ProjectTask | null>(task);
  // The task changed in another window since this dialogue loaded it, and it could not be read
  // again to merge the two: its save was refused.
  const [stale, setStale] = useState(false);
  // The fields this dialogue and another window both changed: Save waits for the user's choice.
  const [conflicts, setConflicts] = useState<Array<FieldConflict<TaskForm>>>([]);
  const [preview, setPreview] = useState(false);
  const [drives, setDrives] = useState<QuickDrive[]>([]);
  const { picker, pickFolder, pickMany } = usePicker();
  // Without the drive list there are no drive choices.
  useLiveLoad(
    null,
    () => (hasRoute("drives_list") ? api.drivesList() : null),
    (list: unknown) => Array.isArray(list) && setDrives(list as QuickDrive[]),
  );
  const choices = quickChoices(project.folders, props.activeLocalUri, props.volumes ?? [], drives, tr);
  const pickStart = (typed: string) => typed.trim() || props.activeLocalUri || "local:///";
  const browseFolder = async () => {
    const chosen = await pickFolder(pickStart(folderUri), tr("Kapcsolt mappa", "Linked folder"));
    if (chosen) setFolderUri(chosen);
  };
  const browseAttachments = async () => {
    const chosen = await pickMany(pickStart(attachUri), tr("Csatolmányok", "Attachments"));
    if (chosen.length) setAttachments((list) => [...list, ...chosen.map((uri) => attachmentOf("", uri))]);
  };

  // What the fields hold that the task (or, for a new one, an empty form) does not: closing by
  // Escape or the close button, or opening a sub-task or the parent in its place, asks first.
  const form = {
    board_id: board.id,
    title: title.trim(),
    description,
    status,
    priority,
    assignee: assignee.trim(),
    due_date: dueDate,
    folder_uri: folderUri.trim(),
    checklist,
    attachments,
  };
  // The fields as the dialogue showed them on opening (or after a reload): what differs is edited.
  const [pristine, setPristine] = useState(form);
  // A stored task's fields as the dialogue shows them.
  const shownForm = (stored: ProjectTask): TaskForm => ({
    ...taskForm(stored),
    board_id: (boards.find((b) => b.id === (stored.board_id || initialBoard.id)) ?? boards[0]).id,
    title: stored.title.trim(),
    assignee: stored.assignee.trim(),
    folder_uri: stored.folder_uri.trim(),
  });
  const setters: { [K in TaskField]: (value: TaskForm[K]) => void } = {
    board_id: setBoardId,
    title: setTitle,
    description: setDescription,
    status: setStatus,
    priority: setPriority,
    assignee: setAssignee,
    due_date: setDueDate,
    folder_uri: setFolderUri,
    checklist: setChecklist,
    attachments: setAttachments,
  };
  const showForm = (shown: TaskForm) => {
    for (const key of kTaskFields) (setters[key] as (value: unknown) => void)(shown[key]);
  };
  const typedAside = [newItem, attachUri, subTitle].some((text) => text.trim() !== "");
  const edited = Object.keys(changedFields(pristine, form, kTaskFields)).length > 0;
  const unsaved = edited || typedAside ? (base ?? task)?.title || title.trim() || tr("Új feladat", "New task") : null;
  const openOther = (other: ProjectTask) => {
    if (confirmDropChanges(trf, unsaved)) props.onOpenTask(other);
  };

  const subTasks = task ? project.tasks.filter((t) => t.parent_task_id === task.id) : [];
  const parent = task?.parent_task_id ? project.tasks.find((t) => t.id === task.parent_task_id) : undefined;
  const statusChoices = board.columns.some((c) => c.id === status)
    ? board.columns.map((c) => ({ id: c.id, name: c.name }))
    : [...board.columns.map((c) => ({ id: c.id, name: c.name })), { id: status, name: status }];
  const assignees = [
    ...new Set(
      [...project.members, ...(props.contacts ?? []).map((c) => c.name), assignee].filter((a) => a.trim() !== ""),
    ),
  ];

  const chooseBoard = (id: string) => {
    setBoardId(id);
    const next = boards.find((b) => b.id === id);
    if (next && !next.columns.some((c) => c.id === status)) setStatus(next.columns[0]?.id ?? "todo");
  };
  const addItem = () => {
    const text = newItem.trim();
    if (!text) return;
    setChecklist((items) => [...items, { id: `chk_${Date.now()}`, text, done: false }]);
    setNewItem("");
  };
  const attachmentOf = (typedName: string, uri: string): Attachment => ({
    name: typedName.trim() || uri.split("/").filter(Boolean).pop() || tr("fájl", "file"),
    uri,
    kind: "varmello",
  });
  // Opening a folder or an attachment leaves the dialogue.
  const openAndClose = (open: () => void) => {
    open();
    props.onClose();
  };
  const addAttachment = () => {
    const uri = attachUri.trim();
    if (!uri) return;
    setAttachments((list) => [...list, attachmentOf(attachName, uri)]);
    setAttachName("");
    setAttachUri("");
  };

  // One save at a time: a second Enter or click while one runs sends nothing (no twin task).
  const [saving, setSaving] = useState(false);
  const savingNow = useRef(false);
  const save = async () => {
    if (!title.trim() || savingNow.current) return;
    savingNow.current = true;
    setSaving(true);
    try {
      await send();
    } finally {
      savingNow.current = false;
      setSaving(false);
    }
  };
  // Sends the fields that differ from the task as loaded, with its revision. A save refused
  // because another window changed the task reads it again and puts what was typed here back on
  // it: without a field both changed it is sent again at once, else the dialogue shows both
  // values of each such field and waits for the user's choice and Save.
  const send = async (loaded = base ?? task, body = form, shown = pristine, attempt = 0): Promise<void> => {
    try {
      if (task && loaded) {
        const change = {
          ...changedFields(taskForm(loaded), body, kTaskFields),
          expected_updated_at_ms: loaded.updated_at_ms,
        };
        let saved: ProjectTask;
        try {
          saved = await api.projectsUpdateTask(project.id, task.id, { body: change });
        } catch (failure) {
          if (!isStaleSave(failure) || attempt >= 3) throw failure;
          const fresh = await readStored().catch(() => null);
          if (!fresh) throw failure;
          const theirs = shownForm(fresh);
          const { merged, conflicts: both } = mergeRecord(shown, body, theirs, kTaskFields);
          setBase(fresh);
          setPristine(theirs);
          showForm(merged);
          props.onSaved(fresh, false);
          setConflicts(both);
          if (both.length) return;
          props.showToast(
            tr(
              "A másik ablak változtatásai átvéve, a tieid megmaradtak.",
              "The other window's changes were taken in; yours were kept.",
            ),
          );
          return await send(fresh, merged, theirs, attempt + 1);
        }
        props.onSaved(saved, false);
        props.showToast(tr("Feladat frissítve.", "Task updated."));
      } else {
        const saved = await api.projectsCreateTask(project.id, { body: { ...body, source_ref: "haldervinor-modal" } });
        props.onSaved(saved, true);
        props.showToast(tr("Részletes feladat létrehozva.", "Task created."));
      }
      props.onClose();
    } catch (failure) {
      // The dialogue stays open with its input, and says why.
      if (isStaleSave(failure)) {
        setStale(true);
        return;
      }
      props.showToast(errorText(failure));
    }
  };
  // The task as the service holds it now; null when it is not there any more.
  const readStored = async (): Promise<ProjectTask | null> => {
    if (!task) return null;
    const projects = await api.projectsList();
    return projects.find((p) => p.id === project.id)?.tasks.find((t) => t.id === task.id) ?? null;
  };
  // After a refused save: the dialogue shows the task as stored, another window's change
  // included, and the board takes it too.
  const reload = async () => {
    if (!task) return;
    await toastFailures(async () => {
      const fresh = await readStored();
      if (!fresh) return;
      setBase(fresh);
      showForm(shownForm(fresh));
      setPristine(shownForm(fresh));
      setConflicts([]);
      setStale(false);
      props.onSaved(fresh, false);
    });
  };
  // The user's choice for one field both windows changed: "theirs" puts the stored value in.
  const choose = (conflict: FieldConflict<TaskForm>, side: MergeSide) => {
    if (side === "theirs") showForm(chooseSide(form, conflict, side));
    setConflicts((list) => list.filter((held) => held.field !== conflict.field));
  };
  const fieldLabels: Record<TaskField, string> = {
    board_id: tr("Tábla", "Board"),
    title: tr("Cím", "Title"),
    description: tr("Leírás", "Description"),
    status: tr("Állapot", "Status"),
    priority: tr("Prioritás", "Priority"),
    assignee: tr("Felelős", "Assignee"),
    due_date: tr("Határidő", "Due date"),
    folder_uri: tr("Kapcsolt mappa", "Linked folder"),
    checklist: tr("Ellenőrzőlista", "Checklist"),
    attachments: tr("Csatolmányok", "Attachments"),
  };
  // A board and a column are shown by their names.
  const conflictValue = (field: TaskField, value: unknown): string | undefined => {
    if (field === "board_id") return boards.find((b) => b.id === value)?.name;
    if (field === "status") return boards.flatMap((b) => b.columns).find((c) => c.id === value)?.name;
    return undefined;
  };

  // One sub-task per press: a second press or Enter while the first is stored adds no twin.
  const addingSubTask = useBusyAction();
  const addSubTask = async () => {
    if (!task || !subTitle.trim()) return;
    // A refusal keeps the typed title for another try.
    await addingSubTask.run(() =>
      toastFailures(async () => {
        const created = await api.projectsCreateTask(project.id, {
          body: {
            title: subTitle.trim(),
            board_id: task.board_id || shownBoard.id || "default",
            parent_task_id: task.id,
            status: shownBoard.columns[0]?.id ?? "todo",
            priority: task.priority || "medium",
            source_ref: `subtask:${task.id}`,
          },
        });
        props.onSaved(created, true);
        setSubTitle("");
        props.showToast(trf("Alfeladat létrehozva: {0}", "Sub-task created: {0}", [created.title]));
      }),
    );
  };
  const toggleSubTask = async (sub: ProjectTask) => {
    await toastFailures(async () => {
      const saved = await api.projectsUpdateTask(project.id, sub.id, {
        body: { status: sub.status === "done" ? "todo" : "done" },
      });
      props.onSaved(saved, false);
    });
  };
  const remove = async () => {
    if (!task || !window.confirm(tr("Biztosan törlöd ezt a feladatot?", "Delete this task?"))) return;
    await toastFailures(async () => {
      await api.projectsDeleteTask(project.id, task.id);
      props.onDeleted(task.id);
      props.showToast(tr("Feladat törölve.", "Task deleted."));
      props.onClose();
    });
  };

  return (
    <>
      <ProjectDialog
        title={
          <>
            {task ? tr("Feladat részletei", "Task details") : tr("Új feladat", "New task")}
            {parent && (
              <>
                {" "}
                <button type="button" className="pj-link" onClick={() => openOther(parent)}>
                  ↑ {parent.title}
                </button>
              </>
            )}
          </>
        }
        testId="pj-task-dialog"
        onClose={props.onClose}
        unsaved={unsaved}
        onSubmit={() => void save()}
        saveTestId="pj-task-save"
        saveDisabled={!title.trim() || saving || conflicts.length > 0}
        wide
        deleteButton={
          task && (
            <button type="button" className="danger" data-testid="pj-task-delete" onClick={() => void remove()}>
              <Trash2 size={13} /> {tr("Törlés", "Delete")}
            </button>
          )
        }
      >
        {conflicts.length > 0 && (
          <div className="pj-wide">
            <MergeConflicts
              conflicts={conflicts}
              label={(field) => fieldLabels[field]}
              show={conflictValue}
              onChoose={choose}
            />
          </div>
        )}
        {stale && (
          <div className="pj-wide pj-stale" data-testid="pj-task-stale" role="alert">
            {tr(STALE_RECORD_TEXT.hu, STALE_RECORD_TEXT.en)}{" "}
            <button type="button" className="pj-btn small" data-testid="pj-task-reload" onClick={() => void reload()}>
              {tr(RELOAD_TEXT.hu, RELOAD_TEXT.en)}
            </button>
          </div>
        )}
        <LabelledTextInput
          label={tr("Cím", "Title")}
          labelClassName="pj-wide"
          testId="pj-task-title"
          value={title}
          onValue={setTitle}
          autoFocus
        />
        <div className="pj-grid">
          <LabelledSelect
            label={tr("Tábla", "Board")}
            testId="pj-task-board"
            value={board.id}
            onChange={chooseBoard}
            options={namedOptions(boards)}
          />
          <LabelledSelect
            label={tr("Állapot", "Status")}
            testId="pj-task-status"
            value={status}
            onChange={setStatus}
            options={namedOptions(statusChoices)}
          />
          <PriorityField testId="pj-task-priority" value={priority} onChange={setPriority} />
          <label>
            {tr("Felelős", "Assignee")}
            <TextInput testId="pj-task-assignee" list="pj-assignees" value={assignee} onValue={setAssignee} />
            <datalist id="pj-assignees">
              {assignees.map((a) => (
                <option key={a} value={a} />
              ))}
            </datalist>
          </label>
          <LabelledTextInput
            label={tr("Határidő", "Due date")}
            testId="pj-task-due"
            type="date"
            value={dueDate}
            onValue={setDueDate}
          />
          <label>
            {tr("Kapcsolt mappa", "Linked folder")}
            <span className="pj-row">
              <BrowseField
                testId="pj-task-folder"
                browseTestId="pj-task-folder-browse"
                value={folderUri}
                placeholder="local:///"
                onValue={setFolderUri}
                onBrowse={() => void browseFolder()}
              />
              {props.onOpenUri && (
                <IconButton
                  testId="pj-task-folder-open"
                  label={tr("Mappa megnyitása", "Open folder")}
                  disabled={!folderUri.trim()}
                  onClick={() => openAndClose(() => props.onOpenUri?.(folderUri.trim()))}
                >
                  <FolderOpen size={14} />
                </IconButton>
              )}
            </span>
          </label>
        </div>
        {choices.length > 0 && (
          <div className="pj-wide pj-chips" data-testid="pj-folder-choices">
            <FolderChoices choices={choices} testId="pj-folder-choice" onChoose={setFolderUri} />
          </div>
        )}
        <div className="pj-wide">
          <div className="pj-row">
            <span className="pj-grow">{tr("Leírás", "Description")}</span>
            <button
              type="button"
              data-testid="pj-task-description-mode"
              aria-pressed={preview}
              onClick={() => setPreview((on) => !on)}
            >
              {preview ? tr("Szerkesztés", "Edit") : tr("Előnézet", "Preview")}
            </button>
          </div>
          {preview ? (
            <div className="pj-description-preview" data-testid="pj-task-description-preview">
              <MarkdownPreview content={description} />
            </div>
          ) : (
            <TextArea
              testId="pj-task-description"
              aria-label={tr("Leírás", "Description")}
              rows={4}
              value={description}
              onValue={setDescription}
            />
          )}
        </div>
        <fieldset className="pj-wide">
          <legend>
            {tr("Ellenőrzőlista", "Checklist")} ({checklist.filter((i) => i.done).length}/{checklist.length})
          </legend>
          {checklist.map((item) => (
            <div key={item.id} className="pj-row">
              <input
                type="checkbox"
                checked={item.done}
                onChange={() =>
                  setChecklist((items) => items.map((i) => (i.id === item.id ? { ...i, done: !i.done } : i)))
                }
              />
              <span className="pj-grow">{item.text}</span>
              <DeleteIconButton onClick={() => setChecklist((items) => items.filter((i) => i.id !== item.id))} />
            </div>
          ))}
          <AddRow
            testId="pj-check-new"
            value={newItem}
            placeholder={tr("Új tétel…", "New item…")}
            onValue={setNewItem}
            onAdd={addItem}
          />
        </fieldset>
        <fieldset className="pj-wide">
          <legend>{tr("Csatolmányok", "Attachments")}</legend>
          {attachments.map((a, index) => (
            <div key={`${a.uri}-${index}`} className="pj-row">
              <span className="pj-grow">
                {a.name} <span className="fc-muted">{a.uri}</span>
              </span>
              {(props.onOpenFile || props.onOpenUri) && (
                <IconButton
                  testId="pj-attach-open"
                  label={tr("Megnyitás", "Open")}
                  title={a.uri}
                  onClick={() => openAndClose(() => openAttachment(a, props.onOpenFile, props.onOpenUri))}
                >
                  <FileText size={13} />
                </IconButton>
              )}
              <DeleteIconButton onClick={() => setAttachments((list) => list.filter((_, i) => i !== index))} />
            </div>
          ))}
          <div className="pj-row">
            <TextInput value={attachName} placeholder={tr("Név", "Name")} onValue={setAttachName} />
            <BrowseField
              testId="pj-attach-uri"
              browseTestId="pj-attach-browse"
              value={attachUri}
              placeholder="local:///…"
              onValue={setAttachUri}
              onBrowse={() => void browseAttachments()}
            />
            <button type="button" data-testid="pj-attach-add" onClick={addAttachment}>
              {tr("Csatolás", "Attach")}
            </button>
          </div>
          {choices.length > 0 && (
            <div className="pj-chips">
              <FolderChoices choices={choices} testId="pj-attach-choice" onChoose={setAttachUri} />
            </div>
          )}
        </fieldset>
        {task && (
          <fieldset className="pj-wide" data-testid="pj-subtasks">
            <legend>
              {tr("Alfeladatok", "Sub-tasks")} ({subTasks.filter((s) => s.status === "done").length}/{subTasks.length})
            </legend>
            {subTasks.map((sub) => (
              <div key={sub.id} className="pj-row">
                <input type="checkbox" checked={sub.status === "done"} onChange={() => void toggleSubTask(sub)} />
                <button type="button" className="pj-link pj-grow" onClick={() => openOther(sub)}>
                  {sub.title}
                </button>
              </div>
            ))}
            <AddRow
              testId="pj-subtask-new"
              value={subTitle}
              placeholder={tr("Új alfeladat…", "New sub-task…")}
              onValue={setSubTitle}
              onAdd={() => void addSubTask()}
              busy={addingSubTask.busy}
            />
          </fieldset>
        )}
        {task && (
          <SubNotes
            project={project}
            task={task}
            notes={props.notes ?? []}
            showToast={props.showToast}
            onCreated={props.onNoteCreated}
          />
        )}
        {task && (
          <SendToAgent
            project={project}
            task={task}
            onDispatched={() => {
              props.showToast(tr("Feladat kiosztva Agentnek és rögzítve a Murrowen-ban!", "Dispatched!"));
              props.onDispatched?.();
            }}
          />
        )}
      </ProjectDialog>
      {picker}
    </>
  );
}
