import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { renderInLanguage } from "../../i18n/in-language.test-support";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { clearViewCacheMemoryForTest } from "../../helpers/viewCache";
import type { ModuleHandOver } from "../../shell/views";
import type { Project, ProjectTask } from "./project-rules";
import { sampleProject, sampleTask } from "./test-fixtures";
import { choose, click, moduleViewProps, settle, submit, typeText } from "../../helpers/view-events.test-support";

// The service: the stored projects and every write the view sends, in order.
let projects: Project[] = [];
let failProjects = false;
let volumes: Array<{ id: string; label: string; uri: string; is_removable: boolean }> = [];
const sent: Array<[string, ...unknown[]]> = [];
const held: Array<() => void> = [];
// While set, each project list waits here for the test to release it.
let heldLists: Array<() => void> | null = null;
vi.mock("../../shell/api", () => ({
  api: {
    projectsList: async () => {
      if (failProjects) throw new Error("projects are down");
      const answer = projects;
      if (heldLists) await new Promise<void>((resolve) => heldLists!.push(resolve));
      return answer;
    },
    notesList: async () => {
      throw new Error("notes are down");
    },
    contactsList: async () => [{ id: "c1", name: "Ada" }],
    drivesList: async () => [],
    volumes: async () => volumes,
    agentsList: async () => [],
    agentSessionsList: async () => [],
    tessorinSummary: async () => [],
    projectsCreateTask: async (id: string, options: { body: Partial<ProjectTask> }) => {
      sent.push(["createTask", id, options.body]);
      return sampleTask({ id: "t-new", project_id: id, ...options.body });
    },
    projectsAddFolder: async (id: string, options: { body: Record<string, string> }) => {
      sent.push(["addFolder", id, options.body]);
      return { id: "f-new", project_id: id, ...options.body };
    },
    projectsUpdate: async (id: string, options: { body: Partial<Project> }) => {
      sent.push(["update", id, options.body]);
      const next = { ...projects.find((p) => p.id === id)!, ...options.body, updated_at_ms: 99 };
      projects = projects.map((p) => (p.id === id ? next : p));
      return next;
    },
    projectsCreate: (options: { body: Partial<Project> }) => {
      sent.push(["create", options.body]);
      const made = sampleProject({ ...options.body, id: "made", updated_at_ms: 5 });
      return new Promise((resolve) => held.push(() => resolve(made)));
    },
    projectsDelete: async (id: string) => {
      sent.push(["delete", id]);
      projects = projects.filter((p) => p.id !== id);
      return { removed: true };
    },
  },
  callRoute: async () => {
    throw new Error("no route");
  },
  hasRoute: () => false,
}));

const { default: HaldervinorView } = await import("./HaldervinorView");
const dom = mountedRoot();
const toasts: string[] = [];

const byTestId = <T extends Element = HTMLElement>(id: string) =>
  dom.container.querySelector<T>(`[data-testid="${id}"]`);
const mount = async (handOver?: ModuleHandOver) => {
  const props = moduleViewProps("haldervinor", toasts, { moduleHandOver: handOver ?? null });
  await renderInLanguage(dom, "en", <HaldervinorView {...props} />);
  await settle();
};
const shownProject = () => byTestId("pj-detail")?.getAttribute("data-project");

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
  clearViewCacheMemoryForTest();
  vi.restoreAllMocks();
  toasts.length = 0;
  sent.length = 0;
  held.length = 0;
  heldLists = null;
  failProjects = false;
  volumes = [];
  projects = [
    sampleProject({ id: "root", name: "Launch", description: "Plan" }),
    sampleProject({ id: "child", name: "Budget", parent_id: "root" }),
    sampleProject({ id: "other", name: "Hiring" }),
  ];
});

