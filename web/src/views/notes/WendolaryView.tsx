// Notes (module `wendolary`): a card board of notes with colours, labels, folders, checklists and
// attachment links. The editor saves every change by itself (a short pause after typing) and
// writes Markdown with a preview; a note can be promoted into a project task, its checklist into
// sub-tasks. Windows of one browser tell each other of saved notes on a broadcast channel and
// reload the board.
import { Archive, CheckSquare, ExternalLink, FileText, Pin, Plus, RefreshCw, Send, Trash2 } from "lucide-react";
import { Fragment, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { api, hasSocket } from "../../shell/api";
import { openNotesSocket } from "../../shell/addresses";
import type { ModuleViewProps } from "../../shell/views";
import { openNoteWindow } from "../../shell/bridge/commands";
import { MarkdownPreview } from "../../helpers/MarkdownPreview";
import { readViewCache, writeViewCache } from "../../helpers/viewCache";
import { changedFields, isStaleSave, RELOAD_TEXT, STALE_RECORD_TEXT } from "../../helpers/stale-record";
import {
  checklistProgress,
  filterNotes,
  isNoteUpdated,
  NOTE_PALETTE,
  noteColorHex,
  noteFacets,
  NOTES_CHANNEL,
  NOTES_PING_KEY,
  parseLabels,
  type Note,
} from "./notes-rules";
import { NoteSaver } from "./note-saver";
import "../projects/projects.css";
import "./notes.css";

const kCacheKey = "wendolary_v1";
const kAutosaveMs = 300;
// Cards drawn at first and added each time the end of the board scrolls into view: a board of
// thousands of notes shows its first cards at once.
const kCardPage = 120;
const errorText = (failure: unknown) => String((failure as Error)?.message ?? failure);
// The fields the editor changes; a save sends those of them that differ from the stored note.
const kEditedFields = ["title", "body", "color", "labels", "checklist", "attachments", "folder"] as const;

interface ProjectRow {
  id: string;
  name: string;
}
type EditorMode = "edit" | "preview" | "split";

function announce(noteId: string) {
  const message = { type: "note-updated", noteId, ts: Date.now() };
  try {
    const channel = new BroadcastChannel(NOTES_CHANNEL);
    channel.postMessage(message);
    channel.close();
  } catch {
    // No broadcast channel: the storage ping below still reaches the other windows.
  }
  try {
    localStorage.setItem(NOTES_PING_KEY, `${noteId}:${message.ts}`);
  } catch {
    // Storage refused: nothing else to tell.
  }
}

export default function WendolaryView(props: ModuleViewProps) {
  const { tr, trf } = useI18n();
  const toast = props.showToast;
  const cached = useMemo(() => readViewCache<{ notes: Note[]; projects: ProjectRow[] }>(kCacheKey), []);
  const [notes, setNotes] = useState<Note[]>(cached?.notes ?? []);
  const [projects, setProjects] = useState<ProjectRow[]>(cached?.projects ?? []);
  const [search, setSearch] = useState("");
  const [archived, setArchived] = useState(false);
  const [folder, setFolder] = useState("all");
  const [label, setLabel] = useState("all");
  const [composerTitle, setComposerTitle] = useState("");
  const [composerBody, setComposerBody] = useState("");
  // A note window (`?note=<id>`) shows only that note's editor.
  const [standaloneId] = useState(() => new URLSearchParams(window.location.search).get("note") ?? "");
  const [loaded, setLoaded] = useState(false);
  const [selectedId, setSelectedId] = useState(standaloneId);
  const [draft, setDraft] = useState<Note | null>(null);
  const [mode, setMode] = useState<EditorMode>("edit");
  const [newItem, setNewItem] = useState("");
  const [attachName, setAttachName] = useState("");
  const [attachUri, setAttachUri] = useState("");
  const [promoteProject, setPromoteProject] = useState("");
  const [promoteSubtasks, setPromoteSubtasks] = useState(true);
  const [saving, setSaving] = useState(false);
  const [saveFailed, setSaveFailed] = useState(false);
  // The editor's note as last edited (the state below follows it): edits, saves and the
  // clean-up on leaving read it without waiting for a render.
  const draftRef = useRef<Note | null>(null);
  const newItemRef = useRef("");
  newItemRef.current = newItem;
  // The note changed in another window since this one loaded it: its save was refused.
  const [stale, setStale] = useState(false);
  // A save sends only the fields edited since the note was loaded or last saved, with that copy's
  // revision, so that it never undoes another window's change of another field.
  const [saver] = useState(
    () =>
      new NoteSaver(
        async (note, base) =>
          (await api.notesUpdate(note.id, {
            body: base
              ? { ...changedFields(base, note, kEditedFields), expected_updated_at_ms: base.updated_at_ms }
              : changedFields({} as Note, note, kEditedFields),
          })) as Note,
        setSaving,
      ),
  );
  const showDraft = (note: Note | null) => {
    draftRef.current = note;
    setDraft(note);
  };

  const load = useCallback(async () => {
    try {
      const [list, projectList] = await Promise.all([api.notesList(), api.projectsList()]);
      const rows = (projectList as ProjectRow[]).map((p) => ({ id: p.id, name: p.name }));
      setNotes(list as Note[]);
      setProjects(rows);
      setLoaded(true);
      writeViewCache(kCacheKey, { notes: list, projects: rows });
    } catch (failure) {
      toast(errorText(failure));
    }
  }, [toast]);
  useEffect(() => {
    void load();
  }, [load]);

  // Another window saved a note: read the board again, and the open note with it (the draft
  // follows the stored note only while it holds no unsaved edit), in a note window too.
  useEffect(() => {
    let channel: BroadcastChannel | null = null;
    try {
      channel = new BroadcastChannel(NOTES_CHANNEL);
      channel.onmessage = (event) => {
        if (isNoteUpdated(event.data)) void load();
      };
    } catch {
      channel = null;
    }
    const onStorage = (event: StorageEvent) => {
      if (event.key === NOTES_PING_KEY) void load();
    };
    const onFocus = () => void load();
    window.addEventListener("storage", onStorage);
    window.addEventListener("focus", onFocus);
    // The service tells of every note change, also from another browser, process or client.
    const closeSocket = hasSocket("/ws/notes")
      ? openNotesSocket((message) => {
          if ((message as { type?: string })?.type === "notes_updated") void load();
        })
      : () => {};
    return () => {
      closeSocket();
      channel?.close();
      window.removeEventListener("storage", onStorage);
      window.removeEventListener("focus", onFocus);
    };
  }, [load]);

  const selected = notes.find((note) => note.id === selectedId) ?? null;
  // The draft follows the stored note while it holds no unsaved edit.
  useEffect(() => {
    if (!selected) {
      showDraft(null);
      return;
    }
    const current = draftRef.current;
    if (current && current.id === selected.id && saver.dirty(current)) return;
    saver.stored(selected);
    showDraft(selected);
  }, [selected, saver]);

  const replaceNote = (next: Note) => setNotes((list) => list.map((n) => (n.id === next.id ? next : n)));

  // Sends the newest edit of a note (after any save still running). `commit` first turns a typed
  // but not yet added checklist item into an item, and says a failure in words: it is the save
  // of closing, of opening another note and of leaving the view.
  const saveDraft = useCallback(
    async (id: string, commit = false) => {
      const current = draftRef.current;
      const pendingItem = newItemRef.current.trim();
      if (commit && current && current.id === id && pendingItem) {
        const next = {
          ...current,
          checklist: [
            ...current.checklist,
            { id: `nc_${Date.now()}_${current.checklist.length}`, text: pendingItem, done: false },
          ],
        };
        draftRef.current = next;
        saver.edit(next);
        setDraft(next);
        setNewItem("");
      }
      const outcome = await saver.save(id);
      if (!outcome.ok) {
        if (outcome.stale) {
          setStale(true);
          return false;
        }
        setSaveFailed(true);
        if (commit) toast(outcome.error);
        return false;
      }
      setSaveFailed(false);
      setStale(false);
      if (outcome.note) {
        replaceNote(outcome.note);
        announce(outcome.note.id);
      }
      return true;
    },
    [saver, toast],
  );

  // Autosave: a short pause after the last change; none while the note waits to be reloaded.
  useEffect(() => {
    if (!draft || stale || !saver.dirty(draft)) return;
    const timer = window.setTimeout(() => void saveDraft(draft.id), kAutosaveMs);
    return () => window.clearTimeout(timer);
  }, [draft, saveDraft, saver, stale]);

  // Reload after a refused save: the edit made on the stale copy is dropped and the note shows
  // as the service holds it, another window's change included.
  const reloadNote = useCallback(
    async (id: string) => {
      saver.forget(id);
      try {
        const list = (await api.notesList()) as Note[];
        setNotes(list);
        const fresh = list.find((note) => note.id === id) ?? null;
        if (fresh) saver.stored(fresh);
        showDraft(fresh);
        setStale(false);
        setSaveFailed(false);
      } catch (failure) {
        toast(errorText(failure));
      }
    },
    [saver, toast],
  );

  const edit = (change: Partial<Note>) => {
    const current = draftRef.current;
    if (!current) return;
    const next = { ...current, ...change };
    draftRef.current = next;
    saver.edit(next);
    setDraft(next);
  };

  // Leaving the view saves what was typed: the open note's last edit, and the composer's text
  // as a new note.
  const composerRef = useRef({ title: "", body: "" });
  composerRef.current = { title: composerTitle, body: composerBody };
  const saveOnLeave = useRef(saveDraft);
  saveOnLeave.current = saveDraft;
  const toastOnLeave = useRef(toast);
  toastOnLeave.current = toast;
  useEffect(
    () => () => {
      const current = draftRef.current;
      if (current) void saveOnLeave.current(current.id, true);
      const { title, body } = composerRef.current;
      if (!title.trim() && !body.trim()) return;
      api
        .notesCreate({ body: { title, body } })
        .then((created) => announce((created as Note).id))
        .catch((failure: unknown) => toastOnLeave.current(errorText(failure)));
    },
    [],
  );

  // Opening another note (or none) first saves what was typed into the open one.
  const openNote = (id: string) => {
    const current = draftRef.current;
    if (current && current.id !== id) {
      void saveDraft(current.id, true);
      setNewItem("");
    }
    setSelectedId(id);
  };

  const createNote = async () => {
    try {
      const created = (await api.notesCreate({ body: { title: composerTitle, body: composerBody } })) as Note;
      setNotes((list) => [created, ...list]);
      setComposerTitle("");
      setComposerBody("");
      saver.stored(created);
      openNote(created.id);
      announce(created.id);
    } catch (failure) {
      toast(errorText(failure));
    }
  };

  const patch = async (note: Note, change: Record<string, unknown>) => {
    try {
      const stored = (await api.notesUpdate(note.id, {
        body: { ...change, expected_updated_at_ms: note.updated_at_ms },
      })) as Note;
      saver.rebase(stored);
      replaceNote(stored);
      announce(stored.id);
    } catch (failure) {
      if (isStaleSave(failure)) {
        toast(tr(STALE_RECORD_TEXT.hu, STALE_RECORD_TEXT.en));
        void load();
        return;
      }
      toast(errorText(failure));
    }
  };

  const remove = async (note: Note) => {
    if (!window.confirm(tr("Törlöd a jegyzetet?", "Delete this note?"))) return;
    try {
      await api.notesDelete(note.id);
      saver.discard(note.id);
      setNotes((list) => list.filter((n) => n.id !== note.id));
      if (selectedId === note.id) setSelectedId("");
      announce(note.id);
    } catch (failure) {
      toast(errorText(failure));
    }
  };

  const promote = async () => {
    if (!draft || !promoteProject || draft.linked_task_id) return;
    if (!(await saveDraft(draft.id, true))) return;
    try {
      const result = (await api.notesToTask(draft.id, {
        body: { project_id: promoteProject, promote_checklist_as_subtasks: promoteSubtasks },
      })) as { note: Note; task: { title: string } };
      saver.stored(result.note);
      replaceNote(result.note);
      announce(result.note.id);
      toast(trf("Feladat létrehozva: {0}", "Task created: {0}", [result.task.title]));
    } catch (failure) {
      toast(errorText(failure));
    }
  };

  const visible = useMemo(
    () => filterNotes(notes, { search, archived, folder, label }),
    [notes, search, archived, folder, label],
  );
  const facets = useMemo(() => noteFacets(notes), [notes]);
  const [cardLimit, setCardLimit] = useState(kCardPage);
  const moreRef = useRef<HTMLDivElement | null>(null);
  const hasMore = visible.length > cardLimit;
  useEffect(() => {
    const sentinel = moreRef.current;
    if (!sentinel || !hasMore || typeof IntersectionObserver === "undefined") return;
    const observer = new IntersectionObserver((entries) => {
      if (entries.some((entry) => entry.isIntersecting)) setCardLimit((limit) => limit + kCardPage);
    });
    observer.observe(sentinel);
    return () => observer.disconnect();
  }, [hasMore, cardLimit]);
  const projectName = (id: string) => projects.find((p) => p.id === id)?.name ?? id;

  const popOut = async (note: Note) => {
    if (draft && draft.id === note.id && !(await saveDraft(draft.id, true))) return;
    if (selectedId === note.id) setSelectedId("");
    await openNoteWindow(note.id, (draft?.id === note.id ? draft.title : note.title) || tr("Jegyzet", "Note"));
  };
  const noteTitle = draft?.title;
  useEffect(() => {
    if (standaloneId) document.title = `${noteTitle || tr("Jegyzet", "Note")} — Wendolary`;
  }, [standaloneId, noteTitle, tr]);

  if (standaloneId && !draft) {
    return (
      <div className="nt-view nt-standalone" data-testid="wendolary-view">
        {!loaded ? (
          <div className="nt-empty">{tr("Jegyzet betöltése...", "Loading note...")}</div>
        ) : (
          <div className="nt-empty" data-testid="nt-missing">
            {tr("Ez a jegyzet nem található vagy már törölve lett.", "This note was not found or has been deleted.")}
            <button className="pj-btn" onClick={() => window.close()}>
              {tr("Bezárás", "Close")}
            </button>
          </div>
        )}
      </div>
    );
  }

  return (
    <div className={`nt-view ${standaloneId ? "nt-standalone" : ""}`} data-testid="wendolary-view">
      {/* (display, not `hidden`: the row's flex layout would show a hidden row) */}
      <div className="nt-toolbar pj-row" style={standaloneId ? { display: "none" } : undefined}>
        <input
          className="pj-input pj-grow"
          data-testid="nt-search"
          placeholder={tr("Keresés a jegyzetekben…", "Search notes…")}
          value={search}
          onChange={(event) => setSearch(event.target.value)}
        />
        <select
          className="pj-input"
          data-testid="nt-folder-filter"
          value={folder}
          onChange={(e) => setFolder(e.target.value)}
        >
          <option value="all">{tr("Minden mappa", "All folders")}</option>
          <option value="none">{tr("Mappa nélkül", "No folder")}</option>
          {facets.folders.map((name) => (
            <option key={name} value={name}>
              {name}
            </option>
          ))}
        </select>
        <select
          className="pj-input"
          data-testid="nt-label-filter"
          value={label}
          onChange={(e) => setLabel(e.target.value)}
        >
          <option value="all">{tr("Minden címke", "All labels")}</option>
          {facets.labels.map((name) => (
            <option key={name} value={name}>
              {name}
            </option>
          ))}
        </select>
        <button
          className={`pj-btn ${archived ? "active" : ""}`}
          data-testid="nt-archive-toggle"
          onClick={() => setArchived((value) => !value)}
        >
          <Archive size={14} /> {archived ? tr("Archív", "Archived") : tr("Aktív", "Active")}
        </button>
        <button
          className="pj-btn"
          data-testid="nt-reload"
          onClick={() => void load()}
          title={tr("Frissítés", "Reload")}
        >
          <RefreshCw size={14} />
        </button>
      </div>

      <div className="nt-body">
        <div className="nt-board-column" hidden={Boolean(standaloneId)}>
          <div className="nt-composer" data-testid="nt-composer">
            <input
              className="pj-input"
              data-testid="nt-new-title"
              placeholder={tr("Cím", "Title")}
              value={composerTitle}
              onChange={(event) => setComposerTitle(event.target.value)}
            />
            <textarea
              className="pj-input"
              data-testid="nt-new-body"
              placeholder={tr("Jegyzet…", "Take a note…")}
              rows={2}
              value={composerBody}
              onChange={(event) => setComposerBody(event.target.value)}
            />
            <button className="pj-btn primary" data-testid="nt-create" onClick={() => void createNote()}>
              <Plus size={14} /> {tr("Jegyzet", "Note")}
            </button>
          </div>
          <div className="nt-board" data-testid="nt-board">
            {visible.length === 0 && <div className="nt-empty">{tr("Nincs jegyzet.", "No notes.")}</div>}
            {visible.slice(0, cardLimit).map((note, index, shown) => {
              const hex = noteColorHex(note.color);
              const progress = checklistProgress(note);
              // Pinned notes come first under their own heading; the rest are labelled only
              // when pinned notes stand above them.
              const heading =
                index === 0 && note.pinned
                  ? tr("KITŰZÖTT", "PINNED")
                  : !note.pinned && index > 0 && shown[index - 1].pinned
                    ? tr("EGYÉB JEGYZETEK", "OTHER NOTES")
                    : "";
              return (
                <Fragment key={note.id}>
                  {heading && (
                    <div className="nt-section-heading" data-testid="nt-section-heading">
                      {heading}
                    </div>
                  )}
                  <div
                    className={`nt-card ${note.id === selectedId ? "selected" : ""}`}
                    data-testid="nt-card"
                    data-id={note.id}
                    data-title={note.title}
                    style={hex ? { borderTopColor: hex } : undefined}
                    onClick={() => openNote(note.id)}
                  >
                    <div className="nt-card-head">
                      <strong className="pj-grow">{note.title || tr("(cím nélkül)", "(untitled)")}</strong>
                      {note.pinned && <Pin size={12} />}
                    </div>
                    {note.body && (
                      <div className="nt-card-body" data-testid="nt-card-body">
                        <MarkdownPreview content={note.body.slice(0, 600)} />
                      </div>
                    )}
                    {progress.total > 0 && (
                      <div className="nt-card-meta" data-testid="nt-card-progress">
                        <CheckSquare size={12} /> {progress.done}/{progress.total}
                      </div>
                    )}
                    {note.attachments.length > 0 && (
                      <div className="nt-card-meta">
                        <FileText size={12} /> {note.attachments.map((a) => a.name || a.uri).join(", ")}
                      </div>
                    )}
                    {(note.labels.length > 0 || note.folder) && (
                      <div className="nt-chips">
                        {note.folder && <span className="nt-chip folder">{note.folder}</span>}
                        {note.labels.map((name) => (
                          <span key={name} className="nt-chip">
                            {name}
                          </span>
                        ))}
                      </div>
                    )}
                    {note.linked_task_id && (
                      <div className="nt-card-meta nt-linked" data-testid="nt-card-linked">
                        <Send size={12} /> {projectName(note.linked_project_id)}
                      </div>
                    )}
                    <div className="nt-card-actions">
                      <button
                        className="pj-btn small"
                        data-testid="nt-pin"
                        onClick={(event) => {
                          event.stopPropagation();
                          void patch(note, { pinned: !note.pinned });
                        }}
                      >
                        <Pin size={12} />
                      </button>
                      <button
                        className="pj-btn small"
                        data-testid="nt-card-popout"
                        title={tr("Megnyitás külön ablakban", "Open in a separate window")}
                        onClick={(event) => {
                          event.stopPropagation();
                          void popOut(note);
                        }}
                      >
                        <ExternalLink size={12} />
                      </button>
                      <button
                        className="pj-btn small"
                        data-testid="nt-archive"
                        onClick={(event) => {
                          event.stopPropagation();
                          void patch(note, { archived: !note.archived });
                        }}
                      >
                        <Archive size={12} />
                      </button>
                      <button
                        className="pj-btn small danger"
                        data-testid="nt-delete"
                        onClick={(event) => {
                          event.stopPropagation();
                          void remove(note);
                        }}
                      >
                        <Trash2 size={12} />
                      </button>
                    </div>
                  </div>
                </Fragment>
              );
            })}
          </div>
          {hasMore && (
            <div ref={moreRef} className="nt-more" data-testid="nt-more">
              <button className="pj-btn" onClick={() => setCardLimit((limit) => limit + kCardPage)}>
                {trf("Továbbiak ({0})", "More ({0})", [visible.length - cardLimit])}
              </button>
            </div>
          )}
        </div>

        {draft && (
          <div className="nt-editor" data-testid="nt-editor" data-id={draft.id}>
            <div className="pj-row">
              <input
                className="pj-input pj-grow"
                data-testid="nt-edit-title"
                value={draft.title}
                onChange={(event) => edit({ title: event.target.value })}
              />
              {!standaloneId && (
                <button
                  className="pj-btn small"
                  data-testid="nt-popout"
                  title={tr("Megnyitás külön ablakban", "Open in a separate window")}
                  onClick={() => void popOut(draft)}
                >
                  <ExternalLink size={12} />
                </button>
              )}
              {stale && !saving ? (
                <span className="nt-stale" data-testid="nt-stale" role="alert">
                  {tr(STALE_RECORD_TEXT.hu, STALE_RECORD_TEXT.en)}{" "}
                  <button
                    className="pj-btn small"
                    data-testid="nt-stale-reload"
                    onClick={() => void reloadNote(draft.id)}
                  >
                    <RefreshCw size={11} /> {tr(RELOAD_TEXT.hu, RELOAD_TEXT.en)}
                  </button>
                </span>
              ) : saveFailed && !saving ? (
                <button
                  className="pj-btn small danger"
                  data-testid="nt-save-retry"
                  onClick={() => void saveDraft(draft.id, true)}
                >
                  {tr("Mentési hiba · Újra", "Save error · Retry")}
                </button>
              ) : (
                <span className="nt-save-state" data-testid="nt-save-state">
                  {saving || saver.dirty(draft) ? tr("Mentés…", "Saving…") : tr("Mentve", "Saved")}
                </span>
              )}
            </div>
            <div className="pj-row">
              {(["edit", "split", "preview"] as const).map((value) => (
                <button
                  key={value}
                  className={`pj-btn small ${mode === value ? "active" : ""}`}
                  data-testid={`nt-mode-${value}`}
                  onClick={() => setMode(value)}
                >
                  {value === "edit"
                    ? tr("Szerkesztés", "Edit")
                    : value === "split"
                      ? tr("Osztott", "Split")
                      : tr("Előnézet", "Preview")}
                </button>
              ))}
              <select
                className="pj-input"
                data-testid="nt-edit-color"
                value={draft.color}
                onChange={(event) => edit({ color: event.target.value })}
              >
                <option value="default">{tr("Nincs szín", "No colour")}</option>
                {NOTE_PALETTE.map((row) => (
                  <option key={row.id} value={row.id}>
                    {tr(row.hu, row.en)}
                  </option>
                ))}
              </select>
            </div>
            <div className={`nt-markdown ${mode}`}>
              {mode !== "preview" && (
                <textarea
                  className="pj-input"
                  data-testid="nt-edit-body"
                  rows={8}
                  value={draft.body}
                  onChange={(event) => edit({ body: event.target.value })}
                />
              )}
              {mode !== "edit" && (
                <div className="nt-preview" data-testid="nt-preview">
                  <MarkdownPreview content={draft.body} />
                </div>
              )}
            </div>
            <div className="pj-row">
              <input
                className="pj-input pj-grow"
                data-testid="nt-edit-labels"
                placeholder={tr("Címkék, vesszővel", "Labels, comma separated")}
                defaultValue={draft.labels.join(", ")}
                key={`labels-${draft.id}-${draft.labels.join(",")}`}
                onBlur={(event) => edit({ labels: parseLabels(event.target.value) })}
              />
              <input
                className="pj-input"
                data-testid="nt-edit-folder"
                placeholder={tr("Mappa", "Folder")}
                value={draft.folder}
                onChange={(event) => edit({ folder: event.target.value })}
              />
            </div>

            <div className="nt-section" data-testid="nt-checklist">
              <div className="nt-section-title">{tr("Ellenőrzőlista", "Checklist")}</div>
              {draft.checklist.map((item, index) => (
                <label key={item.id} className="nt-check" data-testid="nt-check-item" data-text={item.text}>
                  <input
                    type="checkbox"
                    checked={item.done}
                    onChange={() =>
                      edit({
                        checklist: draft.checklist.map((c, k) => (k === index ? { ...c, done: !c.done } : c)),
                      })
                    }
                  />
                  <span className={item.done ? "done" : ""}>{item.text}</span>
                  <button
                    className="pj-btn small"
                    onClick={(event) => {
                      event.preventDefault();
                      edit({ checklist: draft.checklist.filter((_, k) => k !== index) });
                    }}
                  >
                    <Trash2 size={11} />
                  </button>
                </label>
              ))}
              <div className="pj-row">
                <input
                  className="pj-input pj-grow"
                  data-testid="nt-check-new"
                  placeholder={tr("Új tétel", "New item")}
                  value={newItem}
                  onChange={(event) => setNewItem(event.target.value)}
                  onKeyDown={(event) => {
                    if (event.key !== "Enter" || !newItem.trim()) return;
                    edit({
                      checklist: [
                        ...draft.checklist,
                        { id: `nc_${Date.now()}_${draft.checklist.length}`, text: newItem.trim(), done: false },
                      ],
                    });
                    setNewItem("");
                  }}
                />
              </div>
            </div>

            <div className="nt-section" data-testid="nt-attachments">
              <div className="nt-section-title">{tr("Csatolmányok", "Attachments")}</div>
              {draft.attachments.map((attachment, index) => (
                <div
                  key={attachment.id}
                  className="pj-row nt-attachment"
                  data-testid="nt-attachment"
                  data-uri={attachment.uri}
                >
                  <FileText size={12} />
                  <span className="pj-grow">{attachment.name || attachment.uri}</span>
                  <span className="nt-muted">{attachment.uri}</span>
                  <button
                    className="pj-btn small"
                    onClick={() => edit({ attachments: draft.attachments.filter((_, k) => k !== index) })}
                  >
                    <Trash2 size={11} />
                  </button>
                </div>
              ))}
              <div className="pj-row">
                <input
                  className="pj-input"
                  data-testid="nt-attach-name"
                  placeholder={tr("Név", "Name")}
                  value={attachName}
                  onChange={(event) => setAttachName(event.target.value)}
                />
                <input
                  className="pj-input pj-grow"
                  data-testid="nt-attach-uri"
                  placeholder="local:///…"
                  value={attachUri}
                  onChange={(event) => setAttachUri(event.target.value)}
                />
                <button
                  className="pj-btn"
                  data-testid="nt-attach-add"
                  disabled={!attachUri.trim()}
                  onClick={() => {
                    const uri = attachUri.trim();
                    const name = attachName.trim() || uri.split("/").pop() || uri;
                    edit({ attachments: [...draft.attachments, { id: `att_${Date.now()}`, name, uri, kind: "file" }] });
                    setAttachName("");
                    setAttachUri("");
                  }}
                >
                  <Plus size={12} />
                </button>
              </div>
            </div>

            <div className="nt-section" data-testid="nt-promote">
              <div className="nt-section-title">{tr("Feladat a jegyzetből", "Task from this note")}</div>
              {/* A note linked to a task is promoted once: another promotion would make a second task. */}
              <div className="pj-row" style={draft.linked_task_id ? { display: "none" } : undefined}>
                <select
                  className="pj-input pj-grow"
                  data-testid="nt-promote-project"
                  value={promoteProject}
                  onChange={(event) => setPromoteProject(event.target.value)}
                >
                  <option value="">{tr("Válassz projektet…", "Choose a project…")}</option>
                  {projects.map((project) => (
                    <option key={project.id} value={project.id}>
                      {project.name}
                    </option>
                  ))}
                </select>
                <label className="nt-check">
                  <input
                    type="checkbox"
                    data-testid="nt-promote-subtasks"
                    checked={promoteSubtasks}
                    onChange={(event) => setPromoteSubtasks(event.target.checked)}
                  />
                  {tr("Lista alfeladatokként", "Checklist as sub-tasks")}
                </label>
                <button
                  className="pj-btn primary"
                  data-testid="nt-promote-go"
                  disabled={!promoteProject}
                  onClick={() => void promote()}
                >
                  <Send size={12} /> {tr("Feladattá", "Make a task")}
                </button>
              </div>
              {draft.linked_task_id && (
                <div className="nt-muted" data-testid="nt-linked">
                  {tr("Kapcsolt projekt:", "Linked project:")} {projectName(draft.linked_project_id)}
                </div>
              )}
            </div>
          </div>
        )}
      </div>
    </div>
  );
}
