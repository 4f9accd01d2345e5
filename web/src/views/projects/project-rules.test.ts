import { describe, expect, it } from "vitest";
import { english as en, english, hungarian as tr } from "../../i18n/fixed-language.test-support";
import {
  BOARD_TEMPLATES,
  DEPARTMENT_PRESETS,
  boardFromTemplate,
  departmentLabel,
  folderKindLabel,
  priorityLabel,
  projectStatusLabel,
  presetBoard,
  searchProjects,
  columnOf,
  defaultBoard,
  generatedId,
  projectTree,
  progress,
  quickChoices,
  tasksOfBoard,
  timelineOrder,
  usableBoards,
  type Project,
  type ProjectTask,
} from "./project-rules";
import { sampleProject, sampleTask } from "./test-fixtures";
import { commaList } from "../../helpers/typed-lists";

const task = (id: string, extra: Partial<ProjectTask> = {}): ProjectTask =>
  sampleTask({ id, project_id: "p", title: id, ...extra });
const project = (id: string, extra: Partial<Project> = {}): Project => sampleProject({ id, name: id, ...extra });

describe("project rules", () => {
  it("stands the default board in for unusable boards", () => {
    const boards = usableBoards(
      project("p", { boards: [{ id: "x", name: " ", description: "", color: "", columns: [] }] }),
      tr,
    );
    expect(boards).toEqual([defaultBoard(tr)]);
  });

  it("shows the stored built-in board in the current language", () => {
    const stored = defaultBoard(tr);
    stored.columns[1] = { ...stored.columns[1], name: "Csinálom" };
    const shown = usableBoards(project("p", { boards: [stored] }), english)[0];
    expect(shown.name).toBe("Main Board");
    expect(shown.columns.map((c) => c.name)).toEqual(["To Do", "Csinálom", "Review", "Done"]);
  });

  it("counts progress over done columns", () => {
    const p = project("p", {
      tasks: [task("a", { status: "done" }), task("b"), task("c"), task("d", { status: "done" })],
    });
    expect(progress(p, tr)).toEqual({ done: 2, total: 4, percent: 50 });
  });

  it("draws a tree and leaves out parent cycles", () => {
    const rows = projectTree([
      project("a"),
      project("b", { parent_id: "a" }),
      project("x", { parent_id: "y" }),
      project("y", { parent_id: "x" }),
      project("self", { parent_id: "self" }),
    ]);
    expect(rows.map((row) => [row.project.id, row.depth])).toEqual([
      ["a", 0],
      ["b", 1],
      ["self", 0],
    ]);
  });

  it("shows tasks of unknown boards on the first board and unknown statuses in the first column", () => {
    const board = defaultBoard(tr);
    const other = { ...board, id: "other" };
    const p = project("p", {
      boards: [board, other],
      tasks: [task("a", { board_id: "gone" }), task("b", { board_id: "other" }), task("c", { board_id: "" })],
    });
    expect(tasksOfBoard(p, board, tr).map((t) => t.id)).toEqual(["a", "c"]);
    expect(tasksOfBoard(p, other, tr).map((t) => t.id)).toEqual(["b"]);
    expect(columnOf(board, task("z", { status: "weird" }))).toBe("todo");
  });

  it("orders the timeline by due date with undated tasks last", () => {
    const order = timelineOrder([
      task("none"),
      task("late", { due_date: "2027-02-01" }),
      task("soon", { due_date: "2027-01-01" }),
    ]);
    expect(order.map((t) => t.id)).toEqual(["soon", "late", "none"]);
  });

  it("generates ids from accent-free slugs", () => {
    expect(generatedId("col", "Ellenőrzés kész!", () => 0)).toBe("col_ellenorzes_kesz_00000");
    expect(generatedId("brd", "***", () => 0)).toBe("brd_00000");
  });
});

