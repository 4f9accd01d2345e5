// A note's card on the board: accent colour, the banner of a linked task (project, status
// selector, priority), title and pin, the body as Markdown, the checklist with ticks, badges,
// labels and the card's actions (inline checklist item, project or promotion, colour tray,
// Markdown download, own window, archive, delete).
import {
  Archive,
  ArchiveRestore,
  Download,
  ExternalLink,
  FolderKanban,
  ListPlus,
  Paperclip,
  Palette,
  Send,
  Trash2,
} from "lucide-react";
import { useRef, useState, type ReactNode } from "react";
import { MarkdownPreview } from "../../helpers/MarkdownPreview";
import { PinButton, SmallButton } from "./NoteControls";
import { EnterInput } from "../../components/EnterInput";
import { useI18n } from "../../i18n/I18nProvider";
import { ColorPicker, TaskStatusControls } from "./NoteInputs";
import { checklistProgress, noteColorHex, toggledItem, type Note, type ProjectRow } from "./notes-rules";
import { useDismiss } from "../../helpers/useDismiss";
import { ChoiceButtons } from "../../components/ChoiceButtons";

export interface NoteCardProps {
  note: Note;
  subCount: number;
  project: ProjectRow | undefined;
  activeLabel: string;
  onOpen: (note: Note) => void;
  /** Sends one changed field; resolves whether the service stored it (a failure is already told). */
  onPatch: (note: Note, change: Partial<Note>) => Promise<boolean>;
  onTaskStatus: (projectId: string, taskId: string, status: string) => void;
  onPromote: (note: Note) => void;
  onOpenProject?: (projectId: string) => void;
  onExport: (note: Note) => void;
  onPopOut: (note: Note) => void;
  onDelete: (note: Note) => void;
  onFolder: (folder: string) => void;
  onLabel: (label: string) => void;
  onItemAdded: () => void;
}

