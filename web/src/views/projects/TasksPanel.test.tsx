import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { renderInLanguage } from "../../i18n/in-language.test-support";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { RequestFailure } from "../../shell/connection";
import type { Project, ProjectTask } from "./project-rules";
import { sampleProject, sampleTask } from "./test-fixtures";
import { choose } from "../../helpers/view-events.test-support";

const task = (extra: Partial<ProjectTask> = {}): ProjectTask =>
  sampleTask({ title: "Quarterly report", updated_at_ms: 10, ...extra });
const project = (tasks: ProjectTask[]): Project => sampleProject({ tasks });

// The service: the stored task (changed by another window: a new title and revision) and the
// moves sent.
const stored = task({ title: "Renamed elsewhere", updated_at_ms: 20 });
const moves: unknown[] = [];
// While set, every move is refused with this service error.
let refusal: string | null = null;
vi.mock("../../shell/api", () => ({
  api: {
    projectsUpdateTask: async (
      _project: string,
      _task: string,
      options: { body: { expected_updated_at_ms?: number } },
    ) => {
      moves.push(options.body);
      if (refusal) throw new RequestFailure(refusal, 500);
      if (options.body.expected_updated_at_ms !== stored.updated_at_ms) {
        throw new RequestFailure("stale", 409);
      }
      return { ...stored, status: "done" };
    },
    projectsList: async () => [project([stored])],
  },
  callRoute: async () => {
    throw new Error("no route");
  },
  hasRoute: () => false,
}));

const { TasksPanel } = await import("./TasksPanel");
const dom = mountedRoot();

beforeEach(() => {
  moves.length = 0;
  refusal = null;
  localStorage.setItem("varmello2-lang", "en");
});

describe("the task board's moves", () => {
  it("name the revision shown, and a stale move takes the stored task and says why", async () => {
    const toasts: string[] = [];
    const saved: ProjectTask[] = [];
    await renderInLanguage(
      dom,
      "en",
      <TasksPanel
        project={project([task()])}
        showToast={(text) => toasts.push(text)}
        onTaskSaved={(t) => saved.push(t)}
        onTaskDeleted={() => {}}
        onProjectSaved={() => {}}
      />,
    );
    const select = dom.container.querySelector<HTMLSelectElement>('select[aria-label="Move"]')!;
    expect(select).not.toBeNull();
    await choose(select, select.options[select.options.length - 1].value);
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 0));
    });
    expect(moves).toEqual([{ status: select.options[select.options.length - 1].value, expected_updated_at_ms: 10 }]);
    expect(toasts).toContain(
      "This record was changed in another window since you opened it. Reload to see the change.",
    );
    expect(saved.map((t) => t.title)).toEqual(["Renamed elsewhere"]);
  });
});

describe("a move the service refuses", () => {
  it("says why and leaves the card's column choice on the column it is stored in", async () => {
    refusal = "database is locked";
    const toasts: string[] = [];
    await renderInLanguage(
      dom,
      "en",
      <TasksPanel
        project={project([task({ updated_at_ms: 20 })])}
        showToast={(text) => toasts.push(text)}
        onTaskSaved={() => {}}
        onTaskDeleted={() => {}}
        onProjectSaved={() => {}}
      />,
    );
    const select = dom.container.querySelector<HTMLSelectElement>('select[aria-label="Move"]')!;
    const before = select.value;
    await choose(select, select.options[select.options.length - 1].value);
    await vi.waitFor(() => expect(toasts).toEqual(["database is locked"]));
    expect(select.value).toBe(before);
  });
});

describe("the task board on another project", () => {
  const panel = (shown: Project, openTask: { id: string } | null = null) => (
    <TasksPanel
      project={shown}
      showToast={() => {}}
      onTaskSaved={() => {}}
      onTaskDeleted={() => {}}
      onProjectSaved={() => {}}
      openTask={openTask}
    />
  );
  const $ = (id: string) => document.querySelector(`[data-testid="${id}"]`);

  it.each([
    [
      "the task dialog of the previous project's task",
      "pj-task-dialog",
      async (first: Project) => renderInLanguage(dom, "en", panel(first, { id: "t1" })),
    ],
    [
      "the board editor of the previous project's board",
      "pj-board-editor",
      async (first: Project) => {
        await renderInLanguage(dom, "en", panel(first));
        await act(async () => $("pj-board-edit")!.dispatchEvent(new MouseEvent("click", { bubbles: true })));
      },
    ],
  ])("closes %s, so that no save writes it onto the new one", async (_, dialog, open) => {
    const first = project([task()]);
    await open(first);
    expect($(dialog)).not.toBeNull();
    await renderInLanguage(dom, "en", panel(sampleProject({ id: "p2", name: "Other" }), { id: "t1" }));
    expect($(dialog)).toBeNull();
  });
});

describe("a kanban card from the keyboard", () => {
  it("opens the task dialogue from its title's button, and the focus comes back to that button when it closes", async () => {
    await renderInLanguage(
      dom,
      "en",
      <TasksPanel
        project={project([task({ id: "t1" })])}
        showToast={() => {}}
        onTaskSaved={() => {}}
        onTaskDeleted={() => {}}
        onProjectSaved={() => {}}
      />,
    );
    const title = () =>
      document.querySelector<HTMLButtonElement>("[data-testid=pj-card] button[data-testid=pj-card-open]");
    expect(title()!.textContent).toBe("Quarterly report");
    title()!.focus();
    await act(async () => title()!.click());
    const dialog = document.querySelector("[data-testid=pj-task-dialog]")!;
    expect(dialog).not.toBeNull();
    await act(async () => dialog.querySelector<HTMLButtonElement>("header button[aria-label]")!.click());
    expect(document.querySelector("[data-testid=pj-task-dialog]")).toBeNull();
    expect(document.activeElement).toBe(title());
  });
});