describe("quick choices of the task dialogue", () => {
  it("takes the folder links, the active pane, three volumes and two drives, each location once", () => {
    const choices = quickChoices(
      [{ label: "Site", uri: "local:///home/a/site" }],
      "local:///home/a",
      [
        { label: "Root", uri: "local:///" },
        { label: "Home", uri: "local:///home/a" },
        { label: "Data", uri: "local:///data" },
        { label: "Fourth", uri: "local:///mnt/four" },
      ],
      [
        { id: "drv-win", label: "USB", last_mount_path: "E:\\Photos\\" },
        { id: "drv-gone", label: "Old disk" },
        { id: "drv-third", label: "Third", last_mount_path: "/media/third" },
      ],
      tr,
    );
    expect(choices.map((c) => c.uri)).toEqual([
      "local:///home/a/site",
      "local:///home/a",
      "local:///",
      "local:///data",
      "local://E:/Photos/",
      "drv-gone",
    ]);
    expect(choices[1].label).toBe("Aktív panel");
  });
  it("leaves out the active pane when there is none", () => {
    expect(quickChoices([], undefined, [], [{ id: "d", last_mount_path: "/mnt/d" }], tr)).toEqual([
      { label: "d", uri: "local:///mnt/d" },
    ]);
  });
});

describe("templates and department presets", () => {
  it("every template has exactly one done column, the last done one, and the e-signature template ends with its declined column", () => {
    for (const template of BOARD_TEMPLATES) {
      const done = template.columns.filter((c) => c[3]);
      expect(done.length, template.id).toBe(1);
    }
    const tessorin = BOARD_TEMPLATES.find((t) => t.id === "tessorin")!;
    expect(tessorin.columns.map((c) => [c[1], c[3]]).slice(-2)).toEqual([
      ["Signed", true],
      ["Declined / Void", false],
    ]);
    expect(BOARD_TEMPLATES.map((t) => t.id)).toEqual([
      "standard",
      "finance",
      "marketing",
      "sales",
      "manufacturing",
      "logistics",
      "support",
      "tessorin",
    ]);
  });

  it.each(DEPARTMENT_PRESETS.map((p) => [p.id, p.template]))("preset %s names the template %s", (id, template) => {
    expect(
      BOARD_TEMPLATES.some((t) => t.id === template),
      id,
    ).toBe(true);
  });

  it("a preset board has the id default and no column is todo", () => {
    const board = presetBoard("sales", false);
    expect(board.id).toBe("default");
    expect(board.name).toBe("Sales Pipeline");
    expect(board.columns.map((c) => c.name)).toEqual([
      "Lead",
      "Contacted",
      "Proposal Sent",
      "Negotiation",
      "Closed Won",
    ]);
    expect(board.columns.every((c) => c.id.startsWith("col_"))).toBe(true);
    expect(board.columns.filter((c) => c.is_done).map((c) => c.name)).toEqual(["Closed Won"]);
    expect(presetBoard("finance", true).columns[0].name).toBe("Tervezett tétel");
  });

  it("a board made from a template without an id starts with todo", () => {
    const board = boardFromTemplate(BOARD_TEMPLATES[1], false);
    expect(board.id.startsWith("brd_finance_")).toBe(true);
    expect(board.columns[0].id).toBe("todo");
  });

  it.each([
    ["finance", true, "Pénzügy"],
    ["hr", false, "HR & People"],
    ["research", false, "research"],
  ])("department %s shows as %s", (id, hu, label) => {
    expect(departmentLabel(id, hu as boolean)).toBe(label);
  });

  it.each([
    [priorityLabel, "urgent", tr, "Sürgős"],
    [priorityLabel, "low", en, "Low"],
    [projectStatusLabel, "paused", tr, "Szüneteltetve"],
    [projectStatusLabel, "archived", en, "Archived"],
    [folderKindLabel, "p2p", en, "Peer (P2P)"],
    [folderKindLabel, "cloud", tr, "Felhő"],
    [priorityLabel, "someday", en, "someday"],
    [projectStatusLabel, "constructor", en, "constructor"],
    [folderKindLabel, "", tr, ""],
  ])("%o names %j as %j", (label, code, translate, shown) => {
    expect(label(code, translate)).toBe(shown);
  });

  it("the flat search finds department labels, tags and projects whose parents form a cycle", () => {
    const list = [
      project("a", { parent_id: "b", department: "legal" }),
      project("b", { parent_id: "a", tags: ["Urgent"] }),
    ];
    expect(projectTree(list)).toEqual([]);
    expect(searchProjects(list, "jogi", true).map((p) => p.id)).toEqual(["a"]);
    expect(searchProjects(list, "urg", false).map((p) => p.id)).toEqual(["b"]);
  });

  it.each([
    [" a, ,b ,", ["a", "b"]],
    ["", []],
  ])("tags of %j", (text, tags) => {
    expect(commaList(text)).toEqual(tags);
  });
});
