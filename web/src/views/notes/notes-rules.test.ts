import { describe, expect, it } from "vitest";
import { filterNotes, isNoteUpdated, noteColorHex, noteFacets, parseLabels, type Note } from "./notes-rules";

const note = (fields: Partial<Note>): Note => ({
  id: "n",
  title: "",
  body: "",
  color: "default",
  pinned: false,
  archived: false,
  labels: [],
  checklist: [],
  linked_project_id: "",
  linked_task_id: "",
  folder: "",
  parent_note_id: "",
  attachments: [],
  sync_scope: "default",
  share_scope: "private",
  created_at_ms: 0,
  updated_at_ms: 0,
  ...fields,
});

describe("notes rules", () => {
  it("resolves palette ids and hex colours, and nothing else", () => {
    expect(noteColorHex("default")).toBeNull();
    expect(noteColorHex(" Amber ")).toBe("#F59E0B");
    expect(noteColorHex("#abc")).toBe("#ABC");
    expect(noteColorHex(" #10b981 ")).toBe("#10B981");
    expect(noteColorHex("crimson")).toBeNull();
    expect(noteColorHex("red; background:url(x)")).toBeNull();
  });

  it("filters by archive, folder, label and search", () => {
    const notes = [
      note({ id: "a", title: "Plan", folder: "work", labels: ["x"] }),
      note({ id: "b", body: "groceries", checklist: [{ id: "1", text: "Milk", done: false }] }),
      note({ id: "c", title: "Old", archived: true }),
      note({ id: "d", title: "Milk brands", parent_note_id: "b" }),
    ];
    const base = { search: "", archived: false, folder: "all", label: "all" };
    expect(filterNotes(notes, base).map((n) => n.id)).toEqual(["a", "b"]);
    expect(filterNotes(notes, { ...base, folder: "none" }).map((n) => n.id)).toEqual(["b"]);
    expect(filterNotes(notes, { ...base, folder: "work" }).map((n) => n.id)).toEqual(["a"]);
    expect(filterNotes(notes, { ...base, label: "x" }).map((n) => n.id)).toEqual(["a"]);
    expect(filterNotes(notes, { ...base, search: "milk" }).map((n) => n.id)).toEqual(["b", "d"]);
    expect(filterNotes(notes, { ...base, archived: true }).map((n) => n.id)).toEqual(["c"]);
    expect(noteFacets(notes)).toEqual({ folders: ["work"], labels: ["x"] });
  });

  it("parses labels and recognises the broadcast message", () => {
    expect(parseLabels(" a, ,b,a ")).toEqual(["a", "b"]);
    expect(isNoteUpdated({ type: "note-updated", noteId: "n", ts: 1 })).toBe(true);
    expect(isNoteUpdated({ type: "other" })).toBe(false);
    expect(isNoteUpdated(null)).toBe(false);
  });
});
