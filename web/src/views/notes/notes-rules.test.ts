import { describe, expect, it } from "vitest";
import { english as en } from "../../i18n/fixed-language.test-support";
import {
  addLabel,
  appendSnippet,
  applySnippet,
  attachmentName,
  filterNotes,
  isCustomColor,
  isNoteUpdated,
  labelSuggestions,
  mergedChecklist,
  noteColorHex,
  noteFacets,
  noteFileName,
  noteMarkdown,
  notesCloudSyncOn,
  priorityOf,
  promoteStart,
  taskColumns,
  taskCount,
} from "./notes-rules";
import { sampleNote as note } from "./test-fixtures";
import { uniqueCommaList } from "../../helpers/typed-lists";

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
    expect(uniqueCommaList(" a, ,b,a ")).toEqual(["a", "b"]);
    expect(isNoteUpdated({ type: "note-updated", noteId: "n", ts: 1 })).toBe(true);
    expect(isNoteUpdated({ type: "other" })).toBe(false);
    expect(isNoteUpdated(null)).toBe(false);
  });
});

describe("the checklist merge", () => {
  const item = (id: string, text: string, done = false) => ({ id, text, done });
  const cases: Array<{
    name: string;
    base: ReturnType<typeof item>[];
    mine: ReturnType<typeof item>[];
    theirs: ReturnType<typeof item>[];
    merged: ReturnType<typeof item>[];
  }> = [
    {
      name: "a tick given elsewhere stays when another item is added here",
      base: [item("a", "Milk")],
      mine: [item("a", "Milk"), item("b", "Bread")],
      theirs: [item("a", "Milk", true)],
      merged: [item("a", "Milk", true), item("b", "Bread")],
    },
    {
      name: "each side keeps the field it changed",
      base: [item("a", "Milk")],
      mine: [item("a", "Oat milk")],
      theirs: [item("a", "Milk", true)],
      merged: [item("a", "Oat milk", true)],
    },
    {
      name: "an untick here wins over the stored tick it saw",
      base: [item("a", "Milk", true)],
      mine: [item("a", "Milk", false)],
      theirs: [item("a", "Milk", true)],
      merged: [item("a", "Milk", false)],
    },
    {
      name: "a removal on either side goes through unless changed on the other",
      base: [item("a", "Milk"), item("b", "Bread"), item("c", "Eggs")],
      mine: [item("b", "Bread"), item("c", "Eggs", true)],
      theirs: [item("a", "Milk"), item("b", "Bread")],
      merged: [item("b", "Bread"), item("c", "Eggs", true)],
    },
    {
      name: "items added elsewhere follow this side's",
      base: [item("a", "Milk")],
      mine: [item("a", "Milk"), item("b", "Bread")],
      theirs: [item("a", "Milk"), item("x", "Tea")],
      merged: [item("a", "Milk"), item("b", "Bread"), item("x", "Tea")],
    },
  ];
  for (const c of cases) {
    it(c.name, () => {
      expect(mergedChecklist(c.base, c.mine, c.theirs)).toEqual(c.merged);
    });
  }
});

describe("note colours, labels and filters", () => {
  it.each([
    ["#abc", "#ABC", true],
    ["#F59E0B", "#F59E0B", false],
    ["purple", null, false],
    ["  ", null, false],
    ["#12345", null, false],
  ])("colour %j resolves to %j (custom: %j)", (color, hex, custom) => {
    expect(noteColorHex(color)).toBe(hex);
    expect(isCustomColor(color)).toBe(custom);
  });

  it.each([
    [[], " ##work, ", ["work"]],
    [["Work"], "work", ["Work"]],
    [["a"], "  ", ["a"]],
    [["a"], "#b", ["a", "b"]],
  ])("labels %j with %j typed are %j", (labels, typed, next) => {
    expect(addLabel(labels, typed)).toEqual(next);
  });

  it("suggests labels in use and not on the note, five in the compact form and eight otherwise", () => {
    const inUse = Array.from({ length: 10 }, (_, i) => `l${i}`);
    expect(labelSuggestions(inUse, ["L0"], true)).toEqual(["l1", "l2", "l3", "l4", "l5"]);
    expect(labelSuggestions(inUse, [], false)).toHaveLength(8);
  });

  it("keeps tasks or plain notes by type, and counts the top-level linked notes", () => {
    const list = [
      note({ id: "a", linked_project_id: "p" }),
      note({ id: "b" }),
      note({ id: "c", linked_project_id: "p", parent_note_id: "a" }),
      note({ id: "d", linked_project_id: "p", archived: true }),
    ];
    const base = { search: "", archived: false, folder: "all", label: "all" };
    expect(filterNotes(list, { ...base, type: "tasks" }).map((n) => n.id)).toEqual(["a"]);
    expect(filterNotes(list, { ...base, type: "notes" }).map((n) => n.id)).toEqual(["b"]);
    expect(taskCount(list, false)).toBe(1);
    expect(taskCount(list, true)).toBe(1);
  });

  it.each([
    [true, { cloud_sync_enabled: true }, true],
    [true, { cloud_sync_enabled: true, notes: false }, false],
    [true, { cloud_sync_enabled: false }, false],
    [false, { cloud_sync_enabled: true }, false],
    [true, null, false],
  ])("signed in %j with mask %j: notes cloud sync %j", (auth, mask, on) => {
    expect(notesCloudSyncOn(auth, mask)).toBe(on);
  });
});