describe("the projects view's load", () => {
  it("selects the handed-over project and lets the other lists fall back to empty", async () => {
    await mount({ id: "other" });
    expect(shownProject()).toBe("other");
    // The failed notes list is no error of the view.
    expect(toasts).toEqual([]);
    expect(
      [...dom.container.querySelectorAll("[data-testid=pj-tree-row]")].map((r) => r.getAttribute("data-name")),
    ).toEqual(["Launch", "Budget", "Hiring"]);
  });

  it.each([
    ["a project that is gone", { id: "gone" }, "root", "This project was not found or has been deleted."],
    ["a task that is gone", { id: "other", taskId: "gone" }, "other", "This task was not found or has been deleted."],
  ])("says so when handed %s, and shows what there is", async (_, handOver, shown, notice) => {
    projects[2] = sampleProject({ id: "other", name: "Hiring", tasks: [sampleTask({ id: "t1", title: "Post ad" })] });
    await mount(handOver);
    expect(shownProject()).toBe(shown);
    expect(byTestId("pj-task-dialog")).toBeNull();
    expect(toasts).toEqual([notice]);
  });

  it("opens a handed-over task that is there, without a notice", async () => {
    projects[2] = sampleProject({ id: "other", name: "Hiring", tasks: [sampleTask({ id: "t1", title: "Post ad" })] });
    await mount({ id: "other", taskId: "t1" });
    expect(byTestId<HTMLInputElement>("pj-task-title")!.value).toBe("Post ad");
    expect(toasts).toEqual([]);
  });

  it("shows the project list's failure and keeps the lists it had", async () => {
    await mount();
    failProjects = true;
    const refresh = dom.container.querySelector('[aria-label="Refresh"]');
    await click(refresh);
    expect(dom.container.querySelector("[data-testid=read-failure]")?.textContent).toContain("projects are down");
    expect(dom.container.querySelectorAll("[data-testid=pj-tree-row]")).toHaveLength(3);
  });
});

describe("the volumes the view lists itself", () => {
  it("name the home folder in the page's language among the folder quick choices", async () => {
    // The service names the home folder in Hungarian whatever the page's language.
    volumes = [
      { id: "home", label: "Saját mappa", uri: "local:///home/ada", is_removable: false },
      { id: "disk-0", label: "/dev/vda", uri: "local:///", is_removable: false },
    ];
    await mount();
    await click(byTestId("pj-tab-folders"));
    const chips = [...dom.container.querySelectorAll("[data-testid=pj-folder-quick] button")].map((b) => b.textContent);
    expect(chips).toEqual(["My Folder", "/dev/vda"]);
  });
});

describe("a new project", () => {
  it("takes a department preset's colour, name and board, and is made once however often Enter is pressed", async () => {
    await mount({ id: "root" });
    await click(byTestId("pj-new-project"));
    const department = byTestId<HTMLSelectElement>("pj-project-department")!;
    await choose(department, "sales");
    expect(byTestId<HTMLInputElement>("pj-project-name")!.value).toBe("Sales Subproject");
    await submit(byTestId("pj-project-form"));
    await submit(byTestId("pj-project-form"));
    expect(sent).toHaveLength(1);
    const body = sent[0][1] as Project;
    expect(body).toMatchObject({ name: "Sales Subproject", color: "#0891b2", department: "sales", parent_id: "" });
    expect(body.boards.map((b) => [b.id, b.name])).toEqual([["default", "Sales Pipeline"]]);
    expect(body.boards[0].columns.some((c) => c.id === "todo")).toBe(false);
    held.shift()!();
    await settle();
    expect(shownProject()).toBe("made");
    expect(byTestId("pj-project-form")).toBeNull();
    expect(toasts).toEqual(["Project created: Sales Subproject"]);
  });
});

describe("a project's delete", () => {
  it("asks first, reloads the list and selects the deleted project's parent", async () => {
    vi.spyOn(window, "confirm").mockReturnValue(true);
    await mount({ id: "child" });
    expect(shownProject()).toBe("child");
    await click(byTestId("pj-detail")!.querySelector('[aria-label="Delete project"]'));
    expect(window.confirm).toHaveBeenCalledWith('Delete project "Budget" and all its tasks?');
    expect(sent).toEqual([["delete", "child"]]);
    expect(shownProject()).toBe("root");
    expect(toasts).toEqual(["Project deleted."]);
  });

  it("keeps the deleted project away when the refresh asked before the delete answers last", async () => {
    vi.spyOn(window, "confirm").mockReturnValue(true);
    await mount({ id: "child" });
    heldLists = [];
    const lists = heldLists;
    await click(dom.container.querySelector('[aria-label="Refresh"]'));
    await click(byTestId("pj-detail")!.querySelector('[aria-label="Delete project"]'));
    await vi.waitFor(() => expect(lists).toHaveLength(2));
    const names = () =>
      [...dom.container.querySelectorAll("[data-testid=pj-tree-row]")].map((r) => r.getAttribute("data-name"));
    await act(async () => lists[1]());
    await vi.waitFor(() => expect(names()).toEqual(["Launch", "Hiring"]));
    await act(async () => lists[0]());
    await settle();
    expect(names()).toEqual(["Launch", "Hiring"]);
    expect(shownProject()).toBe("root");
  });

  it("takes the project away and says so when the list read after the delete fails", async () => {
    vi.spyOn(window, "confirm").mockReturnValue(true);
    await mount({ id: "child" });
    failProjects = true;
    await click(byTestId("pj-detail")!.querySelector('[aria-label="Delete project"]'));
    const names = [...dom.container.querySelectorAll("[data-testid=pj-tree-row]")].map((r) =>
      r.getAttribute("data-name"),
    );
    expect(names).toEqual(["Launch", "Hiring"]);
    expect(shownProject()).toBe("root");
    expect(toasts).toEqual(["Project deleted.", "projects are down"]);
  });

  it("sends nothing when the question is declined", async () => {
    vi.spyOn(window, "confirm").mockReturnValue(false);
    await mount({ id: "child" });
    await click(byTestId("pj-detail")!.querySelector('[aria-label="Delete project"]'));
    expect(sent).toEqual([]);
    expect(shownProject()).toBe("child");
  });
});

