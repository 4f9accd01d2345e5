// The inline composer of a new note: title, body, colour, pin, labels and a checklist. It saves
// by itself 300 ms after the last change (the first save creates the note, later ones update
// it with only the fields changed since the last save, so that a pin, a colour or a tick given
// on the new note's card meanwhile is not undone), one save at a time with the newest fields, and closing (Done, Escape, a press outside)
// saves at once and empties it (a refused save leaves it open with its text). A checklist
// changed in the composer is merged into the board's copy of the note first, so that a tick
// given on the card to another item stays.
import { CheckSquare, Plus } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import { ColorPicker, LabelInput } from "./NoteInputs";
import { mergedChecklist, type Note, type NoteChecklistItem } from "./notes-rules";
import { ChecklistRows, PinButton, SmallButton } from "./NoteControls";
import { EnterInput } from "../../components/EnterInput";
import { TextArea, TextInput } from "../../components/TextInput";
import { errorText } from "../../components/error-text";
import { useDismiss } from "../../helpers/useDismiss";

const kAutosaveMs = 300;
type Status = "idle" | "saving" | "saved" | "error";

interface Fields {
  title: string;
  body: string;
  color: string;
  pinned: boolean;
  labels: string[];
  checklist: NoteChecklistItem[];
}
const kEmpty: Fields = { title: "", body: "", color: "default", pinned: false, labels: [], checklist: [] };

export interface NoteComposerProps {
  /** The board's folder filter: a named folder is the new note's folder. */
  folderFilter: string;
  labelsInUse: string[];
  showToast: (text: string) => void;
  onCreated: (note: Note) => void;
  onUpdated: (note: Note) => void;
  /** The board's current copy of a note (ticks given on its card included), if it holds one. */
  noteOnBoard?: (id: string) => Note | undefined;
}