export function NoteCard(props: NoteCardProps) {
  const { tr } = useI18n();
  const { note, project } = props;
  const hex = noteColorHex(note.color);
  const progress = checklistProgress(note);
  const task = project?.tasks.find((t) => t.id === note.linked_task_id);
  const [tray, setTray] = useState(false);
  const [adding, setAdding] = useState<string | null>(null);
  const trayRef = useRef<HTMLDivElement | null>(null);
  const addButton = useRef<HTMLButtonElement | null>(null);
  useDismiss(tray, trayRef, () => setTray(false));
  const stop = (event: { stopPropagation: () => void }) => event.stopPropagation();
  // The adder closes once the item is stored; a refused item stays typed in it for another try.
  const addItem = async () => {
    const text = (adding ?? "").trim();
    if (!text) return;
    const stored = await props.onPatch(note, {
      checklist: [...note.checklist, { id: `nc_${Date.now()}_${note.checklist.length}`, text, done: false }],
    });
    if (!stored) return;
    setAdding(null);
    props.onItemAdded();
  };
  const shareLabel =
    note.share_scope === "shared"
      ? tr("Megosztott", "Shared")
      : note.share_scope === "workspace"
        ? tr("Munkatér", "Workspace")
        : "";

  return (
    <div
      className="nt-card"
      data-testid="nt-card"
      data-id={note.id}
      data-title={note.title}
      style={hex ? { borderTopColor: hex } : undefined}
      onClick={() => props.onOpen(note)}
    >
      {project && (
        <div className="nt-card-banner" data-testid="nt-card-linked" onClick={stop}>
          <span className="nt-chip">{tr("FELADAT", "TASK")}</span>
          <button className="pj-link" onClick={() => props.onOpenProject?.(project.id)}>
            {project.name}
          </button>
          {task && (
            <TaskStatusControls
              project={project}
              task={task}
              testId="nt-card-task-status"
              onTaskStatus={props.onTaskStatus}
            />
          )}
        </div>
      )}
      <div className="nt-card-head">
        {/* The title is the card's button for the keyboard: its press reaches the card's own
            click, which opens the editor (and the focus comes back to it when the editor closes). */}
        <button type="button" className="nt-card-open pj-grow" data-testid="nt-card-open">
          <strong>{note.title || tr("Jegyzet", "Note")}</strong>
        </button>
        <PinButton
          pinned={note.pinned}
          testId="nt-pin"
          onClick={(event) => {
            stop(event);
            void props.onPatch(note, { pinned: !note.pinned });
          }}
        />
      </div>
      {note.body && (
        <div className="nt-card-body" data-testid="nt-card-body">
          <MarkdownPreview content={note.body.slice(0, 600)} />
        </div>
      )}
      {progress.total > 0 && (
        <div className="nt-card-checklist" data-testid="nt-card-progress" onClick={stop}>
          <span className="nt-muted">
            {progress.done}/{progress.total} {tr("kész", "done")}
          </span>
          {note.checklist.slice(0, 6).map((item, index) => (
            <label key={item.id} className="nt-check" data-testid="nt-card-check" data-text={item.text}>
              <input
                type="checkbox"
                checked={item.done}
                onChange={() => void props.onPatch(note, { checklist: toggledItem(note.checklist, index) })}
              />
              <span className={item.done ? "done" : ""}>{item.text}</span>
            </label>
          ))}
        </div>
      )}
      <div className="nt-chips" onClick={stop}>
        {note.folder && (
          <button className="nt-chip folder" data-testid="nt-card-folder" onClick={() => props.onFolder(note.folder)}>
            {note.folder}
          </button>
        )}
        {props.subCount > 0 && (
          <span className="nt-chip" data-testid="nt-card-subnotes">
            ↳ {props.subCount}
          </span>
        )}
        {note.attachments.length > 0 && (
          <span className="nt-chip" title={note.attachments.map((a) => a.name || a.uri).join(", ")}>
            <Paperclip size={10} /> {note.attachments.length}
          </span>
        )}
        {shareLabel && <span className="nt-chip">{shareLabel}</span>}
        <ChoiceButtons
          className="nt-chip"
          value={props.activeLabel}
          onChange={props.onLabel}
          choices={note.labels.map((name) => ({ id: name, label: `#${name}`, testId: "nt-card-label" }))}
        />
      </div>
      {adding !== null && (
        <div className="pj-row" onClick={stop}>
          <EnterInput
            className="pj-input pj-grow"
            testId="nt-card-item-new"
            autoFocus
            value={adding}
            placeholder={tr("Új tétel", "New item")}
            onValue={setAdding}
            onEnter={() => void addItem()}
            onEscape={() => {
              // The adder goes away with the focus in it: the card's button that opened it takes it.
              setAdding(null);
              addButton.current?.focus();
            }}
          />
        </div>
      )}
      <div className="nt-card-actions" onClick={stop}>
        <SmallButton
          buttonRef={addButton}
          testId="nt-card-add-item"
          title={tr("Teendő hozzáadása", "Add a checklist item")}
          onClick={() => setAdding((value) => (value === null ? "" : null))}
        >
          <ListPlus size={12} />
        </SmallButton>
        {note.linked_project_id ? (
          <SmallButton
            testId="nt-card-project"
            title={tr("Projekt megnyitása", "Open project")}
            onClick={() => props.onOpenProject?.(note.linked_project_id)}
          >
            <FolderKanban size={12} />
          </SmallButton>
        ) : (
          <SmallButton
            testId="nt-card-promote"
            title={tr("Projektbe", "To Project")}
            onClick={() => props.onPromote(note)}
          >
            <Send size={12} />
          </SmallButton>
        )}
        <span className="nt-tray-anchor" ref={trayRef}>
          <SmallButton testId="nt-card-color" title={tr("Szín", "Colour")} onClick={() => setTray((on) => !on)}>
            <Palette size={12} />
          </SmallButton>
          {tray && (
            <div className="nt-tray" data-testid="nt-color-tray">
              <ColorPicker
                value={note.color}
                onChange={(color) => {
                  void props.onPatch(note, { color });
                  setTray(false);
                }}
              />
            </div>
          )}
        </span>
        {(
          [
            [
              "nt-card-export",
              tr("Markdown letöltése", "Download Markdown"),
              () => props.onExport(note),
              <Download size={12} />,
            ],
            [
              "nt-card-popout",
              tr("Megnyitás külön ablakban", "Open in a separate window"),
              () => props.onPopOut(note),
              <ExternalLink size={12} />,
            ],
            [
              "nt-archive",
              note.archived ? tr("Visszaállítás", "Restore") : tr("Archiválás", "Archive"),
              () => void props.onPatch(note, { archived: !note.archived }),
              note.archived ? <ArchiveRestore size={12} /> : <Archive size={12} />,
            ],
            ["nt-delete", tr("Törlés", "Delete"), () => props.onDelete(note), <Trash2 size={12} />, "danger"],
          ] as Array<[string, string, () => void, ReactNode, string?]>
        ).map(([testId, title, onClick, icon, className]) => (
          <SmallButton key={testId} className={className} testId={testId} title={title} onClick={onClick}>
            {icon}
          </SmallButton>
        ))}
      </div>
    </div>
  );
}