describe("the datasheet", () => {
  it("offers no parent that is the project itself or below it", async () => {
    await mount({ id: "root" });
    await click(byTestId("pj-tab-overview"));
    const parents = [...byTestId("pj-datasheet-parent")!.querySelectorAll("option")].map((o) => o.value);
    expect(parents).toEqual(["", "other"]);
  });

  it("saves on Enter only once a field was edited", async () => {
    await mount({ id: "root" });
    await click(byTestId("pj-tab-overview"));
    const client = byTestId<HTMLInputElement>("pj-datasheet-client_name")!;
    await submit(byTestId("pj-datasheet"));
    expect(sent).toEqual([]);
    expect(byTestId<HTMLButtonElement>("pj-datasheet-save")!.disabled).toBe(true);
    await typeText(client, "  Acme  ");
    await submit(byTestId("pj-datasheet"));
    expect(sent).toHaveLength(1);
    expect(sent[0][2]).toMatchObject({ client_name: "Acme", description: "Plan" });
    expect(toasts).toEqual(["Project datasheet saved."]);
  });

  it("keeps an unsaved edit across a visit to another tab, and drops it for another project", async () => {
    await mount({ id: "root" });
    await click(byTestId("pj-tab-overview"));
    await typeText(byTestId<HTMLInputElement>("pj-datasheet-client_name")!, "Acme");
    await click(byTestId("pj-tab-tasks"));
    await click(byTestId("pj-tab-overview"));
    expect(byTestId<HTMLInputElement>("pj-datasheet-client_name")!.value).toBe("Acme");
    expect(byTestId<HTMLButtonElement>("pj-datasheet-save")!.disabled).toBe(false);
    await click(dom.container.querySelector("[data-testid=pj-tree-row][data-name=Hiring] .pj-tree-main"));
    await click(byTestId("pj-tab-overview"));
    expect(byTestId<HTMLInputElement>("pj-datasheet-client_name")!.value).toBe("");
    expect(sent).toEqual([]);
  });
});

describe("the forms of the other tabs", () => {
  it.each([
    ["subprojects", "pj-subproject-name"],
    ["folders", "pj-folder-uri"],
    ["agents", "pj-dispatch-prompt"],
  ])(
    "keep what was typed in the %s tab across a visit to another tab, and start afresh for another project",
    async (tab, field) => {
      await mount({ id: "root" });
      await click(byTestId(`pj-tab-${tab}`));
      await typeText(byTestId<HTMLInputElement>(field)!, "half typed");
      await click(byTestId("pj-tab-tasks"));
      await click(byTestId(`pj-tab-${tab}`));
      expect(byTestId<HTMLInputElement>(field)!.value).toBe("half typed");
      await click(dom.container.querySelector("[data-testid=pj-tree-row][data-name=Hiring] .pj-tree-main"));
      await click(byTestId(`pj-tab-${tab}`));
      expect(byTestId<HTMLInputElement>(field)!.value).toBe("");
      expect(sent).toEqual([]);
    },
  );
});