export function NoteComposer(props: NoteComposerProps) {
  const { tr } = useI18n();
  const [open, setOpen] = useState(false);
  const [fields, setFields] = useState<Fields>(kEmpty);
  const [showChecklist, setShowChecklist] = useState(false);
  const [pendingItem, setPendingItem] = useState("");
  const [status, setStatus] = useState<Status>("idle");
  // What the saves read: the newest fields, the note they made and what was last sent (`sent`,
  // the record of the last save that was stored).
  const live = useRef({ fields: kEmpty, pendingItem: "", id: "", print: "", sent: {} as Record<string, unknown> });
  live.current.fields = fields;
  live.current.pendingItem = pendingItem;
  const chain = useRef<Promise<unknown>>(Promise.resolve());
  const root = useRef<HTMLDivElement | null>(null);
  const folder = props.folderFilter !== "all" && props.folderFilter !== "none" ? props.folderFilter : "";
  const folderRef = useRef(folder);
  folderRef.current = folder;
  const propsRef = useRef(props);
  propsRef.current = props;

  // Answers whether what the composer holds is saved (nothing to save counts as saved).
  const saveNow = useCallback(async (commit: boolean, keepalive: boolean): Promise<boolean> => {
    const state = live.current;
    let current = state.fields;
    if (commit && state.pendingItem.trim()) {
      current = {
        ...current,
        checklist: [
          ...current.checklist,
          { id: `nc_${Date.now()}_${current.checklist.length}`, text: state.pendingItem.trim(), done: false },
        ],
      };
      state.fields = current;
      state.pendingItem = "";
      setFields(current);
      setPendingItem("");
    }
    const hasContent = current.title.trim() || current.body.trim() || current.checklist.length > 0;
    if (!hasContent && !state.id) return true;
    const record = {
      title: current.title.trim(),
      body: current.body,
      color: current.color,
      pinned: current.pinned,
      labels: current.labels.map((l) => l.trim()).filter(Boolean),
      folder: folderRef.current,
      checklist: current.checklist,
    };
    const print = JSON.stringify({ id: state.id, ...record });
    if (print === state.print) return true;
    setStatus("saving");
    try {
      if (state.id) {
        const sent = state.sent;
        const change: Record<string, unknown> = Object.fromEntries(
          Object.entries(record).filter(([key, value]) => JSON.stringify(value) !== JSON.stringify(sent[key])),
        );
        const onBoard = propsRef.current.noteOnBoard?.(state.id);
        if (change.checklist && onBoard) {
          const base = (sent.checklist as NoteChecklistItem[] | undefined) ?? [];
          const checklist = mergedChecklist(base, current.checklist, onBoard.checklist);
          change.checklist = checklist;
          record.checklist = checklist;
          // The composer shows the merged list; a change typed meanwhile is kept.
          const edited = current.checklist;
          setFields((f) => (f.checklist === edited ? { ...f, checklist } : f));
          if (state.fields.checklist === edited) state.fields = { ...state.fields, checklist };
        }
        propsRef.current.onUpdated(
          await api.notesUpdate(state.id, { body: change, ...(keepalive ? { keepalive } : {}) }),
        );
      } else {
        const created = await api.notesCreate({ body: record, ...(keepalive ? { keepalive } : {}) });
        state.id = created.id;
        propsRef.current.onCreated(created);
      }
      state.print = JSON.stringify({ id: state.id, ...record });
      state.sent = record;
      setStatus("saved");
      return true;
    } catch (failure) {
      setStatus("error");
      if (commit) propsRef.current.showToast(errorText(failure));
      return false;
    }
  }, []);
  // Saves run one after the other, each with the newest fields.
  const save = useCallback(
    (commit = false, keepalive = false) => {
      const run = chain.current.then(() => saveNow(commit, keepalive));
      chain.current = run.catch(() => undefined);
      return run;
    },
    [saveNow],
  );

  const hasSomething = Boolean(fields.title || fields.body || fields.checklist.length || live.current.id);
  useEffect(() => {
    if (!open || !hasSomething) return;
    const timer = window.setTimeout(() => void save(), kAutosaveMs);
    return () => window.clearTimeout(timer);
  }, [open, fields, hasSomething, save]);

  // A refused closing save keeps the composer open with its text (the error is shown).
  const close = useCallback(async () => {
    if (!(await save(true))) return;
    live.current = { fields: kEmpty, pendingItem: "", id: "", print: "", sent: {} };
    setFields(kEmpty);
    setPendingItem("");
    setShowChecklist(false);
    setStatus("idle");
    setOpen(false);
  }, [save]);
  // A press outside the open composer, or Escape, closes it.
  useDismiss(open, root, () => void close());
  // Leaving the view saves what was typed.
  useEffect(() => () => void save(true), [save]);
  // A reload or a closed window gives no time for the autosave's wait: what was typed is sent at
  // once, in a request that outlives the page.
  useEffect(() => {
    const onHide = () => void save(true, true);
    window.addEventListener("pagehide", onHide);
    return () => window.removeEventListener("pagehide", onHide);
  }, [save]);

  const set = (change: Partial<Fields>) => setFields((f) => ({ ...f, ...change }));
  const addItem = () => {
    const text = pendingItem.trim();
    if (!text) return;
    set({
      checklist: [...fields.checklist, { id: `nc_${Date.now()}_${fields.checklist.length}`, text, done: false }],
    });
    setPendingItem("");
  };

  return (
    <div className={`nt-composer${open ? " open" : ""}`} data-testid="nt-composer" ref={root}>
      <TextInput
        className="pj-input"
        testId="nt-new-title"
        placeholder={open ? tr("Cím", "Title") : tr("Jegyzet írása…", "Take a note…")}
        value={fields.title}
        onFocus={() => setOpen(true)}
        onValue={(title) => {
          setOpen(true);
          set({ title });
        }}
      />
      {open && (
        <>
          <TextArea
            className="pj-input"
            testId="nt-new-body"
            placeholder={tr("Jegyzet…", "Take a note…")}
            rows={3}
            value={fields.body}
            onValue={(body) => set({ body })}
          />
          {showChecklist && (
            <div className="nt-section" data-testid="nt-new-checklist">
              <ChecklistRows
                items={fields.checklist}
                testId="nt-new-check-item"
                onChange={(checklist) => set({ checklist })}
              >
                {(item) => <span className="pj-grow">{item.text}</span>}
              </ChecklistRows>
              <EnterInput
                className="pj-input"
                testId="nt-new-check"
                placeholder={tr("Új tétel", "New item")}
                value={pendingItem}
                onValue={setPendingItem}
                onEnter={addItem}
              />
            </div>
          )}
          <LabelInput labels={fields.labels} inUse={props.labelsInUse} compact onChange={(labels) => set({ labels })} />
          <ColorPicker value={fields.color} onChange={(color) => set({ color })} />
        </>
      )}
      <div className="pj-row">
        {open && (
          <>
            <PinButton pinned={fields.pinned} testId="nt-new-pin" onClick={() => set({ pinned: !fields.pinned })} />
            <SmallButton
              className={showChecklist ? "active" : ""}
              testId="nt-new-checklist-toggle"
              aria-label={tr("Ellenőrzőlista", "Checklist")}
              onClick={() => setShowChecklist((on) => !on)}
            >
              <CheckSquare size={12} />
            </SmallButton>
            <span className="nt-muted pj-grow" data-testid="nt-new-status" data-status={status}>
              {status === "saving"
                ? tr("Mentés...", "Saving...")
                : status === "saved"
                  ? tr("Automatikusan mentve", "Saved automatically")
                  : status === "error"
                    ? tr("Mentési hiba", "Save error")
                    : ""}
            </span>
          </>
        )}
        {!open && <span className="pj-grow" />}
        <button
          className="pj-btn primary"
          data-testid="nt-create"
          onClick={() => (open ? void close() : setOpen(true))}
        >
          {open ? (
            tr("Kész", "Done")
          ) : (
            <>
              <Plus size={14} /> {tr("Jegyzet", "Note")}
            </>
          )}
        </button>
      </div>
    </div>
  );
}
