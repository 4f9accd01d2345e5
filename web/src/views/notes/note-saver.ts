// Saves of edited notes, one at a time: an edit is recorded at once, and a save sends the newest
// edit of its note after every save already running, so the last edit always reaches the
// service, an older text never lands after a newer one, and a save asked for while the view goes
// away (or another note is opened) still sends what was typed.
import { noteFingerprint, type Note } from "./notes-rules";

export type SaveOutcome = { ok: true; note: Note | null } | { ok: false; error: string };

export class NoteSaver {
  private readonly latest = new Map<string, Note>();
  private readonly saved = new Map<string, string>();
  private chain: Promise<unknown> = Promise.resolve();
  private running = 0;

  constructor(
    private readonly send: (note: Note) => Promise<Note>,
    private readonly onBusy: (busy: boolean) => void = () => {},
  ) {}

  /** The note as the service holds it (loaded or answered): nothing of it needs saving. */
  stored(note: Note): void {
    this.saved.set(note.id, noteFingerprint(note));
    const pending = this.latest.get(note.id);
    if (pending && noteFingerprint(pending) === noteFingerprint(note)) this.latest.delete(note.id);
  }

  /** The newest edit of a note, to be sent by the next save. */
  edit(note: Note): void {
    this.latest.set(note.id, note);
  }

  /** The note was deleted: a save still queued for it sends nothing. */
  discard(id: string): void {
    this.latest.delete(id);
  }

  /** Whether the note's newest edit differs from what the service was last sent. */
  dirty(note: Note): boolean {
    return noteFingerprint(note) !== this.saved.get(note.id);
  }

  /** Sends the note's newest edit once every earlier save has ended; nothing when unchanged. */
  save(id: string): Promise<SaveOutcome> {
    const run = this.chain.then(() => this.saveNow(id));
    this.chain = run.catch(() => undefined);
    return run;
  }

  private async saveNow(id: string): Promise<SaveOutcome> {
    const note = this.latest.get(id);
    if (!note || !this.dirty(note)) return { ok: true, note: null };
    const print = noteFingerprint(note);
    if (this.running++ === 0) this.onBusy(true);
    try {
      const answer = await this.send(note);
      // What was sent is saved, even where the service tidied it (a trimmed title): the editor
      // keeps the typed text and saves nothing more for it.
      this.saved.set(id, print);
      if (this.latest.get(id) === note) this.latest.delete(id);
      return { ok: true, note: answer };
    } catch (failure) {
      return { ok: false, error: String((failure as Error)?.message ?? failure) };
    } finally {
      if (--this.running === 0) this.onBusy(false);
    }
  }
}
