import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { renderInLanguage } from "../../i18n/in-language.test-support";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import type { KanbanBoard, ProjectTask } from "./project-rules";
import { sampleProject, sampleTask } from "./test-fixtures";
import { choose, click, settle, submit, typeText } from "../../helpers/view-events.test-support";

// The service: the tasks created, each answered only when the test lets it go; and one stored
// task (`storedTask`) whose saves carry the revision check: a save naming another revision than
// the stored one is refused with 409. `updates` lists the bodies of the saves, refused ones too.
const created: Array<Partial<ProjectTask>> = [];
const held: Array<() => void> = [];
let storedTask: ProjectTask;
const updates: Array<Record<string, unknown>> = [];
vi.mock("../../shell/api", () => ({
  api: {
    projectsUpdateTask: async (_project: string, _id: string, options: { body: Record<string, unknown> }) => {
      const { expected_updated_at_ms: revision, ...change } = options.body;
      updates.push(options.body);
      if (revision !== undefined && revision !== storedTask.updated_at_ms) {
        const { RequestFailure } = await import("../../shell/connection");
        throw new RequestFailure("A rekordot időközben egy másik ablak módosította. Töltsd újra.", 409);
      }
      storedTask = { ...storedTask, ...change, updated_at_ms: storedTask.updated_at_ms + 1 };
      return storedTask;
    },
    projectsList: async () => [sampleProject({ ...project, tasks: [storedTask] })],
    projectsCreateTask: (_project: string, options: { body: Partial<ProjectTask> }) => {
      created.push(options.body);
      return new Promise((resolve) =>
        held.push(() => resolve(sampleTask({ id: `n${created.length}`, ...options.body }))),
      );
    },
    notesCreate: (options: { body: Record<string, string> }) => {
      created.push({ title: options.body.title });
      return new Promise((resolve) => held.push(() => resolve({ id: "note1", ...options.body })));
    },
  },
  callRoute: async () => {
    throw new Error("no route");
  },
  hasRoute: () => false,
}));

const { TaskDialog } = await import("./TaskDialog");
const dom = mountedRoot();

const byTestId = <T extends Element = HTMLElement>(id: string) => document.querySelector<T>(`[data-testid="${id}"]`);
const board = (id: string, first: string): KanbanBoard => ({
  id,
  name: id,
  description: "",
  color: "#2563eb",
  columns: [
    { id: first, name: first, color: "#64748b", is_done: false },
    { id: `${id}_done`, name: "Done", color: "#16a34a", is_done: true },
  ],
});
const report = sampleTask({
  id: "t1",
  title: "Report",
  board_id: "",
  folder_uri: "local:///home/ada/report",
  attachments: [{ name: "draft.md", uri: "local:///home/ada/draft.md", kind: "varmello" }],
});
const project = sampleProject({ boards: [board("b1", "b1_todo"), board("b2", "b2_todo")], tasks: [report] });

const mount = (task: ProjectTask | null, extra: Record<string, unknown> = {}) => {
  const props = {
    project,
    task,
    boardId: "b2",
    onClose: vi.fn(),
    onSaved: vi.fn(),
    onDeleted: () => {},
    onOpenTask: () => {},
    showToast: vi.fn(),
    ...extra,
  };
  return renderInLanguage(dom, "en", <TaskDialog {...props} />).then(() => props);
};

beforeEach(() => {
  created.length = 0;
  held.length = 0;
  updates.length = 0;
  storedTask = { ...report, updated_at_ms: 10 };
});

describe("the task dialogue's open buttons", () => {
  it("open the linked folder in the file commander and leave the dialogue", async () => {
    const onOpenUri = vi.fn();
    const props = await mount(report, { onOpenUri });
    await click(byTestId("pj-task-folder-open"));
    expect(onOpenUri).toHaveBeenCalledWith("local:///home/ada/report");
    expect(props.onClose).toHaveBeenCalledTimes(1);
  });

  it("open an attachment in the editor module when it is offered, and leave the dialogue", async () => {
    const onOpenUri = vi.fn();
    const onOpenFile = vi.fn();
    const props = await mount(report, { onOpenUri, onOpenFile });
    await click(byTestId("pj-attach-open"));
    expect(onOpenFile).toHaveBeenCalledWith("local:///home/ada/draft.md", "draft.md");
    expect(onOpenUri).not.toHaveBeenCalled();
    expect(props.onClose).toHaveBeenCalledTimes(1);
  });

  it("are not drawn when the frame offers no way to open", async () => {
    await mount(report);
    expect(byTestId("pj-task-folder-open")).toBeNull();
    expect(byTestId("pj-attach-open")).toBeNull();
  });
});

