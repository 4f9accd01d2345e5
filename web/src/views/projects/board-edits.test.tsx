import { beforeEach, describe, expect, it, vi } from "vitest";
import { renderInLanguage } from "../../i18n/in-language.test-support";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import type { KanbanBoard, Project, ProjectTask } from "./project-rules";
import { sampleProject, sampleTask } from "./test-fixtures";
import { click } from "../../helpers/view-events.test-support";

// The service: every write in order; a task named in `refuse` is not moved, and one named in
// `changedElsewhere` was changed by another window since the board was read (its revision is 5).
const sent: Array<[string, ...unknown[]]> = [];
let refuse = "";
let changedElsewhere = "";
vi.mock("../../shell/api", () => ({
  api: {
    projectsUpdateTask: async (
      _project: string,
      id: string,
      options: { body: Partial<ProjectTask> & { expected_updated_at_ms?: number } },
    ) => {
      if (id === refuse) throw new Error("task is locked");
      const stored = id === changedElsewhere ? 5 : 0;
      if (options.body.expected_updated_at_ms !== stored) {
        const { RequestFailure } = await import("../../shell/connection");
        throw new RequestFailure("A rekordot időközben egy másik ablak módosította. Töltsd újra.", 409);
      }
      sent.push(["task", id, options.body]);
      return sampleTask({ id, ...options.body });
    },
    projectsUpdate: async (id: string, options: { body: Partial<Project> }) => {
      sent.push(["boards", (options.body.boards ?? []).map((b) => [b.id, b.columns.map((c) => c.id)])]);
      return sampleProject({ id, ...options.body });
    },
  },
  callRoute: async () => {
    throw new Error("no route");
  },
  hasRoute: () => false,
}));

const { TasksPanel } = await import("./TasksPanel");
const dom = mountedRoot();

const column = (id: string, is_done = false) => ({ id, name: id.toUpperCase(), color: "#64748b", is_done });
const board = (id: string, columns: string[]): KanbanBoard => ({
  id,
  name: id,
  description: "",
  color: "#2563eb",
  columns: columns.map((c, i) => column(c, i === columns.length - 1)),
});
const project = sampleProject({
  boards: [board("b1", ["a", "b", "c"]), board("b2", ["a", "x"])],
  tasks: [
    sampleTask({ id: "t-a", board_id: "b1", status: "a" }),
    sampleTask({ id: "t-c", board_id: "b1", status: "c" }),
    sampleTask({ id: "t-loose", board_id: "", status: "c" }),
    sampleTask({ id: "t-b2", board_id: "b2", status: "c" }),
    sampleTask({ id: "t-x", board_id: "b2", status: "x" }),
  ],
});

const toasts: string[] = [];
const saved: string[] = [];
const editor = () => document.querySelector("[data-testid=pj-board-editor]");

async function mount() {
  await renderInLanguage(
    dom,
    "en",
    <TasksPanel
      project={project}
      showToast={(text) => toasts.push(text)}
      onTaskSaved={(task) => saved.push(task.id)}
      onTaskDeleted={() => {}}
      onProjectSaved={() => {}}
    />,
  );
}
/** Opens the editor on the shown board and removes its last column. */
async function removeLastColumn() {
  await click(document.querySelector("[data-testid=pj-board-edit]"));
  const rows = document.querySelectorAll("[data-testid=pj-board-column]");
  await click(rows[rows.length - 1].querySelector('[aria-label="Delete column"]'));
  await click(document.querySelector("[data-testid=pj-board-save]"));
}

beforeEach(() => {
  vi.restoreAllMocks();
  sent.length = 0;
  saved.length = 0;
  toasts.length = 0;
  refuse = "";
  changedElsewhere = "";
});

describe("saving a board without one of its columns", () => {
  it("first moves that column's tasks of the board to its first column, then stores the boards", async () => {
    await mount();
    await removeLastColumn();
    expect(sent).toEqual([
      ["task", "t-c", { status: "a", expected_updated_at_ms: 0 }],
      ["task", "t-loose", { status: "a", expected_updated_at_ms: 0 }],
      [
        "boards",
        [
          ["b1", ["a", "b"]],
          ["b2", ["a", "x"]],
        ],
      ],
    ]);
    expect(toasts).toEqual(["Board saved: b1"]);
    expect(editor()).toBeNull();
  });

  it("stops at a refused move: the tasks moved keep their place, the boards stay as stored", async () => {
    refuse = "t-loose";
    await mount();
    await removeLastColumn();
    expect(sent).toEqual([["task", "t-c", { status: "a", expected_updated_at_ms: 0 }]]);
    expect(saved).toEqual(["t-c"]);
    expect(editor()).not.toBeNull();
  });

  it("does not move a task another window changed since the board was read, and says why", async () => {
    changedElsewhere = "t-c";
    await mount();
    await removeLastColumn();
    expect(sent).toEqual([]);
    expect(toasts).toEqual([
      "This record was changed in another window since you opened it. Reload to see the change.",
    ]);
    expect(editor()).not.toBeNull();
  });
});

describe("deleting a board", () => {
  it("asks, moves its tasks to the first board keeping a status that board has, and stores the rest", async () => {
    vi.spyOn(window, "confirm").mockReturnValue(true);
    await mount();
    await click(document.querySelectorAll("[data-testid=pj-board-tab]")[1]);
    await click(document.querySelector("[data-testid=pj-board-edit]"));
    await click(document.querySelector("[data-testid=pj-board-delete]"));
    expect(window.confirm).toHaveBeenCalledWith('Delete board "b2"? Its tasks will move to the first remaining board.');
    expect(sent).toEqual([
      ["task", "t-b2", { board_id: "b1", status: "c", expected_updated_at_ms: 0 }],
      ["task", "t-x", { board_id: "b1", status: "a", expected_updated_at_ms: 0 }],
      ["boards", [["b1", ["a", "b", "c"]]]],
    ]);
    expect(toasts).toEqual(["Board deleted."]);
  });
});
