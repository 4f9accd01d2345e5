// The promote dialogue: a note becomes a task of a chosen project, on a chosen board and column,
// with a priority, its checklist optionally as linked sub-tasks. And the sync bar of the board.
import { Cloud, CloudOff, LogIn, RefreshCw, Settings } from "lucide-react";
import { useState, type ReactNode } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { Checkbox } from "../../components/Checkbox";
import { FormDialog } from "../../components/FormDialog";
import { LabelledSelect } from "../../components/LabelledSelect";
import { namedOptions } from "../../components/select-options";
import { defaultColumns, promoteStart, TASK_PRIORITIES, type Note, type ProjectRow } from "./notes-rules";

export interface PromoteRequest {
  project_id: string;
  board_id: string;
  status: string;
  priority: string;
  promote_checklist_as_subtasks: boolean;
}

// The priorities a promoted task can take, lowest first.
const kPromotePriorities = ["low", "medium", "high", "urgent"];

export function PromoteDialog({
  note,
  projects,
  chosenProject,
  onClose,
  onSubmit,
}: {
  note: Note;
  projects: ProjectRow[];
  chosenProject: string;
  onClose: () => void;
  onSubmit: (request: PromoteRequest) => Promise<void>;
}) {
  const { tr, trf } = useI18n();
  const first = projects.find((p) => p.id === chosenProject) ?? projects[0];
  const [choice, setChoice] = useState(() => promoteStart(first));
  const [priority, setPriority] = useState("medium");
  const [subtasks, setSubtasks] = useState(note.checklist.length > 0);
  const [busy, setBusy] = useState(false);
  const project = projects.find((p) => p.id === choice.projectId);
  const board = project?.boards.find((b) => b.id === choice.boardId);
  const columns = board?.columns?.length ? board.columns : defaultColumns(tr);
  const boards = project?.boards.length ? project.boards : [{ id: "default", name: "default" }];
  const submit = () => {
    if (!project) return;
    setBusy(true);
    void onSubmit({
      project_id: project.id,
      board_id: choice.boardId,
      status: choice.status,
      priority,
      promote_checklist_as_subtasks: subtasks,
    }).finally(() => setBusy(false));
  };

  return (
    <FormDialog
      title={`${tr("Projektbe", "To Project")}: ${note.title || tr("Jegyzet", "Note")}`}
      testId="nt-promote-dialog"
      busy={busy}
      onClose={onClose}
      onSubmit={submit}
      submitLabel={tr("Feladattá", "Make a task")}
      submitTestId="nt-promote-go"
      submitDisabled={!project}
    >
      {projects.length === 0 ? (
        <p className="nt-muted" data-testid="nt-promote-none">
          {tr("Még nincs projekt a Haldervinor-ban.", "No projects yet.")}
        </p>
      ) : (
        <>
          <div className="nt-project-cards">
            {projects.map((p) => (
              <button
                key={p.id}
                className={`nt-project-card${p.id === choice.projectId ? " on" : ""}`}
                data-testid="nt-promote-project"
                data-id={p.id}
                style={{ borderColor: p.color }}
                onClick={() => setChoice(promoteStart(p))}
              >
                {p.name}
              </button>
            ))}
          </div>
          <div className="pj-row">
            <LabelledSelect
              label={tr("Tábla", "Board")}
              className="pj-input"
              testId="nt-promote-board"
              value={choice.boardId}
              options={namedOptions(boards)}
              onChange={(boardId) => {
                const next = project?.boards.find((b) => b.id === boardId);
                setChoice({ ...choice, boardId, status: next?.columns?.[0]?.id ?? "todo" });
              }}
            />
            <LabelledSelect
              label={tr("Oszlop", "Column")}
              className="pj-input"
              testId="nt-promote-column"
              value={choice.status}
              options={namedOptions(columns)}
              onChange={(status) => setChoice({ ...choice, status })}
            />
            <LabelledSelect
              label={tr("Prioritás", "Priority")}
              className="pj-input"
              testId="nt-promote-priority"
              value={priority}
              options={kPromotePriorities.map((id) => {
                const row = TASK_PRIORITIES.find((p) => p.id === id)!;
                return { value: id, label: tr(row.hu, row.en) };
              })}
              onChange={setPriority}
            />
          </div>
          <Checkbox
            className="nt-check"
            testId="nt-promote-subtasks"
            checked={subtasks}
            onChange={setSubtasks}
            label={trf(
              "A jegyzet {0} teendőjéből önálló Haldervinor alfeladatok létrehozása (saját adatlappal)",
              "Convert {0} checklist items into linked Haldervinor sub-tasks",
              [note.checklist.length],
            )}
          />
        </>
      )}
    </FormDialog>
  );
}

export function SyncBar({
  authenticated,
  syncOn,
  time,
  busy,
  onSyncNow,
  onEnable,
  onSettings,
  onSignIn,
}: {
  authenticated: boolean;
  syncOn: boolean;
  time: string;
  busy: boolean;
  onSyncNow: () => void;
  onEnable: () => void;
  onSettings: () => void;
  onSignIn: () => void;
}) {
  const { tr } = useI18n();
  if (!authenticated) {
    return (
      <SyncBarLine
        state="signed-out"
        text={tr(
          "Lépj be Quendrial ID-val a jegyzeteid gépek és telefon közötti szinkronizálásához.",
          "Sign in with Quendrial ID to sync notes across desktop and mobile.",
        )}
      >
        <button className="pj-btn small" data-testid="nt-sync-signin" onClick={onSignIn}>
          <LogIn size={12} /> {tr("Bejelentkezés", "Sign in")}
        </button>
      </SyncBarLine>
    );
  }
  const settings = (
    <button className="pj-btn small" data-testid="nt-sync-settings" onClick={onSettings}>
      <Settings size={12} /> {tr("Szinkron beállítások", "Sync settings")}
    </button>
  );
  if (!syncOn) {
    return (
      <SyncBarLine
        state="off"
        text={tr(
          "A Wendolary felhő szinkron jelenleg ki van kapcsolva — ezért nem látszanak még a gépeden lévő jegyzetek.",
          "Wendolary cloud sync is off — enable it to sync notes with your other devices.",
        )}
      >
        <button className="pj-btn small primary" data-testid="nt-sync-enable" disabled={busy} onClick={onEnable}>
          {tr("Szinkron bekapcsolása és letöltés", "Enable & Sync")}
        </button>
        {settings}
      </SyncBarLine>
    );
  }
  return (
    <SyncBarLine state="on" text={`${tr("Wendolary felhő szinkron aktív", "Wendolary Cloud Sync active")} · ${time}`}>
      <button className="pj-btn small" data-testid="nt-sync-now" disabled={busy} onClick={onSyncNow}>
        <RefreshCw size={12} /> {tr("Szinkronizálás most", "Sync now")}
      </button>
      {settings}
    </SyncBarLine>
  );
}

/** The sync bar in one of its states: the cloud sign (crossed out unless sync is on), the text
 *  and the state's buttons. */
function SyncBarLine({
  state,
  text,
  children,
}: {
  state: "signed-out" | "off" | "on";
  text: string;
  children: ReactNode;
}) {
  return (
    <div className="nt-syncbar" data-testid="nt-syncbar" data-state={state}>
      {state === "on" ? <Cloud size={14} /> : <CloudOff size={14} />}
      <span className="pj-grow">{text}</span>
      {children}
    </div>
  );
}