describe("linked tasks and promotion", () => {
  const project = {
    id: "p",
    name: "P",
    color: "#000",
    tasks: [{ id: "t", title: "T", status: "col_b", priority: "bogus", board_id: "b2" }],
    boards: [
      { id: "b1", name: "One", columns: [{ id: "col_a", name: "A", color: "", is_done: false }] },
      { id: "b2", name: "Two", columns: [{ id: "col_b", name: "B", color: "", is_done: true }] },
    ],
  };
  it("offers the task's board's columns, else the first board's, else the default three", () => {
    expect(taskColumns(project, project.tasks[0], en).map((c) => c.id)).toEqual(["col_b"]);
    expect(taskColumns(project, { ...project.tasks[0], board_id: "gone" }, en).map((c) => c.id)).toEqual(["col_a"]);
    expect(taskColumns({ ...project, boards: [] }, project.tasks[0], en).map((c) => c.name)).toEqual([
      "To Do",
      "In Progress",
      "Done",
    ]);
  });
  it("shows an unknown priority as medium", () => {
    expect(priorityOf("bogus").en).toBe("Medium");
    expect(priorityOf("urgent").hex).toBe("#DC2626");
  });
  it("starts a promotion on the first board and column, else default and todo", () => {
    expect(promoteStart(project)).toEqual({ projectId: "p", boardId: "b1", status: "col_a" });
    expect(promoteStart({ ...project, boards: [] })).toEqual({ projectId: "p", boardId: "default", status: "todo" });
    expect(promoteStart(undefined)).toEqual({ projectId: "", boardId: "default", status: "todo" });
  });
});

describe("the Markdown export", () => {
  it("writes the title, the meta line, body, checklist, attachments and sub-notes", () => {
    const text = noteMarkdown(
      note({
        title: "Plan",
        body: "  Body text \n",
        folder: "work",
        labels: ["a", "b"],
        linked_project_id: "p",
        share_scope: "shared",
        checklist: [
          { id: "1", text: "one", done: true },
          { id: "2", text: "two", done: false },
        ],
        attachments: [{ id: "x", name: "spec", uri: "local:///s.pdf", kind: "file" }],
      }),
      [note({ title: "", body: " child " }), note({ title: "Empty", body: "" })],
      "Launch",
      en,
    );
    expect(text).toBe(
      [
        "# Plan",
        "",
        "> Folder: work · Labels: #a, #b · Project: Launch · Sharing: shared",
        "",
        "Body text",
        "",
        "## Checklist",
        "- [x] one",
        "- [ ] two",
        "",
        "## Attachments",
        "- [file] spec: local:///s.pdf",
        "",
        "## Sub-notes",
        "",
        "### Sub-note",
        "",
        "child",
        "",
        "### Empty",
        "",
      ].join("\n"),
    );
  });
  it("has no meta line for a private note without folder, labels or project", () => {
    expect(noteMarkdown(note({ title: "" }), [], "", en)).toBe("# Note\n\n\n");
  });
  it.each([
    ["Árvíztűrő Tükörfúrógép!", "árvíztűrő-tükörfúrógép.md"],
    ["  --Hello, World--  ", "hello-world.md"],
    ["!!!", "note.md"],
    ["snake_case-ok", "snake_case-ok.md"],
  ])("file name of %j is %j", (title, name) => {
    expect(noteFileName(title)).toBe(name);
  });
});

describe("the Markdown toolbar", () => {
  it.each([
    ["abc", 1, 2, { prefix: "**", suffix: "**", placeholder: "bold" }, "a**b**c", 3, 4],
    ["", 0, 0, { prefix: "# ", suffix: "", placeholder: "Heading" }, "# Heading", 2, 9],
    ["x", 1, 1, { prefix: "[", suffix: "](https://)", placeholder: "link" }, "x[link](https://)", 2, 6],
  ])("wraps %j [%i,%i]", (text, start, end, snippet, next, from, to) => {
    expect(applySnippet(text, start, end, snippet)).toEqual({ text: next, start: from, end: to });
  });
  it("appends on a new line without a text area", () => {
    expect(appendSnippet("body", { prefix: "- [ ] ", suffix: "", placeholder: "Task" })).toBe("body\n- [ ] Task");
    expect(appendSnippet("", { prefix: "> ", suffix: "", placeholder: "Quote" })).toBe("> Quote");
  });
  it.each([
    ["", "local:///a/b/", "b"],
    ["Mine", "local:///a", "Mine"],
    ["", "///", "///"],
  ])("attachment named %j at %j is %j", (typed, uri, name) => {
    expect(attachmentName(typed, uri)).toBe(name);
  });
});
