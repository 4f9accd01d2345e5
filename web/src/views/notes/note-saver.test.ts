import { describe, expect, it } from "vitest";
import { RequestFailure } from "../../shell/connection";
import { NoteSaver } from "./note-saver";
import type { Note } from "./notes-rules";
import { sampleNote as note } from "./test-fixtures";

/** A service whose answers the test releases one by one, keeping what arrived in order. */
function slowService() {
  const arrived: string[] = [];
  const waiting: Array<() => void> = [];
  let inFlight = 0;
  let overlapped = false;
  const send = (sent: Note) =>
    new Promise<Note>((resolve, reject) => {
      if (++inFlight > 1) overlapped = true;
      waiting.push(() => {
        inFlight--;
        if (sent.body === "refused") reject(new Error("disk full"));
        else {
          arrived.push(sent.body);
          resolve(sent);
        }
      });
    });
  const releaseAll = async () => {
    for (let turn = 0; turn < 20; turn++) {
      await new Promise((resolve) => setTimeout(resolve, 0));
      waiting.splice(0).forEach((answer) => answer());
    }
  };
  return { send, arrived, releaseAll, overlapped: () => overlapped };
}

describe("note saver", () => {
  it("never overlaps saves and sends the newest edit last", async () => {
    const service = slowService();
    const saver = new NoteSaver(service.send);
    saver.stored(note({ body: "" }));
    saver.edit(note({ body: "a" }));
    const first = saver.save("n");
    // The first save is on its way when the next edits come.
    await new Promise((resolve) => setTimeout(resolve, 0));
    saver.edit(note({ body: "ab" }));
    const second = saver.save("n");
    saver.edit(note({ body: "abc" }));
    const third = saver.save("n");
    await service.releaseAll();
    await Promise.all([first, second, third]);
    expect(service.overlapped()).toBe(false);
    // The second save already sends the newest text; the third finds nothing left to send.
    expect(service.arrived).toEqual(["a", "abc"]);
    expect(saver.dirty(note({ body: "abc" }))).toBe(false);
  });

  it("keeps an edit of a note after another note is edited", async () => {
    const service = slowService();
    const saver = new NoteSaver(service.send);
    saver.stored(note({ id: "a" }));
    saver.stored(note({ id: "b" }));
    saver.edit(note({ id: "a", body: "typed in a" }));
    saver.edit(note({ id: "b", body: "typed in b" }));
    const saves = [saver.save("a"), saver.save("b")];
    await service.releaseAll();
    await Promise.all(saves);
    expect(service.arrived).toEqual(["typed in a", "typed in b"]);
  });

  it.each([
    { case: "an unchanged note", edits: [] as string[], sent: [] as string[], ok: true },
    { case: "a refused save", edits: ["refused"], sent: [], ok: false },
    { case: "a deleted note", edits: ["gone"], sent: [], ok: true, discard: true },
  ])("$case", async ({ edits, sent, ok, discard }) => {
    const service = slowService();
    const saver = new NoteSaver(service.send);
    saver.stored(note({ body: "stored" }));
    for (const body of edits) saver.edit(note({ body }));
    if (discard) saver.discard("n");
    const outcome = saver.save("n");
    await service.releaseAll();
    const result = await outcome;
    expect(result.ok).toBe(ok);
    if (!result.ok) expect(result.error).toBe("disk full");
    expect(service.arrived).toEqual(sent);
    // A refused edit is still waiting to be saved.
    if (!ok) expect(saver.dirty(note({ body: "refused" }))).toBe(true);
  });

  it("sends each save with the copy it was made from, and tells a stale save apart", async () => {
    const bases: Array<number | undefined> = [];
    let refuse = false;
    const saver = new NoteSaver(async (sent, base) => {
      bases.push(base?.updated_at_ms);
      if (refuse) throw new RequestFailure("changed elsewhere", 409);
      return { ...sent, updated_at_ms: (base?.updated_at_ms ?? 0) + 10 };
    });
    saver.stored(note({ body: "", updated_at_ms: 5 }));
    saver.edit(note({ body: "a", updated_at_ms: 5 }));
    expect((await saver.save("n")).ok).toBe(true);
    saver.edit(note({ body: "ab", updated_at_ms: 5 }));
    expect((await saver.save("n")).ok).toBe(true);
    // The second save names the revision the first one's answer carried.
    expect(bases).toEqual([5, 15]);
    refuse = true;
    saver.edit(note({ body: "abc" }));
    const refused = await saver.save("n");
    expect(refused).toMatchObject({ ok: false, stale: true });
    // The refused edit stays unsaved until the view reloads the note.
    expect(saver.dirty(note({ body: "abc" }))).toBe(true);
  });

  it("tells the edit not yet sent, which an editor opened again shows, and none once it is saved", async () => {
    const saver = new NoteSaver(async (sent) => ({ ...sent, updated_at_ms: 2 }));
    expect(saver.pending("n")).toBeUndefined();
    saver.stored(note({ body: "stored" }));
    expect(saver.pending("n")).toBeUndefined();
    saver.edit(note({ body: "typed" }));
    expect(saver.pending("n")?.body).toBe("typed");
    await saver.save("n");
    expect(saver.pending("n")).toBeUndefined();
    // An edit back to the stored text is nothing to send.
    saver.edit(note({ body: "typed" }));
    expect(saver.pending("n")).toBeUndefined();
  });
});
