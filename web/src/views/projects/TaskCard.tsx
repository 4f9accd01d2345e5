// A task's kanban card: title, description, priority, assignee, due date, checklist and sub-task
// counts, the folder and attachment buttons, the e-signature pill of a "tessorin:" task, a delete
// icon and a column select that moves the card. Dragged with the task id as its text.
import { FileText, FolderOpen, PenTool } from "lucide-react";
import { useI18n } from "../../i18n/I18nProvider";
import { envelopeIdOf, envelopePill, type EnvelopeSummary } from "./handover-rules";
import { columnOf, openAttachment, priorityLabel, type KanbanBoard, type ProjectTask } from "./project-rules";
import { IconButton } from "../../components/IconButton";
import { DeleteIconButton } from "./ProjectInputs";
import { Select } from "../../components/Select";
import { namedOptions } from "../../components/select-options";

export interface TaskCardProps {
  task: ProjectTask;
  board: KanbanBoard;
  subTasks: ProjectTask[];
  envelopes: Record<string, EnvelopeSummary>;
  onOpen: (task: ProjectTask) => void;
  onMove: (task: ProjectTask, status: string) => void;
  onRemove: (task: ProjectTask) => void;
  onOpenUri?: (uri: string) => void;
  onOpenFile?: (uri: string, name?: string) => void;
  onOpenEnvelope?: (id: string) => void;
}

export function TaskCard(props: TaskCardProps) {
  const { tr } = useI18n();
  const { task, board, subTasks } = props;
  const envelopeId = envelopeIdOf(task.source_ref);
  return (
    <article
      className="pj-card"
      draggable
      data-testid="pj-card"
      data-task={task.id}
      data-title={task.title}
      onDragStart={(event) => event.dataTransfer.setData("text/plain", task.id)}
      onClick={() => props.onOpen(task)}
    >
      {/* The title is the card's button for the keyboard: its press reaches the card's own
          click, which opens the task dialogue (and the focus comes back to it when it closes). */}
      <button type="button" className="pj-card-title pj-card-open" data-testid="pj-card-open">
        {task.title}
      </button>
      {task.description && <div className="pj-card-desc">{task.description.slice(0, 140)}</div>}
      <div className="pj-card-meta">
        <span className={`pj-priority pj-priority-${task.priority}`}>{priorityLabel(task.priority, tr)}</span>
        {task.assignee && <span>{task.assignee}</span>}
        {task.due_date && <span>{task.due_date}</span>}
        {task.checklist.length > 0 && (
          <span>
            ☑ {task.checklist.filter((i) => i.done).length}/{task.checklist.length}
          </span>
        )}
        {subTasks.length > 0 && (
          <span data-testid="pj-card-subtasks">
            ↳ {subTasks.filter((s) => s.status === "done").length}/{subTasks.length}
          </span>
        )}
        {task.parent_task_id && <span>↑</span>}
      </div>
      <div className="pj-card-actions" onClick={(event) => event.stopPropagation()}>
        {envelopeId && (
          <button
            type="button"
            className="pj-chip"
            data-testid="pj-card-envelope"
            onClick={() => props.onOpenEnvelope?.(envelopeId)}
          >
            <PenTool size={11} /> {envelopePill(props.envelopes[envelopeId], tr)}
          </button>
        )}
        {task.folder_uri && (
          <IconButton
            testId="pj-card-folder"
            title={task.folder_uri}
            label={tr("Mappa megnyitása", "Open folder")}
            onClick={() => props.onOpenUri?.(task.folder_uri)}
          >
            <FolderOpen size={13} />
          </IconButton>
        )}
        {task.attachments.map((a, index) => (
          <IconButton
            key={`${a.uri}-${index}`}
            testId="pj-card-attachment"
            title={a.name}
            label={a.name}
            onClick={() => openAttachment(a, props.onOpenFile, props.onOpenUri)}
          >
            <FileText size={13} />
          </IconButton>
        ))}
        <Select
          aria-label={tr("Áthelyezés", "Move")}
          value={columnOf(board, task)}
          onChange={(column) => props.onMove(task, column)}
          options={namedOptions(board.columns)}
        />
        <DeleteIconButton label={tr("Törlés", "Delete")} onClick={() => props.onRemove(task)} />
      </div>
    </article>
  );
}