describe("the task dialogue's saves", () => {
  it("create one task however often Save is pressed while the first save runs", async () => {
    const props = await mount(null);
    await typeText(byTestId<HTMLInputElement>("pj-task-title")!, "Kick-off");
    await click(byTestId("pj-task-save"));
    expect(byTestId<HTMLButtonElement>("pj-task-save")!.disabled).toBe(true);
    await submit(byTestId("pj-task-dialog")!.querySelector("form"));
    expect(created).toHaveLength(1);
    expect(created[0]).toMatchObject({
      title: "Kick-off",
      board_id: "b2",
      status: "b2_todo",
      source_ref: "haldervinor-modal",
    });
    held.shift()!();
    await settle();
    expect(props.onClose).toHaveBeenCalledTimes(1);
    expect(props.showToast).toHaveBeenCalledWith("Task created.");
  });

  it("start a new sub-task on the shown board's first column, whatever board the dialogue now names", async () => {
    const props = await mount(report);
    const boardSelect = byTestId<HTMLSelectElement>("pj-task-board")!;
    await choose(boardSelect, "b1");
    await typeText(byTestId<HTMLInputElement>("pj-subtask-new")!, "Figures");
    await click(byTestId("pj-subtask-new")!.parentElement!.querySelector("button"));
    expect(created).toEqual([
      {
        title: "Figures",
        board_id: "b2",
        parent_task_id: "t1",
        status: "b2_todo",
        priority: "medium",
        source_ref: "subtask:t1",
      },
    ]);
    held.shift()!();
    await settle();
    expect(props.showToast).toHaveBeenCalledWith("Sub-task created: Figures");
  });

  it.each([
    ["sub-task", "pj-subtask-new", () => byTestId("pj-subtask-new")!.parentElement!.querySelector("button")],
    ["sub-note", "pj-subnote-title", () => byTestId("pj-subnote-add")],
  ])("add one %s however often Add or Enter is pressed while it is stored", async (_, field, button) => {
    await mount(report);
    const input = byTestId<HTMLInputElement>(field)!;
    await typeText(input, "Figures");
    await click(button());
    expect(button()!.hasAttribute("disabled")).toBe(true);
    await click(button());
    await act(async () => {
      input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
    });
    expect(created).toHaveLength(1);
    await act(async () => held.shift()!());
    await settle();
    expect(created).toHaveLength(1);
  });
});

describe("leaving the task dialogue with changed fields", () => {
  const child = sampleTask({ id: "t2", title: "Figures", parent_task_id: "t1" });
  const withChild = sampleProject({ boards: [board("b1", "b1_todo")], tasks: [report, child] });
  const escape = () =>
    act(async () => {
      byTestId("pj-task-title")!.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    });
  const closeButton = () => click(byTestId("pj-task-dialog")!.querySelector("header button[aria-label]"));
  const subTask = () =>
    click([...byTestId("pj-subtasks")!.querySelectorAll("button")].find((b) => b.textContent === "Figures"));

  it.each([
    ["Escape", escape, "onClose"],
    ["the close button", closeButton, "onClose"],
    ["a sub-task opened in its place", subTask, "onOpenTask"],
  ] as const)("by %s asks first, and stays when the user keeps the changes", async (_, leave, handler) => {
    const ask = vi.spyOn(window, "confirm").mockReturnValue(false);
    const props = await mount(report, { project: withChild, onOpenTask: vi.fn() });
    await typeText(byTestId<HTMLInputElement>("pj-task-title")!, "Report, revised");
    await leave();
    expect(ask).toHaveBeenCalledWith('Unsaved changes in "Report". Close without saving?');
    expect(props[handler]).not.toHaveBeenCalled();
    ask.mockReturnValue(true);
    await leave();
    expect(props[handler]).toHaveBeenCalledTimes(1);
    ask.mockRestore();
  });

  it.each([
    ["an unchanged task", report, () => Promise.resolve()],
    ["a new task left empty", null, () => Promise.resolve()],
    [
      "a changed field changed back",
      report,
      async () => {
        await typeText(byTestId<HTMLInputElement>("pj-task-title")!, "Other");
        await typeText(byTestId<HTMLInputElement>("pj-task-title")!, "Report");
      },
    ],
  ] as const)("closes %s on Escape without asking", async (_, task, change) => {
    const ask = vi.spyOn(window, "confirm");
    const props = await mount(task, { project: withChild });
    await change();
    await escape();
    expect(ask).not.toHaveBeenCalled();
    expect(props.onClose).toHaveBeenCalledTimes(1);
    ask.mockRestore();
  });

  it("has the browser ask before the page is left while it holds a typed title, and not once it is closed", async () => {
    const leavingAsks = () => {
      const leaving = new Event("beforeunload", { cancelable: true });
      window.dispatchEvent(leaving);
      return leaving.defaultPrevented;
    };
    await mount(null);
    expect(leavingAsks()).toBe(false);
    await typeText(byTestId<HTMLInputElement>("pj-task-title")!, "Report");
    expect(leavingAsks()).toBe(true);
    await act(async () => dom.root.render(null));
    expect(leavingAsks()).toBe(false);
  });

  it("asks for a new task with only a checklist item typed", async () => {
    const ask = vi.spyOn(window, "confirm").mockReturnValue(false);
    const props = await mount(null);
    await typeText(byTestId<HTMLInputElement>("pj-check-new")!, "Call Ada");
    await escape();
    expect(ask).toHaveBeenCalledWith('Unsaved changes in "New task". Close without saving?');
    expect(props.onClose).not.toHaveBeenCalled();
    ask.mockRestore();
  });
});

