// Notes (module `wendolary`): a card board of notes with colours, labels, folders, checklists,
// sub-notes, attachments and links to project tasks. New notes are written in the inline
// composer, existing ones in the editor; both save by themselves. A note can be promoted into a
// project task on a chosen board and column. Windows of one browser tell each other of saved
// notes and reload; with the notes in the cloud sync the profile is pushed 3 s after the last
// change.
import { ReadFailure } from "../../components/ReadFailure";
import { Archive, FolderPlus, RefreshCw } from "lucide-react";
import { Fragment, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { api, hasSocket } from "../../shell/api";
import { openNotesSocket } from "../../shell/addresses";
import type { ModuleViewProps } from "../../shell/views";
import { openNoteWindow } from "../../shell/bridge/commands";
import { loadProfileDocument } from "../../shell/profile-document";
import { readAuthStatus } from "../../shell/account";
import { firstPageQuery, firstPageThenWhole } from "../../helpers/list-page";
import { downloadText } from "../../helpers/saveFile";
import { readViewCache, writeViewCache } from "../../helpers/viewCache";
import { isStaleSave, STALE_RECORD_TEXT } from "../../helpers/stale-record";
import { serviceText } from "../../helpers/service-texts";
import "../../helpers/service-text-tables/notes";
import { NoteCard } from "./NoteCard";
import { EnterInput } from "../../components/EnterInput";
import { Select } from "../../components/Select";
import { valueOptions, withAllOption } from "../../components/select-options";
import { TextInput } from "../../components/TextInput";
import { NoteComposer } from "./NoteComposer";
import { editorSaveBody, NoteEditor } from "./NoteEditor";
import { PromoteDialog, SyncBar, type PromoteRequest } from "./PromoteDialog";
import {
  clockTime,
  filterNotes,
  noteFacets,
  noteFileName,
  noteMarkdown,
  notesCloudSyncOn,
  taskCount,
  type Note,
  type ProjectRow,
} from "./notes-rules";
import { NoteSaver, type HeldEdit } from "./note-saver";
import { keptSlot } from "../../helpers/kept-state";
import { localizedBoard } from "../projects/project-rules";
import { syncNotesNow, withNotesCloudSync } from "./notes-cloud-sync";
import { announceNote, hearNotes } from "./notes-signal";
import "../projects/projects.css";
import "./notes.css";
import { errorText } from "../../components/error-text";
import { useLiveLoad } from "../../components/useLiveLoad";
import { useAnswerOrder } from "../../components/answer-order";
import { parsePageAddress } from "../../shell/modes";

const kCacheKey = "wendolary_v1";
const kCloudPushMs = 3000;
// The note edits waiting for a choice between two windows' values, kept while another module shows.
const kHeldEdits = keptSlot("wendolary.held-edits", () => new Map<string, HeldEdit>());
// Cards drawn at first and added each time the end of the board scrolls into view.
const kCardPage = 120;
type Doc = Record<string, unknown>;

const asProjects = (list: unknown): ProjectRow[] =>
  Array.isArray(list)
    ? (list as ProjectRow[]).map((p) => ({
        id: p.id,
        name: p.name,
        color: p.color,
        tasks: p.tasks ?? [],
        boards: p.boards ?? [],
      }))
    : [];

export default function WendolaryView(props: ModuleViewProps) {
  const { tr, trf, bcp47 } = useI18n();
  // Every notice of the notes goes out in the page's language, the service's own texts too.
  const showToast = props.showToast;
  const toast = useCallback((text: string) => showToast(serviceText(text, tr)), [showToast, tr]);
  const cached = useMemo(() => readViewCache<{ notes: Note[]; projects: ProjectRow[] }>(kCacheKey), []);
  const [notes, setNotes] = useState<Note[]>(cached?.notes ?? []);
  const [projects, setProjects] = useState<ProjectRow[]>(asProjects(cached?.projects));
  const [search, setSearch] = useState("");
  const [archived, setArchived] = useState(false);
  const [folder, setFolder] = useState("all");
  const [type, setType] = useState("all");
  const [label, setLabel] = useState("all");
  const [ownFolders, setOwnFolders] = useState<string[]>([]);
  const [newFolder, setNewFolder] = useState<string | null>(null);
  // A note window (`?app=wendolary&note=<id>`, the id trimmed) shows only that note's editor; a
  // blank id, or a note named in a window of another module or of none, is no note window.
  const [standaloneId] = useState(() => parsePageAddress(window.location.search).noteId ?? "");
  const [loaded, setLoaded] = useState(false);
  // Why the board could not be read, until a read succeeds: shown in place of "No notes."
  const [readError, setReadError] = useState("");
  const [selectedId, setSelectedId] = useState(standaloneId);
  const openId = useRef(selectedId);
  openId.current = selectedId;
  const [promoteNote, setPromoteNote] = useState<Note | null>(null);
  const [promoteProject, setPromoteProject] = useState("");
  const [auth, setAuth] = useState(false);
  const [profile, setProfile] = useState<Doc | null>(null);
  const [lastSync, setLastSync] = useState(0);
  const [syncBusy, setSyncBusy] = useState(false);
  // A save sends only the fields edited since the note was loaded or last saved, with that copy's
  // revision, so that it never undoes another window's change of another field.
  const [saver] = useState(
    () =>
      new NoteSaver(
        async (note, base, keepalive) =>
          await api.notesUpdate(note.id, { body: editorSaveBody(note, base), ...(keepalive ? { keepalive } : {}) }),
        undefined,
        kHeldEdits.read(),
      ),
  );

  // Whether the notes shown are all of them (not the first page, nor nothing yet).
  const allNotes = useRef(Boolean(cached));
  // The board is read again on each signal, focus and sync: a list asked earlier that answers
  // after a later one is dropped, so that it does not put back an older board.
  const loadOrder = useAnswerOrder();
  const load = useCallback(async () => {
    const asked = loadOrder();
    try {
      // Before the first whole list, its first page shows at once; the whole one follows.
      const [list, projectList] = await firstPageThenWhole<Note, [unknown, unknown]>(
        () => api.notesList({ query: firstPageQuery() }),
        (page) => asked.newest() && setNotes(page),
        // A note window waits for the whole list: "not found" is said only of that.
        () => allNotes.current || Boolean(standaloneId),
        () => Promise.all([api.notesList(), api.projectsList().catch(() => [] as unknown[])]),
      );
      if (!asked.show()) return;
      allNotes.current = true;
      const rows = asProjects(projectList);
      // The note open in the editor is not in the whole list: another window deleted it. Its
      // unsent edit is dropped, so that no save goes to a note that is no longer there, and the
      // board closes the editor and says so (a note window shows its own "not found" line).
      const open = openId.current;
      if (open && !(list as Note[]).some((note) => note.id === open)) {
        saver.discard(open);
        if (!standaloneId) {
          openId.current = "";
          setSelectedId("");
          toast(
            tr("Ez a jegyzet nem található vagy már törölve lett.", "This note was not found or has been deleted."),
          );
        }
      }
      setNotes(list as Note[]);
      setProjects(rows);
      setLoaded(true);
      setReadError("");
      // The first project (its first board and column) is the promotion's start.
      setPromoteProject((current) => current || rows[0]?.id || "");
      writeViewCache(kCacheKey, { notes: list, projects: rows });
    } catch (failure) {
      if (asked.newest()) setReadError(errorText(failure));
    }
  }, [toast, tr, standaloneId, loadOrder, saver]);
  useEffect(() => {
    void load();
  }, [load]);

  // Whether the notes are part of the cloud sync: signed in, cloud sync on, notes not masked.
  useLiveLoad(
    null,
    () => Promise.all([readAuthStatus(), loadProfileDocument()]),
    ([answer, doc]) => {
      setAuth(answer?.authenticated === true);
      setProfile(doc as Doc | null);
    },
  );
  const mask = (profile?.sync_mask ?? null) as Record<string, unknown> | null;
  const syncOn = notesCloudSyncOn(auth, mask);
  const syncOnRef = useRef(syncOn);
  syncOnRef.current = syncOn;

  // After every saved change: the other windows hear of it, and with the notes in the cloud
  // sync the profile is pushed 3 s after the last change (a failure is silent).
  const pushTimer = useRef<number | undefined>(undefined);
  const announce = useCallback((noteId: string) => {
    announceNote(noteId);
    if (!syncOnRef.current || noteId === "*") return;
    window.clearTimeout(pushTimer.current);
    pushTimer.current = window.setTimeout(() => {
      api
        .profileCloudPush({ body: {} })
        .then(() => setLastSync(Date.now()))
        .catch(() => undefined);
    }, kCloudPushMs);
  }, []);
  useEffect(() => () => window.clearTimeout(pushTimer.current), []);

  // The sync handler: the profile (with the notes) taken from the cloud and the local one sent.
  const syncNow = syncNotesNow;
  const enableSync = async (): Promise<{ ok: boolean; error?: string }> => {
    try {
      const doc = ((await api.profileGet()) ?? profile ?? {}) as Doc;
      const saved = (await api.profilePut({ body: withNotesCloudSync(doc) })) as Doc;
      setProfile(saved);
      return await syncNow();
    } catch (failure) {
      return { ok: false, error: errorText(failure) };
    }
  };
  // The first cloud sync: once, on the main board, when the notes are in the cloud sync.
  const firstSync = useRef(false);
  useEffect(() => {
    if (standaloneId || !syncOn || firstSync.current) return;
    firstSync.current = true;
    void syncNow().then((result) => {
      if (!result.ok) return;
      setLastSync(Date.now());
      void load();
    });
  }, [standaloneId, syncOn, syncNow, load]);
  // A sync started from the sync bar: the bar's buttons wait, and a success reads the board again.
  const pressSync = async (action: typeof syncNow, done: string, failed: string) => {
    // A sync from the bar stands for the first one: turning the sync on starts no second.
    firstSync.current = true;
    setSyncBusy(true);
    const result = await action();
    setSyncBusy(false);
    if (result.ok) {
      setLastSync(Date.now());
      await load();
      toast(done);
    } else toast(result.error || failed);
  };
  const pressSyncNow = () =>
    pressSync(
      syncNow,
      tr("Wendolary felhő szinkron kész.", "Wendolary cloud sync complete."),
      tr("Szinkron hiba", "Sync failed"),
    );
  const pressEnable = () =>
    pressSync(
      enableSync,
      tr("Wendolary felhő szinkron bekapcsolva és szinkronizálva!", "Wendolary cloud sync enabled & synced!"),
      tr("Bekapcsolási hiba", "Enable failed"),
    );

  // Another window saved a note, the service told of a change, or the window got the focus:
  // read the board again. A note window does so too: its editor takes the newer copy while it
  // holds no edit of its own, and with an edit it keeps the typed text and offers the reload.
  useEffect(() => {
    const stopHearing = hearNotes(() => void load());
    const onFocus = () => void load();
    window.addEventListener("focus", onFocus);
    const closeSocket = hasSocket("/ws/notes")
      ? openNotesSocket((message) => {
          if ((message as { type?: string })?.type === "notes_updated") void load();
        })
      : () => {};
    return () => {
      closeSocket();
      stopHearing();
      window.removeEventListener("focus", onFocus);
    };
  }, [load]);

  const replaceNote = (next: Note) => setNotes((list) => list.map((n) => (n.id === next.id ? next : n)));
  const stored = (note: Note) => {
    replaceNote(note);
    announce(note.id);
  };
  const created = (note: Note) => {
    // A board asked before the note was stored does not hold it: it is not taken.
    loadOrder().show();
    saver.stored(note);
    setNotes((list) => [note, ...list.filter((n) => n.id !== note.id)]);
    announce(note.id);
  };
  const reloadNote = async (id: string) => {
    try {
      const list = await api.notesList();
      setNotes(list);
      return list.find((note) => note.id === id) ?? null;
    } catch (failure) {
      toast(errorText(failure));
      return null;
    }
  };

  // A card's change: one field, sent with the card's revision. Answers whether it was stored.
  const patch = async (note: Note, change: Partial<Note>): Promise<boolean> => {
    try {
      const answer = await api.notesUpdate(note.id, {
        body: { ...change, expected_updated_at_ms: note.updated_at_ms },
      });
      saver.rebase(answer);
      stored(answer);
      return true;
    } catch (failure) {
      if (isStaleSave(failure)) {
        toast(tr(STALE_RECORD_TEXT.hu, STALE_RECORD_TEXT.en));
        void load();
        return false;
      }
      toast(errorText(failure));
      return false;
    }
  };
  const remove = async (note: Note) => {
    try {
      await api.notesDelete(note.id);
      // A board asked before the delete answered still holds the note: it is not taken.
      loadOrder().show();
      saver.discard(note.id);
      setNotes((list) => list.filter((n) => n.id !== note.id));
      if (selectedId === note.id) setSelectedId("");
      announce(note.id);
    } catch (failure) {
      toast(errorText(failure));
    }
  };
  const taskStatus = async (projectId: string, taskId: string, status: string) => {
    try {
      const task = await api.projectsUpdateTask(projectId, taskId, { body: { status } });
      setProjects((list) =>
        list.map((p) => (p.id === projectId ? { ...p, tasks: p.tasks.map((t) => (t.id === taskId ? task : t)) } : p)),
      );
      toast(tr("Projektfeladat státusza frissítve.", "Linked task status updated."));
    } catch (failure) {
      toast(errorText(failure));
    }
  };
  // The service's own board keeps its Hungarian names; it is shown in the page's language, as the
  // projects view shows it (names the user gave stay as they are).
  const shownProjects = useMemo(
    () => projects.map((p) => ({ ...p, boards: p.boards.map((board) => localizedBoard(board, tr)) })),
    [projects, tr],
  );
  const projectName = (id: string) => projects.find((p) => p.id === id)?.name ?? id;
  const exportNote = (note: Note) => {
    const name = noteFileName(note.title);
    downloadText(
      name,
      noteMarkdown(
        note,
        notes.filter((n) => n.parent_note_id === note.id),
        projectName(note.linked_project_id),
        tr,
      ),
      "text/markdown",
    );
    toast(trf("Markdown exportálva: {0}", "Exported: {0}", [name]));
  };
  const popOut = (note: Note) => {
    if (selectedId === note.id) setSelectedId("");
    void openNoteWindow(note.id, note.title || tr("Jegyzet", "Note"));
  };
  const promote = async (request: PromoteRequest) => {
    if (!promoteNote) return;
    try {
      const result = (await api.notesToTask(promoteNote.id, { body: request })) as {
        note: Note;
        task: { title: string };
      };
      saver.stored(result.note);
      replaceNote(result.note);
      await load();
      setPromoteNote(null);
      setPromoteProject(request.project_id);
      announce(result.note.id);
      toast(trf("Átadva a Haldervinor feladatlistába: {0}", "Promoted to task: {0}", [result.task.title]));
    } catch (failure) {
      toast(errorText(failure));
    }
  };
  const openProject = props.onOpenHaldervinor;

  const visible = useMemo(
    () => filterNotes(notes, { search, archived, folder, label, type }),
    [notes, search, archived, folder, label, type],
  );
  const facets = useMemo(() => noteFacets(notes, ownFolders, bcp47), [notes, ownFolders, bcp47]);
  const tasksShown = taskCount(notes, archived);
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

  const selected = notes.find((note) => note.id === selectedId) ?? null;
  const noteTitle = selected?.title;
  useEffect(() => {
    if (standaloneId) document.title = `${noteTitle || tr("Jegyzet", "Note")} — Wendolary`;
  }, [standaloneId, noteTitle, tr]);

  const editor = selected && (
    <NoteEditor
      key={selected.id}
      note={selected}
      notes={notes}
      projects={shownProjects}
      saver={saver}
      standalone={Boolean(standaloneId)}
      folders={facets.folders}
      labelsInUse={facets.labels}
      showToast={toast}
      onClose={() => (standaloneId ? window.close() : setSelectedId(""))}
      onOpenNote={setSelectedId}
      onStored={stored}
      onCreated={created}
      onPromote={setPromoteNote}
      onOpenProject={standaloneId ? undefined : openProject}
      onTaskStatus={(p, t, s) => void taskStatus(p, t, s)}
      onPopOut={(note) => {
        setSelectedId("");
        void openNoteWindow(note.id, note.title || tr("Jegyzet", "Note"));
      }}
      onReloadNote={reloadNote}
    />
  );

  if (standaloneId) {
    return (
      <div className="view-column nt-view nt-standalone" data-testid="wendolary-view">
        {editor ??
          (!loaded ? (
            readError ? (
              <ReadFailure error={readError} onRetry={() => void load()} />
            ) : (
              <div className="nt-empty">{tr("Jegyzet betöltése...", "Loading note...")}</div>
            )
          ) : (
            <div className="nt-empty" data-testid="nt-missing">
              {tr("Ez a jegyzet nem található vagy már törölve lett.", "This note was not found or has been deleted.")}
              <button className="pj-btn" onClick={() => window.close()}>
                {tr("Bezárás", "Close")}
              </button>
            </div>
          ))}
      </div>
    );
  }

  const syncTime = lastSync || Number(profile?.updated_at_ms ?? 0);
  return (
    <div className="view-column nt-view" data-testid="wendolary-view">
      <SyncBar
        authenticated={auth}
        syncOn={syncOn}
        busy={syncBusy}
        time={syncTime ? clockTime(syncTime, bcp47) : "—"}
        onSyncNow={() => void pressSyncNow()}
        onEnable={() => void pressEnable()}
        onSettings={() => props.onOpenModule?.("sync")}
        onSignIn={() => props.onOpenModule?.("vault", { tab: "quendrial" })}
      />
      <div className="nt-toolbar pj-row">
        <TextInput
          className="pj-input pj-grow"
          testId="nt-search"
          placeholder={tr("Keresés a jegyzetekben…", "Search notes…")}
          value={search}
          onValue={setSearch}
        />
        <Select
          className="pj-input"
          testId="nt-folder-filter"
          aria-label={tr("Mappa", "Folder")}
          value={folder}
          onChange={setFolder}
          options={withAllOption(tr("Minden mappa", "All folders"), [
            { value: "none", label: tr("Mappa nélkül", "No folder") },
            ...valueOptions(facets.folders),
          ])}
        />
        {newFolder === null ? (
          <button
            className="pj-btn"
            data-testid="nt-folder-new"
            title={tr("Új mappa", "New folder")}
            onClick={() => setNewFolder("")}
          >
            <FolderPlus size={14} />
          </button>
        ) : (
          <EnterInput
            className="pj-input"
            testId="nt-folder-name"
            autoFocus
            value={newFolder}
            placeholder={tr("Mappa neve", "Folder name")}
            onValue={setNewFolder}
            onBlur={() => setNewFolder(null)}
            onEscape={() => setNewFolder(null)}
            onEnter={() => {
              const name = newFolder.trim();
              if (name) {
                setOwnFolders((list) => (list.includes(name) ? list : [...list, name]));
                setFolder(name);
              }
              setNewFolder(null);
            }}
          />
        )}
        <Select
          className="pj-input"
          testId="nt-type-filter"
          aria-label={tr("Típus", "Type")}
          value={type}
          onChange={setType}
          options={withAllOption(tr("Minden jegyzet", "All notes"), [
            { value: "notes", label: tr("Csak jegyzetek", "Notes only") },
            { value: "tasks", label: tr("Feladatok", "Tasks") },
          ])}
        />
        <span className="nt-muted" data-testid="nt-task-count" title={tr("Feladatok", "Tasks")}>
          {tasksShown}
        </span>
        <Select
          className="pj-input"
          testId="nt-label-filter"
          aria-label={tr("Címke", "Label")}
          value={label}
          onChange={setLabel}
          options={withAllOption(tr("Minden címke", "All labels"), valueOptions(facets.labels))}
        />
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

      <div className="nt-board-column">
        <NoteComposer
          folderFilter={folder}
          labelsInUse={facets.labels}
          showToast={toast}
          onCreated={created}
          onUpdated={(note) => {
            saver.stored(note);
            stored(note);
          }}
          noteOnBoard={(id) => notes.find((note) => note.id === id)}
        />
        <div className="nt-board" data-testid="nt-board">
          {readError && <ReadFailure error={readError} onRetry={() => void load()} />}
          {visible.length === 0 && !readError && <div className="nt-empty">{tr("Nincs jegyzet.", "No notes.")}</div>}
          {visible.slice(0, cardLimit).map((note, index, shown) => {
            // Pinned notes come first under their own heading; the rest are labelled only when
            // pinned notes stand above them.
            const heading =
              index === 0 && note.pinned
                ? tr("KITŰZÖTT", "PINNED")
                : !note.pinned && index > 0 && shown[index - 1].pinned
                  ? tr("EGYÉB JEGYZETEK", "OTHER NOTES")
                  : "";
            // No heading renders nothing (null), never an empty text: a text node that turns into
            // the heading's element while the cards reorder made the renderer insert before a
            // node it had already taken out of the board.
            return (
              <Fragment key={note.id}>
                {heading !== "" ? (
                  <div className="nt-section-heading" data-testid="nt-section-heading">
                    {heading}
                  </div>
                ) : null}
                <NoteCard
                  note={note}
                  subCount={notes.filter((n) => n.parent_note_id === note.id).length}
                  project={shownProjects.find((p) => p.id === note.linked_project_id)}
                  activeLabel={label}
                  onOpen={(n) => setSelectedId(n.id)}
                  onPatch={patch}
                  onTaskStatus={(p, t, s) => void taskStatus(p, t, s)}
                  onPromote={setPromoteNote}
                  onOpenProject={openProject}
                  onExport={exportNote}
                  onPopOut={popOut}
                  onDelete={(n) => void remove(n)}
                  onFolder={setFolder}
                  onLabel={(name) => setLabel((current) => (current === name ? "all" : name))}
                  onItemAdded={() => toast(tr("Feladat hozzáadva a jegyzethez.", "Task added to note."))}
                />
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
      {editor}
      {promoteNote && (
        <PromoteDialog
          note={promoteNote}
          projects={shownProjects}
          chosenProject={promoteProject}
          onClose={() => setPromoteNote(null)}
          onSubmit={promote}
        />
      )}
    </div>
  );
}
