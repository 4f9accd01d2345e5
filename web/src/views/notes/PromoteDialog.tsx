// The promote dialogue: a note becomes a task of a chosen project, on a chosen board and column,
// with a priority, its checklist optionally as linked sub-tasks. And the sync bar of the board.
import { Cloud, CloudOff, LogIn, RefreshCw, Settings, X } from "lucide-react";
import { useRef, useState, type ReactNode } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { useModalDialog } from "../../components/dialog-focus";
import { defaultColumns, promoteStart, TASK_PRIORITIES, type Note, type ProjectRow } from "./notes-rules";

export interface PromoteRequest {
  project_id: string;
  board_id: string;
  status: string;
  priority: string;
  promote_checklist_as_subtasks: boolean;
}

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
  const box = useRef<HTMLDivElement | null>(null);
  useModalDialog(box, onClose);
  const first = projects.find((p) => p.id === chosenProject) ?? projects[0];
  const [choice, setChoice] = useState(() => promoteStart(first));
  const [priority, setPriority] = useState("medium");
  const [subtasks, setSubtasks] = useState(note.checklist.length > 0);
  const [busy, setBusy] = useState(false);
  const project = projects.find((p) => p.id === choice.projectId);
  const board = project?.boards.find((b) => b.id === choice.boardId);
  const columns = board?.columns?.length ? board.columns : defaultColumns(tr);

  return (
    <div ref={box} className="nt-overlay" role="dialog" aria-modal="true" data-testid="nt-promote-dialog">
      <div className="nt-editor nt-promote">
        <div className="pj-row">
          <strong className="pj-grow">
            {tr("Projektbe", "To Project")}: {note.title || tr("Jegyzet", "Note")}
          </strong>
          <button className="pj-btn small" aria-label={tr("Bezárás", "Close")} onClick={onClose}>
            <X size={12} />
          </button>
        </div>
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
              <label>
                {tr("Tábla", "Board")}
                <select
                  className="pj-input"
                  data-testid="nt-promote-board"
                  value={choice.boardId}
                  onChange={(event) => {
                    const next = project?.boards.find((b) => b.id === event.target.value);
                    setChoice({ ...choice, boardId: event.target.value, status: next?.columns?.[0]?.id ?? "todo" });
                  }}
                >
                  {(project?.boards.length ? project.boards : [{ id: "default", name: "default" }]).map((b) => (
                    <option key={b.id} value={b.id}>
                      {b.name}
                    </option>
                  ))}
                </select>
              </label>
              <label>
                {tr("Oszlop", "Column")}
                <select
                  className="pj-input"
                  data-testid="nt-promote-column"
                  value={choice.status}
                  onChange={(event) => setChoice({ ...choice, status: event.target.value })}
                >
                  {columns.map((c) => (
                    <option key={c.id} value={c.id}>
                      {c.name}
                    </option>
                  ))}
                </select>
              </label>
              <label>
                {tr("Prioritás", "Priority")}
                <select
                  className="pj-input"
                  data-testid="nt-promote-priority"
                  value={priority}
                  onChange={(event) => setPriority(event.target.value)}
                >
                  {["low", "medium", "high", "urgent"].map((id) => {
                    const row = TASK_PRIORITIES.find((p) => p.id === id)!;
                    return (
                      <option key={id} value={id}>
                        {tr(row.hu, row.en)}
                      </option>
                    );
                  })}
                </select>
              </label>
            </div>
            <label className="nt-check">
              <input
                type="checkbox"
                data-testid="nt-promote-subtasks"
                checked={subtasks}
                onChange={(event) => setSubtasks(event.target.checked)}
              />
              {trf(
                "A jegyzet {0} teendőjéből önálló Haldervinor alfeladatok létrehozása (saját adatlappal)",
                "Convert {0} checklist items into linked Haldervinor sub-tasks",
                [note.checklist.length],
              )}
            </label>
          </>
        )}
        <div className="pj-row">
          <span className="pj-grow" />
          <button className="pj-btn" onClick={onClose}>
            {tr("Mégse", "Cancel")}
          </button>
          <button
            className="pj-btn primary"
            data-testid="nt-promote-go"
            disabled={!project || busy}
            onClick={() => {
              if (!project) return;
              setBusy(true);
              void onSubmit({
                project_id: project.id,
                board_id: choice.boardId,
                status: choice.status,
                priority,
                promote_checklist_as_subtasks: subtasks,
              }).finally(() => setBusy(false));
            }}
          >
            {tr("Feladattá", "Make a task")}
          </button>
        </div>
      </div>
    </div>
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
