// The note editor: a dialogue (in a note window the whole window) with the title, a Markdown
// toolbar, edit / preview / split modes, the checklist, sub-notes, the linked task's strip and an
// advanced drawer (colour, labels, folder, project link, sync and share scope, attachments).
// Every change is saved by itself 300 ms after the last one; closing saves at once. A press on
// the backdrop does not close it.
import { ArrowUpRight, ExternalLink, FolderKanban, Plus, RefreshCw, Settings2, X } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { useKeptState } from "../../helpers/kept-state";
import { MarkdownPreview } from "../../helpers/MarkdownPreview";
import { SaveActionButton } from "../../helpers/SaveActionButton";
import { downloadText, saveFileToFolder } from "../../helpers/saveFile";
import { chooseSide, mergeRecord, type FieldConflict, type MergeSide } from "../../helpers/record-merge";
import { changedFields, RELOAD_TEXT, STALE_RECORD_TEXT } from "../../helpers/stale-record";
import { MergeConflicts } from "../../components/MergeConflicts";
import { useModalDialog } from "../../components/dialog-focus";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import { ColorPicker, LabelInput, TaskStatusControls } from "./NoteInputs";
import { AddRow, ChecklistRows, DeleteButton, SmallButton } from "./NoteControls";
import { ChoiceButtons } from "../../components/ChoiceButtons";
import { Select } from "../../components/Select";
import { namedOptions, valueOptions } from "../../components/select-options";
import { TextInput } from "../../components/TextInput";
import type { NoteSaver } from "./note-saver";
import {
  applySnippet,
  appendSnippet,
  attachmentName,
  checklistProgress,
  clockTime,
  noteColorHex,
  noteFileName,
  noteMarkdown,
  type MarkdownSnippet,
  type Note,
  type ProjectRow,
} from "./notes-rules";
import { useToastedAction } from "../../components/useToastedAction";

const kAutosaveMs = 300;
// The kinds of an attachment, as the editor offers them.
const kAttachmentKinds = ["file", "image", "video", "folder", "omberlayne"];
type Mode = "edit" | "preview" | "split";
type Status = "idle" | "saving" | "saved" | "error";
// Identifiers made in the page carry the time they were made.
const nowMs = () => Date.now();

export interface NoteEditorProps {
  note: Note;
  notes: Note[];
  projects: ProjectRow[];
  saver: NoteSaver;
  standalone: boolean;
  folders: string[];
  labelsInUse: string[];
  showToast: (text: string) => void;
  onClose: () => void;
  onOpenNote: (id: string) => void;
  onStored: (note: Note) => void;
  onCreated: (note: Note) => void;
  onPromote: (note: Note) => void;
  onOpenProject?: (projectId: string) => void;
  onTaskStatus: (projectId: string, taskId: string, status: string) => void;
  onPopOut: (note: Note) => void;
  onReloadNote: (id: string) => Promise<Note | null>;
}

