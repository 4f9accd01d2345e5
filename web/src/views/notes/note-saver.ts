// Saves of edited notes, one at a time: an edit is recorded at once, and a save sends the newest
// edit of its note after every save already running, so the last edit always reaches the
// service, an older text never lands after a newer one, and a save asked for while the view goes
// away (or another note is opened) still sends what was typed. A save is sent with the note as
// the service last gave it (`base`): the view sends only what changed since, with its revision,
// and a save refused because another window changed the note is told apart (`stale`). The fields
// both windows changed, which the user has still to choose between, stay with the note's edit
// (`held`), so that an editor opened again on it offers the same choice; with `kept` they stay
// for the window's life, in a saver made again when the user comes back to the notes.
import type { FieldConflict } from "../../helpers/record-merge";
import { isStaleSave } from "../../helpers/stale-record";
import { noteFingerprint, type Note } from "./notes-rules";
import { errorText } from "../../components/error-text";

export type SaveOutcome = { ok: true; note: Note | null } | { ok: false; error: string; stale: boolean };

/** An edit waiting for the user's choice: the stored note it goes on, the edit, the choice. */
export interface HeldEdit {
  base: Note;
  edit: Note;
  conflicts: Array<FieldConflict<Note>>;
}

export class NoteSaver {
  private readonly latest = new Map<string, Note>();
  private readonly saved = new Map<string, string>();
  private readonly bases = new Map<string, Note>();
  private readonly conflicts = new Map<string, Array<FieldConflict<Note>>>();
  private chain: Promise<unknown> = Promise.resolve();
  private running = 0;

  constructor(
    private readonly send: (note: Note, base: Note | undefined, keepalive: boolean) => Promise<Note>,
    private readonly onBusy: (busy: boolean) => void = () => {},
    private readonly kept: Map<string, HeldEdit> = new Map(),
  ) {}

  /** The note as the service holds it (loaded or answered): nothing of it needs saving. */
  stored(note: Note): void {
    this.bases.set(note.id, note);
    this.saved.set(note.id, noteFingerprint(note));
    const pending = this.latest.get(note.id);
    if (pending && noteFingerprint(pending) === noteFingerprint(note)) this.latest.delete(note.id);
  }

  /** The service changed the note outside the editor (a pin from the board): the next save names
   *  this copy's revision and sends what the editor holds that differs from it. */
  rebase(note: Note): void {
    if (this.bases.has(note.id)) this.bases.set(note.id, note);
  }

  /** The note as the service last gave it: the copy the edit was made from. */
  base(id: string): Note | undefined {
    return this.bases.get(id);
  }

  /** The fields of the note's edit that another window changed too, not chosen between yet. */
  held(id: string): Array<FieldConflict<Note>> {
    const kept = this.kept.get(id);
    if (!this.conflicts.has(id) && kept) {
      this.stored(kept.base);
      this.edit(kept.edit);
      this.conflicts.set(id, kept.conflicts);
    }
    return this.conflicts.get(id) ?? [];
  }

  hold(id: string, conflicts: Array<FieldConflict<Note>>): void {
    const base = this.bases.get(id);
    const edit = this.latest.get(id);
    if (conflicts.length) this.conflicts.set(id, conflicts);
    else this.conflicts.delete(id);
    if (conflicts.length && base && edit) this.kept.set(id, { base, edit, conflicts });
    else this.kept.delete(id);
  }

  /** The newest edit of a note, to be sent by the next save. */
  edit(note: Note): void {
    this.latest.set(note.id, note);
    const kept = this.kept.get(note.id);
    if (kept) kept.edit = note;
  }

  /** The note was deleted: a save still queued for it sends nothing. */
  discard(id: string): void {
    this.latest.delete(id);
    this.conflicts.delete(id);
    this.kept.delete(id);
  }

  /** Forgets the note's unsaved edit: the view reloads it as the service holds it. */
  forget(id: string): void {
    this.latest.delete(id);
    this.conflicts.delete(id);
    this.kept.delete(id);
  }

  /** The note's edit not yet sent, when there is one. */
  pending(id: string): Note | undefined {
    const note = this.latest.get(id);
    return note && this.dirty(note) ? note : undefined;
  }

  /** Whether the note's newest edit differs from what the service was last sent. */
  dirty(note: Note): boolean {
    return noteFingerprint(note) !== this.saved.get(note.id);
  }

  /** Sends the note's newest edit once every earlier save has ended; nothing when unchanged.
   *  `keepalive` lets the request outlive the page (a save as the page is left or reloaded). */
  save(id: string, keepalive = false): Promise<SaveOutcome> {
    const run = this.chain.then(() => this.saveNow(id, keepalive));
    this.chain = run.catch(() => undefined);
    return run;
  }

  private async saveNow(id: string, keepalive: boolean): Promise<SaveOutcome> {
    const note = this.latest.get(id);
    if (!note || !this.dirty(note)) return { ok: true, note: null };
    const print = noteFingerprint(note);
    if (this.running++ === 0) this.onBusy(true);
    try {
      const answer = await this.send(note, this.bases.get(id), keepalive);
      // What was sent is saved, even where the service tidied it (a trimmed title): the editor
      // keeps the typed text and saves nothing more for it. The next save names the answer's
      // revision.
      this.saved.set(id, print);
      this.bases.set(id, { ...note, updated_at_ms: answer?.updated_at_ms ?? note.updated_at_ms });
      if (this.latest.get(id) === note) this.latest.delete(id);
      return { ok: true, note: answer };
    } catch (failure) {
      return { ok: false, error: errorText(failure), stale: isStaleSave(failure) };
    } finally {
      if (--this.running === 0) this.onBusy(false);
    }
  }
}