describe("a task save refused because another window changed the task", () => {
  // On the board the view shows, so that a save sends only what was typed.
  const stored = { ...report, board_id: "b2", updated_at_ms: 10 };
  beforeEach(() => {
    storedTask = stored;
  });
  /** Another window's save: the stored task changes, and this dialogue is not told. */
  const otherWindowSaves = (change: Partial<ProjectTask>) => {
    storedTask = { ...storedTask, ...change, updated_at_ms: storedTask.updated_at_ms + 1 };
  };

  it("puts the typed title on the other window's description and saves both without a question", async () => {
    const props = await mount(stored);
    otherWindowSaves({ description: "Their notes" });
    await typeText(byTestId<HTMLInputElement>("pj-task-title")!, "Annual report");
    await click(byTestId("pj-task-save"));
    expect(updates).toEqual([
      { title: "Annual report", expected_updated_at_ms: 10 },
      { title: "Annual report", expected_updated_at_ms: 11 },
    ]);
    expect(storedTask).toMatchObject({ title: "Annual report", description: "Their notes" });
    expect(props.onClose).toHaveBeenCalledTimes(1);
    expect(props.showToast).toHaveBeenCalledWith("The other window's changes were taken in; yours were kept.");
    expect(props.showToast).toHaveBeenCalledWith("Task updated.");
  });

  it.each([
    { side: "mine", title: "My title" },
    { side: "theirs", title: "Their title" },
  ])("where both changed the title shows both and saves the one kept ($side)", async ({ side, title }) => {
    const props = await mount(stored);
    otherWindowSaves({ title: "Their title", priority: "high" });
    await typeText(byTestId<HTMLInputElement>("pj-task-title")!, "My title");
    await click(byTestId("pj-task-save"));
    const conflict = byTestId("merge-conflict")!;
    expect(conflict.dataset.field).toBe("title");
    expect(conflict.querySelector("[data-testid=merge-mine]")!.textContent).toBe("My title");
    expect(conflict.querySelector("[data-testid=merge-theirs]")!.textContent).toBe("Their title");
    // The other window's priority is in the form already; Save waits for the choice.
    expect(byTestId<HTMLSelectElement>("pj-task-priority")!.value).toBe("high");
    expect(byTestId<HTMLButtonElement>("pj-task-save")!.disabled).toBe(true);
    expect(props.onClose).not.toHaveBeenCalled();
    expect(updates).toHaveLength(1);

    await click(conflict.querySelector(`[data-testid=merge-keep-${side}]`));
    expect(byTestId("merge-conflicts")).toBeNull();
    expect(byTestId<HTMLInputElement>("pj-task-title")!.value).toBe(title);
    await click(byTestId("pj-task-save"));
    expect(updates[1]).toEqual({ ...(side === "mine" ? { title } : {}), expected_updated_at_ms: 11 });
    expect(storedTask).toMatchObject({ title, priority: "high" });
    expect(props.onClose).toHaveBeenCalledTimes(1);
  });
});