describe("the tasks tab", () => {
  const twoBoards = () =>
    (projects[0] = sampleProject({
      id: "root",
      name: "Launch",
      boards: ["b1", "b2"].map((id) => ({
        id,
        name: id,
        description: "",
        color: "#2563eb",
        columns: [{ id: `${id}_first`, name: "First", color: "#64748b", is_done: false }],
      })),
    }));

  it("keeps the chosen board and task view across a visit to another tab", async () => {
    twoBoards();
    await mount({ id: "root" });
    await click(dom.container.querySelectorAll("[data-testid=pj-board-tab]")[1]);
    await click(byTestId("pj-view-list"));
    await click(byTestId("pj-tab-folders"));
    await click(byTestId("pj-tab-tasks"));
    const tabs = [...dom.container.querySelectorAll("[data-testid=pj-board-tab]")];
    expect(tabs.map((t) => t.classList.contains("on"))).toEqual([false, true]);
    expect(byTestId("pj-list")).not.toBeNull();
  });

  it("keeps a quick-add title not added yet across a visit to another tab, and none for another project", async () => {
    await mount({ id: "root" });
    await typeText(byTestId<HTMLInputElement>("pj-quick-title")!, "Call the printer");
    await click(byTestId("pj-tab-folders"));
    await click(byTestId("pj-tab-tasks"));
    expect(byTestId<HTMLInputElement>("pj-quick-title")!.value).toBe("Call the printer");
    await click(dom.container.querySelector("[data-testid=pj-tree-row][data-name=Hiring] .pj-tree-main"));
    await click(byTestId("pj-tab-tasks"));
    expect(byTestId<HTMLInputElement>("pj-quick-title")!.value).toBe("");
    await click(dom.container.querySelector("[data-testid=pj-tree-row][data-name=Launch] .pj-tree-main"));
    await click(byTestId("pj-tab-tasks"));
    expect(byTestId<HTMLInputElement>("pj-quick-title")!.value).toBe("Call the printer");
    expect(sent).toEqual([]);
  });

  it("is where a handed-over item lands: on the chosen board's first column", async () => {
    twoBoards();
    sessionStorage.setItem(
      "haldervinor-pending-attachment",
      JSON.stringify({ name: "a.txt", uri: "local:///a.txt", contentPreview: "" }),
    );
    await mount({ id: "root" });
    await click(dom.container.querySelectorAll("[data-testid=pj-board-tab]")[1]);
    await click(byTestId("pj-pending-task"));
    expect(sent[0][2]).toMatchObject({ board_id: "b2", status: "b2_first", folder_uri: "" });
  });
});

describe("a handed-over item", () => {
  const handOver = (item: Record<string, unknown>) =>
    sessionStorage.setItem("haldervinor-pending-attachment", JSON.stringify(item));

  it("becomes a task whose linked folder is a handed-over folder, and the banner goes", async () => {
    handOver({ name: "Specs", uri: "local:///home/ada/specs", isDir: true, contentPreview: "" });
    await mount({ id: "root" });
    await click(byTestId("pj-pending-task"));
    expect(sent).toEqual([
      [
        "createTask",
        "root",
        {
          title: "Specs",
          board_id: "default",
          status: "todo",
          description: "Source: local:///home/ada/specs",
          folder_uri: "local:///home/ada/specs",
          attachments: [{ name: "Specs", uri: "local:///home/ada/specs", kind: "varmello" }],
          source_ref: "varmello",
        },
      ],
    ]);
    expect(toasts).toEqual(["Task created with attachment."]);
    expect(byTestId("pj-pending-attachment")).toBeNull();
    expect(sessionStorage.getItem("haldervinor-pending-attachment")).toBeNull();
  });

  it("goes into the description as a section with the preview in a code block", async () => {
    handOver({ name: "notes.txt", uri: "local:///tmp/notes.txt", contentPreview: "line one" });
    await mount({ id: "root" });
    await click(byTestId("pj-pending-description"));
    expect(sent).toEqual([
      [
        "update",
        "root",
        {
          description: "Plan\n\n### Attached content: notes.txt\nPath: `local:///tmp/notes.txt`\n```\nline one\n```",
        },
      ],
    ]);
    expect(toasts).toEqual(["Added to overview."]);
    expect(byTestId("pj-datasheet")).not.toBeNull();
  });

  it("asks for a project first when there is none", async () => {
    projects = [];
    handOver({ name: "a.txt", uri: "local:///a.txt", contentPreview: "" });
    await mount();
    expect(byTestId("pj-pending-attachment")!.textContent).toContain("Create a project first!");
    expect(byTestId<HTMLButtonElement>("pj-pending-task")!.disabled).toBe(true);
  });
});