export function NoteEditor(props: NoteEditorProps) {
  const { tr, trf, bcp47 } = useI18n();
  const { saver, showToast } = props;
  // The editor opens on the note's edit not sent yet, else on the note as listed, which the saver
  // then holds as saved: the first paint says "Autosave on", not "Saving...", for a note that no
  // save is running for.
  const [draft, setDraftState] = useState<Note>(() => {
    // An edit left waiting for a choice between two windows' values comes back first.
    saver.held(props.note.id);
    const pending = saver.pending(props.note.id);
    if (!pending) saver.stored(props.note);
    return pending ?? props.note;
  });
  const draftRef = useRef<Note>(draft);
  const [mode, setMode] = useState<Mode>("edit");
  const [status, setStatus] = useState<Status>("idle");
  const [savedAt, setSavedAt] = useState(props.note.updated_at_ms);
  const [stale, setStale] = useState(false);
  // The fields this window and another both changed since the note was loaded: no save is sent
  // until the user has chosen between the two values of each.
  const [conflicts, setConflictsState] = useState<Array<FieldConflict<Note>>>(() => saver.held(props.note.id));
  const conflictsRef = useRef(conflicts);
  const holdConflicts = (list: Array<FieldConflict<Note>>) => {
    conflictsRef.current = list;
    saver.hold(draftRef.current.id, list);
    setConflictsState(list);
  };
  // The merge of a refused save while it reads the note again: a save asked for meanwhile waits.
  const merging = useRef<Promise<boolean> | null>(null);
  const [newItem, setNewItem] = useState("");
  const newItemRef = useRef("");
  newItemRef.current = newItem;
  // A sub-note title or an attachment typed and not added yet stays with the note for the
  // window's life: closing the editor and opening the note again shows it where it was left.
  const [subTitle, setSubTitle] = useKeptState(`wendolary.subnote.${props.note.id}`, "");
  const [attach, setAttach] = useKeptState(`wendolary.attachment.${props.note.id}`, {
    kind: "file",
    name: "",
    uri: "",
  });
  // The details drawer, open at first when it holds such an attachment.
  const [advanced, setAdvanced] = useState(() => Boolean(attach.name || attach.uri));
  const [nudge, setNudge] = useState(false);
  const area = useRef<HTMLTextAreaElement | null>(null);

  const showDraft = (note: Note) => {
    draftRef.current = note;
    setDraftState(note);
  };
  const edit = (change: Partial<Note>) => {
    const next = { ...draftRef.current, ...change };
    draftRef.current = next;
    saver.edit(next);
    setDraftState(next);
  };
  // The stored note follows into the editor while it holds no unsaved edit.
  // When it opens, the editor shows an edit of the note not yet sent, else the note as listed.
  const stored = props.note;
  const opened = useRef(false);
  useEffect(() => {
    if (!opened.current) {
      opened.current = true;
      const pending = saver.pending(stored.id);
      if (pending) {
        showDraft(pending);
        return;
      }
    } else if (saver.dirty(draftRef.current)) {
      return;
    }
    saver.stored(stored);
    showDraft(stored);
  }, [stored, saver]);
  useEffect(() => {
    // The text gets the focus, unless a field of the editor was given it already (before the
    // dialog's own first focus, which then leaves it there).
    const focusText = () => {
      const editor = area.current?.closest("[data-testid=nt-editor]");
      if (editor && !editor.contains(document.activeElement)) area.current?.focus();
    };
    focusText();
    const timer = window.setTimeout(focusText, 40);
    return () => window.clearTimeout(timer);
  }, []);

  // A save refused because another window changed the note: the note is read again and what was
  // typed here is put back on top of it, field by field; where both changed one field, the editor
  // keeps this window's value and offers the choice. Answers whether the merged edit can be sent
  // now. A note that cannot be read again leaves the refusal with its reload button.
  const mergeRefused = async (id: string): Promise<boolean> => {
    const base = saver.base(id);
    const fresh = await props.onReloadNote(id);
    if (!fresh) {
      setStale(true);
      return false;
    }
    // What was typed while the note was read again is part of this window's edit.
    const mine = draftRef.current;
    const { merged, conflicts: both } = mergeRecord(base ?? fresh, mine, fresh, kEditedFields);
    saver.stored(fresh);
    draftRef.current = merged;
    saver.edit(merged);
    setDraftState(merged);
    holdConflicts(both);
    setStale(false);
    if (!both.length) {
      showToast(
        tr(
          "A másik ablak változtatásai átvéve, a tieid megmaradtak.",
          "The other window's changes were taken in; yours were kept.",
        ),
      );
    }
    return both.length === 0;
  };
  const mergeRef = useRef(mergeRefused);
  mergeRef.current = mergeRefused;
  // The user's choice for one field both windows changed; the last choice lets the autosave go.
  const choose = (conflict: FieldConflict<Note>, side: MergeSide) => {
    const next = chooseSide(draftRef.current, conflict, side);
    draftRef.current = next;
    saver.edit(next);
    setDraftState(next);
    holdConflicts(conflictsRef.current.filter((held) => held.field !== conflict.field));
  };

  // Sends the newest edit (after any save still running). `commit` first turns a typed but not
  // yet added checklist item into an item, and says a failure in words. While fields wait for
  // the user's choice between two windows' values, nothing is sent.
  const save = useCallback(
    async (commit = false, keepalive = false) => {
      if (merging.current) await merging.current;
      if (conflictsRef.current.length) return false;
      const current = draftRef.current;
      const pendingItem = newItemRef.current.trim();
      if (commit && pendingItem) {
        const next = {
          ...current,
          checklist: [...current.checklist, { id: `nc_${nowMs()}`, text: pendingItem, done: false }],
        };
        draftRef.current = next;
        saver.edit(next);
        setDraftState(next);
        setNewItem("");
      }
      if (saver.dirty(draftRef.current)) setStatus("saving");
      let outcome = await saver.save(current.id, keepalive);
      // A refused save is merged with the stored note and sent again with its revision; a note
      // changed again meanwhile is merged again, a few times at most.
      for (let attempt = 0; !outcome.ok && outcome.stale && attempt < 3; attempt++) {
        setStatus("idle");
        merging.current = mergeRef.current(current.id);
        const mergeable = await merging.current.finally(() => (merging.current = null));
        if (!mergeable) return false;
        if (saver.dirty(draftRef.current)) setStatus("saving");
        outcome = await saver.save(current.id, keepalive);
      }
      if (!outcome.ok) {
        if (outcome.stale) {
          setStale(true);
          setStatus("idle");
          return false;
        }
        setStatus("error");
        if (commit) showToast(outcome.error);
        return false;
      }
      setStale(false);
      if (outcome.note) {
        setStatus("saved");
        setSavedAt(outcome.note.updated_at_ms || nowMs());
        props.onStored(outcome.note);
      }
      return true;
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [saver, showToast],
  );
  useEffect(() => {
    if (stale || conflicts.length || !saver.dirty(draft)) return;
    const timer = window.setTimeout(() => void save(), kAutosaveMs);
    return () => window.clearTimeout(timer);
  }, [draft, save, saver, stale, conflicts]);
  // Leaving (closing, another note, another module) saves what was typed.
  const saveOnLeave = useRef(save);
  saveOnLeave.current = save;
  useEffect(() => () => void saveOnLeave.current(true), []);
  // A reload or a closed window gives no time for the autosave's wait: what was typed is sent at
  // once, in a request that outlives the page.
  useEffect(() => {
    const onHide = () => void saveOnLeave.current(true, true);
    window.addEventListener("pagehide", onHide);
    return () => window.removeEventListener("pagehide", onHide);
  }, []);

  // Closing, and every step that leaves this note, waits for the save: a refused save keeps the
  // editor open with its text and the retry (or reload) button, so nothing typed is hidden away.
  const close = async () => {
    if (await save(true)) props.onClose();
  };
  // Over the notes it is a modal dialog; in its own window Escape leaves the window alone.
  const box = useRef<HTMLDivElement | null>(null);
  useModalDialog(box, props.standalone ? () => {} : () => void close());
  const openOther = async (id: string) => {
    if (await save(true)) props.onOpenNote(id);
  };
  const reload = async () => {
    saver.forget(draft.id);
    holdConflicts([]);
    const fresh = await props.onReloadNote(draft.id);
    if (fresh) {
      saver.stored(fresh);
      showDraft(fresh);
    }
    setStale(false);
    setStatus("idle");
  };

  const snippets: Array<[string, MarkdownSnippet]> = [
    ["H1", { prefix: "# ", suffix: "", placeholder: tr("Főcím", "Heading") }],
    ["H2", { prefix: "## ", suffix: "", placeholder: tr("Alcím", "Subheading") }],
    ["B", { prefix: "**", suffix: "**", placeholder: tr("kiemelt", "bold") }],
    ["I", { prefix: "*", suffix: "*", placeholder: tr("dőlt", "italic") }],
    ["•", { prefix: "- ", suffix: "", placeholder: tr("Elem", "Item") }],
    ["☐", { prefix: "- [ ] ", suffix: "", placeholder: tr("Teendő", "Task") }],
    ["❝", { prefix: "> ", suffix: "", placeholder: tr("Idézet", "Quote") }],
    ["</>", { prefix: "`", suffix: "`", placeholder: "code" }],
    ["[↗]", { prefix: "[", suffix: "](https://)", placeholder: "link" }],
  ];
  const insert = (snippet: MarkdownSnippet) => {
    const node = area.current;
    if (!node) {
      edit({ body: appendSnippet(draftRef.current.body, snippet) });
      return;
    }
    const result = applySnippet(node.value, node.selectionStart, node.selectionEnd, snippet);
    edit({ body: result.text });
    requestAnimationFrame(() => {
      node.focus();
      node.setSelectionRange(result.start, result.end);
    });
  };

  const addItem = () => {
    const text = newItem.trim();
    if (!text) return;
    edit({ checklist: [...draftRef.current.checklist, { id: `nc_${nowMs()}`, text, done: false }] });
    setNewItem("");
  };
  const children = props.notes.filter((n) => n.parent_note_id === draft.id);
  const parent = draft.parent_note_id ? props.notes.find((n) => n.id === draft.parent_note_id) : undefined;
  // One sub-note per press: a second press or Enter while the first is stored adds no twin.
  const addingSubNote = useToastedAction(showToast);
  const addSubNote = async () => {
    const title = subTitle.trim();
    if (!title) return;
    await addingSubNote.run(async () => {
      const created = await api.notesCreate({
        body: {
          title,
          body: "",
          folder: draft.folder,
          parent_note_id: draft.id,
          linked_project_id: draft.linked_project_id,
          linked_task_id: draft.linked_task_id,
          color: draft.color || "default",
        },
      });
      props.onCreated(created);
      setSubTitle("");
      showToast(trf("Aljegyzet hozzáadva: {0}", "Sub-note added: {0}", [created.title]));
    });
  };
  const addAttachment = () => {
    const uri = attach.uri.trim();
    if (!uri) return;
    edit({
      attachments: [
        ...draftRef.current.attachments,
        { id: `att_${nowMs()}`, name: attachmentName(attach.name, uri), uri, kind: attach.kind },
      ],
    });
    setAttach({ kind: attach.kind, name: "", uri: "" });
  };

  const project = props.projects.find((p) => p.id === draft.linked_project_id);
  const task = project?.tasks.find((t) => t.id === draft.linked_task_id);
  const progress = checklistProgress(draft);
  const percent = progress.total ? Math.round((progress.done * 100) / progress.total) : 0;
  const hex = noteColorHex(draft.color);
  const statusText = conflicts.length
    ? tr("A mentés a választásodra vár", "Saving waits for your choice")
    : status === "saving" || saver.dirty(draft)
      ? tr("Mentés...", "Saving...")
      : status === "saved"
        ? tr("Automatikusan mentve", "Saved automatically")
        : tr("Automatikus mentés aktív", "Autosave on");
  const markdown = () => noteMarkdown(draftRef.current, children, project?.name ?? "", tr);
  // The details drawer's scope drop-downs: where the note syncs to and who sees it.
  const scopeSelects = [
    {
      testId: "nt-edit-sync",
      label: tr("Szinkron", "Sync"),
      value: draft.sync_scope || "default",
      onChange: (sync_scope: string) => edit({ sync_scope }),
      options: [
        { value: "default", label: tr("Alapértelmezett szinkron", "Default sync") },
        { value: "local_only", label: tr("Csak helyi", "Local only") },
        { value: "p2p", label: "P2P" },
        { value: "cloud", label: tr("Felhő", "Cloud") },
      ],
    },
    {
      testId: "nt-edit-share",
      label: tr("Megosztás", "Sharing"),
      value: draft.share_scope || "private",
      onChange: (share_scope: string) => edit({ share_scope }),
      options: [
        { value: "private", label: tr("Privát", "Private") },
        { value: "workspace", label: tr("Munkatér", "Workspace") },
        { value: "shared", label: tr("Megosztott", "Shared") },
      ],
    },
  ];

  // The edited fields by the names the editor shows them under.
  const fieldLabels: Partial<Record<keyof Note, string>> = {
    title: tr("Cím", "Title"),
    body: tr("Szöveg", "Text"),
    color: tr("Szín", "Colour"),
    pinned: tr("Kitűzve", "Pinned"),
    labels: tr("Címkék", "Labels"),
    folder: tr("Mappa", "Folder"),
    linked_project_id: tr("Projekt", "Project"),
    linked_task_id: tr("Feladat", "Task"),
    attachments: tr("Csatolmányok", "Attachments"),
    sync_scope: tr("Szinkron", "Sync"),
    share_scope: tr("Megosztás", "Sharing"),
    checklist: tr("Ellenőrzőlista", "Checklist"),
  };

  // A linked project or task is shown by its name, not its id.
  const conflictValue = (field: keyof Note, value: unknown): string | undefined => {
    if (typeof value !== "string" || !value) return undefined;
    if (field === "linked_project_id") return props.projects.find((p) => p.id === value)?.name;
    if (field === "linked_task_id") return props.projects.flatMap((p) => p.tasks).find((t) => t.id === value)?.title;
    return undefined;
  };

  const body = (
    <div
      ref={box}
      className={`nt-editor${props.standalone ? " standalone" : ""}`}
      data-testid="nt-editor"
      data-id={draft.id}
      data-color={draft.color}
      style={hex ? { borderTopColor: hex } : undefined}
      role="dialog"
      aria-modal={!props.standalone}
    >
      <div className="pj-row">
        {parent && (
          <SmallButton testId="nt-open-parent" onClick={() => void openOther(parent.id)} title={parent.title}>
            <ArrowUpRight size={12} /> {parent.title || tr("Jegyzet", "Note")}
          </SmallButton>
        )}
        {mode === "preview" ? (
          <h2 className="pj-grow nt-preview-title">{draft.title || tr("Jegyzet", "Note")}</h2>
        ) : (
          <TextInput
            className="pj-input pj-grow"
            testId="nt-edit-title"
            value={draft.title}
            placeholder={tr("Cím", "Title")}
            onValue={(title) => edit({ title })}
          />
        )}
        {stale && status !== "saving" ? (
          <span className="nt-stale" data-testid="nt-stale" role="alert">
            {tr(STALE_RECORD_TEXT.hu, STALE_RECORD_TEXT.en)}{" "}
            <SmallButton testId="nt-stale-reload" onClick={() => void reload()}>
              <RefreshCw size={11} /> {tr(RELOAD_TEXT.hu, RELOAD_TEXT.en)}
            </SmallButton>
          </span>
        ) : status === "error" ? (
          <SmallButton className="danger" testId="nt-save-retry" onClick={() => void save(true)}>
            {tr("Mentési hiba · Újra", "Save error · Retry")}
          </SmallButton>
        ) : (
          <span className="nt-save-state" data-testid="nt-save-state">
            {statusText}
          </span>
        )}
        {savedAt > 0 && (
          <span className="nt-muted" data-testid="nt-saved-at">
            {clockTime(savedAt, bcp47)}
          </span>
        )}
      </div>
      <MergeConflicts
        conflicts={conflicts}
        label={(field) => fieldLabels[field] ?? String(field)}
        show={conflictValue}
        onChoose={choose}
      />
      <div className="pj-row nt-toolbar-row">
        <ChoiceButtons
          className="pj-btn small"
          chosenClass="active"
          value={mode}
          onChange={setMode}
          choices={[
            { id: "edit", label: tr("Szerkesztés", "Edit"), testId: "nt-mode-edit" },
            { id: "split", label: tr("Osztott", "Split"), testId: "nt-mode-split" },
            { id: "preview", label: tr("Előnézet", "Preview"), testId: "nt-mode-preview" },
          ]}
        />
        {mode !== "preview" &&
          snippets.map(([label, snippet]) => (
            <SmallButton
              key={label}
              testId="nt-md-tool"
              title={snippet.placeholder}
              onMouseDown={(event) => event.preventDefault()}
              onClick={() => insert(snippet)}
            >
              {label}
            </SmallButton>
          ))}
      </div>
      <div className={`nt-markdown ${mode}`}>
        {mode !== "preview" && (
          <textarea
            ref={area}
            className="pj-input"
            data-testid="nt-edit-body"
            aria-label={tr("Jegyzet szövege", "Note text")}
            rows={10}
            value={draft.body}
            onChange={(event) => edit({ body: event.target.value })}
            onKeyDown={(event) => {
              if (event.key !== "Tab") return;
              event.preventDefault();
              insert({ prefix: "  ", suffix: "", placeholder: "" });
            }}
          />
        )}
        {mode !== "edit" && (
          <div
            className="nt-preview"
            data-testid="nt-preview"
            onDoubleClick={() => mode === "preview" && setMode("edit")}
          >
            <MarkdownPreview
              content={
                draft.body.trim()
                  ? draft.body
                  : mode === "preview"
                    ? tr(
                        "*Még nincs leírt szöveg — válts Szerkesztés nézetre vagy kattints duplán az íráshoz.*",
                        "*Empty note — switch to Edit or double-click to write.*",
                      )
                    : tr("*Élő Markdown előnézet...*", "*Live Markdown preview...*")
              }
            />
          </div>
        )}
      </div>

      {project && (
        <div className="nt-task-strip" data-testid="nt-linked">
          <span className="nt-chip">{tr("FELADAT", "TASK")}</span>
          <strong>{project.name}</strong>
          {task && (
            <TaskStatusControls
              project={project}
              task={task}
              testId="nt-task-status"
              onTaskStatus={props.onTaskStatus}
            />
          )}
          {!props.standalone && props.onOpenProject && (
            <SmallButton
              testId="nt-open-project"
              onClick={() =>
                void save(true).then((saved) => {
                  if (!saved) return;
                  props.onClose();
                  props.onOpenProject?.(project.id);
                })
              }
            >
              <FolderKanban size={12} /> {tr("Projekt megnyitása", "Open project")}
            </SmallButton>
          )}
        </div>
      )}

      <div className="nt-section" data-testid="nt-checklist">
        <div className="nt-section-title">
          {tr("Ellenőrzőlista", "Checklist")} {progress.done}/{progress.total}
        </div>
        {progress.total > 0 && (
          <div className="pj-bar" data-testid="nt-check-progress" data-percent={percent}>
            <div style={{ width: `${percent}%` }} />
          </div>
        )}
        <ChecklistRows items={draft.checklist} testId="nt-check-item" onChange={(checklist) => edit({ checklist })}>
          {(item, index) => (
            <TextInput
              className={`pj-input pj-grow ${item.done ? "done" : ""}`}
              value={item.text}
              aria-label={tr("Tétel", "Item")}
              onValue={(text) => edit({ checklist: draft.checklist.map((c, k) => (k === index ? { ...c, text } : c)) })}
            />
          )}
        </ChecklistRows>
        <AddRow
          testId="nt-check-new"
          addTestId="nt-check-add"
          addLabel={tr("Tétel hozzáadása", "Add item")}
          placeholder={tr("Új tétel", "New item")}
          value={newItem}
          onValue={setNewItem}
          onAdd={addItem}
        />
      </div>

      <div className="nt-section" data-testid="nt-subnotes">
        <div className="nt-section-title">
          {tr("Aljegyzetek", "Sub-notes")} ({children.length})
        </div>
        {children.map((child) => (
          <button
            key={child.id}
            className="pj-link nt-subnote"
            data-testid="nt-subnote"
            data-title={child.title}
            onClick={() => void openOther(child.id)}
          >
            {child.title || tr("Aljegyzet", "Sub-note")}
          </button>
        ))}
        <AddRow
          testId="nt-subnote-new"
          addTestId="nt-subnote-add"
          addLabel={tr("Aljegyzet hozzáadása", "Add sub-note")}
          placeholder={tr("Új aljegyzet címe", "New sub-note title")}
          value={subTitle}
          onValue={setSubTitle}
          onAdd={() => void addSubNote()}
          busy={addingSubNote.busy}
        />
      </div>

      <div className="pj-row">
        <SmallButton
          className={advanced ? "active" : ""}
          testId="nt-advanced"
          aria-expanded={advanced}
          onClick={() => setAdvanced((on) => !on)}
        >
          <Settings2 size={12} /> {tr("Részletek", "Details")}
        </SmallButton>
      </div>
      {advanced && (
        <div className="nt-section nt-advanced" data-testid="nt-advanced-drawer">
          <ColorPicker value={draft.color} onChange={(color) => edit({ color })} />
          <LabelInput
            labels={draft.labels}
            inUse={props.labelsInUse}
            compact={false}
            onChange={(labels) => edit({ labels })}
          />
          <div className="pj-row">
            <TextInput
              className="pj-input"
              testId="nt-edit-folder"
              list="nt-folder-choices"
              placeholder={tr("Mappa", "Folder")}
              value={draft.folder}
              onValue={(folder) => edit({ folder })}
            />
            <datalist id="nt-folder-choices">
              {props.folders.map((name) => (
                <option key={name} value={name} />
              ))}
            </datalist>
            <Select
              className="pj-input"
              testId="nt-edit-project"
              value={draft.linked_project_id}
              onChange={(id) => edit(id ? { linked_project_id: id } : { linked_project_id: "", linked_task_id: "" })}
              options={[{ value: "", label: tr("Nincs projekt", "No project") }, ...namedOptions(props.projects)]}
            />
            {scopeSelects.map(({ label, ...select }) => (
              <Select key={select.testId} className="pj-input" aria-label={label} {...select} />
            ))}
          </div>
          <div className="nt-section-title">{tr("Csatolmányok", "Attachments")}</div>
          {draft.attachments.map((attachment, index) => (
            <div
              key={attachment.id}
              className="pj-row nt-attachment"
              data-testid="nt-attachment"
              data-uri={attachment.uri}
            >
              <span className="nt-chip">{attachment.kind}</span>
              <span className="pj-grow">{attachment.name || attachment.uri}</span>
              <span className="nt-muted">{attachment.uri}</span>
              <DeleteButton onClick={() => edit({ attachments: draft.attachments.filter((_, k) => k !== index) })} />
            </div>
          ))}
          <div className="pj-row">
            <Select
              className="pj-input"
              testId="nt-attach-kind"
              value={attach.kind}
              onChange={(kind) => setAttach({ ...attach, kind })}
              options={valueOptions(kAttachmentKinds)}
            />
            <TextInput
              className="pj-input"
              testId="nt-attach-name"
              placeholder={tr("Név", "Name")}
              value={attach.name}
              onValue={(name) => setAttach({ ...attach, name })}
            />
            <TextInput
              className="pj-input pj-grow"
              testId="nt-attach-uri"
              placeholder="local:///…"
              value={attach.uri}
              onValue={(uri) => setAttach({ ...attach, uri })}
            />
            <button
              className="pj-btn"
              data-testid="nt-attach-add"
              disabled={!attach.uri.trim()}
              onClick={addAttachment}
            >
              <Plus size={12} />
            </button>
          </div>
        </div>
      )}

      <div className="pj-row nt-editor-foot">
        {!props.standalone && !draft.linked_project_id && (
          <button
            className="pj-btn"
            data-testid="nt-to-project"
            onClick={() =>
              void save(true).then((saved) => {
                if (!saved) return;
                props.onClose();
                props.onPromote(draftRef.current);
              })
            }
          >
            <FolderKanban size={12} /> {tr("Projektbe", "To Project")}
          </button>
        )}
        <SaveActionButton
          fileName={noteFileName(draft.title)}
          size="sm"
          onToast={showToast}
          onSave={(folder, fileName, overwrite) =>
            saveFileToFolder({
              destDir: folder ?? undefined,
              fileName,
              contentText: markdown(),
              overwrite,
              defaultSubdir: "Quendrial-Notes",
              fallbackMime: "text/markdown",
            })
          }
          onBrowserDownload={() => downloadText(noteFileName(draft.title), markdown(), "text/markdown")}
        />
        {!props.standalone && (
          <SmallButton
            testId="nt-popout"
            title={tr("Megnyitás külön ablakban", "Open in a separate window")}
            onClick={() => void save(true).then((saved) => saved && props.onPopOut(draftRef.current))}
          >
            <ExternalLink size={12} />
          </SmallButton>
        )}
        <span className="pj-grow" />
        {nudge && (
          <span className="nt-nudge" data-testid="nt-nudge">
            {tr("Véletlen bezárás védve · Használd a Kész / X gombot", "Click-out protected · Use Done / X")}
          </span>
        )}
        <button
          className={`pj-btn primary${nudge ? " nt-pulse" : ""}`}
          data-testid="nt-editor-done"
          onClick={() => void close()}
        >
          {tr("Kész", "Done")}
        </button>
        <SmallButton testId="nt-editor-close" aria-label={tr("Bezárás", "Close")} onClick={() => void close()}>
          <X size={12} />
        </SmallButton>
      </div>
    </div>
  );

  if (props.standalone) return body;
  return (
    <div
      className="nt-overlay"
      data-testid="nt-editor-backdrop"
      onMouseDown={(event) => {
        if (event.target !== event.currentTarget) return;
        setNudge(true);
        window.setTimeout(() => setNudge(false), 450);
      }}
    >
      {body}
    </div>
  );
}

/** The edited fields a save of the editor sends, the changed ones of them. */
export const kEditedFields = [
  "title",
  "body",
  "color",
  "pinned",
  "labels",
  "folder",
  "linked_project_id",
  "linked_task_id",
  "attachments",
  "sync_scope",
  "share_scope",
  "checklist",
] as const;

/** What a save of the editor sends: the fields that differ from the stored copy, tidied as the
 *  service keeps them, with that copy's revision. */
export function editorSaveBody(note: Note, base: Note | undefined): Record<string, unknown> {
  const tidy = {
    ...note,
    title: note.title.trim(),
    folder: note.folder.trim(),
    linked_project_id: note.linked_project_id.trim(),
    linked_task_id: note.linked_task_id.trim(),
  };
  return base
    ? { ...changedFields(base, tidy, kEditedFields), expected_updated_at_ms: base.updated_at_ms }
    : changedFields({} as Note, tidy, kEditedFields);
}
