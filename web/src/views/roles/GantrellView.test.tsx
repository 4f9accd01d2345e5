import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import {
  freshViewState,
  mountInEnglish,
  choose,
  click,
  moduleViewProps,
  submit,
  typeText,
} from "../../helpers/view-events.test-support";
import { newRoleDraft, type RoleAssignment, type RoleDefinition } from "./roles-rules";
import { forgetKeptState } from "../../helpers/kept-state";

const role = (id: string, fields: Partial<RoleDefinition> = {}): RoleDefinition => ({
  ...newRoleDraft(),
  id,
  name: id,
  created_at_ms: 1,
  updated_at_ms: 2,
  ...fields,
});

const assignment = (id: string, fields: Partial<RoleAssignment> = {}): RoleAssignment => ({
  id,
  role_id: "staff",
  subject_type: "employee",
  subject_id: `${id}@example.hu`,
  subject_label: "",
  machine_ids: [],
  workspace_ids: [],
  channel_ids: [],
  granted_by: "",
  notes: "",
  created_at_ms: 1,
  updated_at_ms: 1,
  ...fields,
});

// The service as the roles view sees it: the stored roles and assignments, every write recorded,
// failures on request.
let roles: RoleDefinition[];
let assignments: RoleAssignment[];
let failing = "";
// While set, each role list or write waits here for the test to release it.
let heldLists: Array<() => void> | null = null;
let heldWrites: Array<() => void> | null = null;
const hold = (queue: Array<() => void> | null) =>
  queue ? new Promise<void>((resolve) => queue.push(resolve)) : Promise.resolve();
const calls: Array<[string, unknown]> = [];
function recorded(name: string, answer: () => unknown = () => ({})) {
  return async (...args: unknown[]) => {
    calls.push([name, args.length === 1 ? args[0] : args]);
    await hold(heldWrites);
    if (failing === name) throw new Error(`${name} refused`);
    return answer();
  };
}
vi.mock("../../shell/api", () => ({
  api: {
    rolesList: async () => {
      if (failing === "list") throw new Error("roles unavailable");
      const answer = structuredClone(roles);
      await hold(heldLists);
      return answer;
    },
    roleAssignmentsList: async () => structuredClone(assignments),
    rolesHistory: async () => [
      { seq: 7, ts_ms: 0, who: "anna", what: "role.save", where_host: "", how: "api", target: "staff" },
      { seq: 8, ts_ms: 0, who: "bela", what: "role.delete", where_host: "desk", how: "api", target: "guest" },
    ],
    monitorSnapshot: async () => ({ cpu_brand: "Ryzen", ram_total_bytes: 16 * 1024 ** 3, primary_lan_ip: "10.0.0.2" }),
    rolesCreate: recorded("create"),
    rolesUpdate: recorded("update"),
    rolesDelete: recorded("delete", () => {
      const gone = calls.at(-1)![1];
      roles = roles.filter((known) => known.id !== gone);
      assignments = assignments.filter((known) => known.role_id !== gone);
      return {};
    }),
    roleAssignmentsCreate: recorded("assign"),
    roleAssignmentsDelete: recorded("unassign"),
  },
}));

const { default: GantrellView } = await import("./GantrellView");
const dom = mountedRoot({ clearStorage: true });
const toasts: string[] = [];
const workspaces: unknown[] = [];
const $ = <T extends Element = HTMLElement>(id: string, scope: ParentNode = dom.container) =>
  scope.querySelector<T>(`[data-testid="${id}"]`);
const $$ = (id: string) => [...dom.container.querySelectorAll<HTMLElement>(`[data-testid="${id}"]`)];
const writes = (name: string) => calls.filter(([call]) => call === name).map(([, args]) => args);

async function mount() {
  await mountInEnglish(
    dom,
    <GantrellView
      {...moduleViewProps("gantrell", toasts)}
      onCreateRoleWorkspace={(...args) => workspaces.push(args)}
    />,
  );
}

beforeEach(() => {
  freshViewState(calls, toasts, workspaces);
  forgetKeptState();
  failing = "";
  heldLists = null;
  heldWrites = null;
  roles = [
    role("staff", { ai_daily_token_limit: 0, ai_monthly_token_limit: 0 }),
    role("guest", { ai_model_allowed: false, allowed_modules: ["varmello"] }),
  ];
  assignments = [assignment("anna"), assignment("bot", { role_id: "guest", subject_type: "ai_agent" })];
});

describe("the roles view", () => {
  it("shows the host line, the counts and each role's dimensions", async () => {
    await mount();
    expect(dom.container.textContent).toContain("Host capacity (Kelvastrope): Ryzen · 16 GB RAM · 10.0.0.2");
    expect($("roles-counts")!.textContent).toBe("2 roles · 2 assignments");
    // A daily limit of 0 with AI allowed reads as unlimited.
    expect($$("roles-ai").map((line) => line.textContent)).toEqual([
      "Unlimited AI Bound by Kelvastrope host",
      "AI Disabled Bound by Kelvastrope host",
    ]);
  });

  it("puts a failed load in the warning line, keeps the cached lists, and clears the line on the next load", async () => {
    await mount();
    failing = "list";
    await click(dom.container.querySelector("button[title=Refresh]"));
    expect($("roles-load-error")!.textContent).toBe("roles unavailable");
    expect(toasts).toEqual([]);
    expect($$("roles-card").length).toBe(2);
    failing = "";
    await click(dom.container.querySelector("button[title=Refresh]"));
    expect($("roles-load-error")).toBeNull();
  });

  it("saves a new role with the split targets and empty limits as 0; a failure keeps the editor open", async () => {
    await mount();
    await click($("roles-new"));
    const editor = $("roles-editor")!;
    await typeText($<HTMLInputElement>("roles-editor-name", editor)!, "Auditor");
    await choose($<HTMLSelectElement>("roles-editor-machine", editor)!, "presence_only");
    await typeText(editor.querySelector("textarea")!, "local:///a\n local:///b ,, local:///c");
    await typeText($<HTMLInputElement>("roles-editor-daily", editor)!, "");
    const monthly = [...editor.querySelectorAll<HTMLInputElement>("input[type=number]")][1];
    await typeText(monthly, "-3");
    failing = "create";
    await submit(editor);
    expect($("roles-editor")).not.toBeNull();
    expect(toasts).toEqual(["create refused"]);
    failing = "";
    await submit(editor);
    // Every field of the new role's defaults goes along, the edited ones changed.
    const defaults: Partial<RoleDefinition> = newRoleDraft();
    delete defaults.id;
    expect(writes("create").at(-1)).toEqual({
      body: {
        ...defaults,
        name: "Auditor",
        machine_access_level: "presence_only",
        storage_targets: ["local:///a", "local:///b", "local:///c"],
        ai_daily_token_limit: 0,
        ai_monthly_token_limit: 0,
      },
    });
    expect($("roles-editor")).toBeNull();
    expect(toasts.at(-1)).toBe("Role saved");
  });

  it("toggles the last module off with a save of the whole role, and makes a workspace of the role", async () => {
    await mount();
    await click($("roles-tab-workspaces"));
    const guest = $$("roles-workspace")[1];
    await click($("roles-module-varmello", guest));
    const [id, options] = writes("update").at(-1) as [string, { body: RoleDefinition }];
    expect(id).toBe("guest");
    expect(options.body.allowed_modules).toEqual([]);
    expect(options.body.ai_model_allowed).toBe(false);
    await click([...guest.querySelectorAll("button")].find((button) => button.textContent === "Create workspace"));
    expect(workspaces).toEqual([["guest", ["varmello"], ["storage-meter"]]]);
  });

  it("assigns with the label falling back to the id and every machine when none is typed", async () => {
    await mount();
    await click($("roles-tab-assignments"));
    const form = $("roles-assign-form")!;
    await typeText($<HTMLInputElement>("roles-assign-subject", form)!, "  eva@example.hu ");
    await submit(form);
    expect(writes("assign")).toEqual([
      {
        body: {
          role_id: "staff",
          subject_type: "employee",
          subject_id: "eva@example.hu",
          subject_label: "eva@example.hu",
          machine_ids: [],
          workspace_ids: [],
          channel_ids: [],
        },
      },
    ]);
    expect(toasts).toEqual(["Role assignment saved"]);
    expect($$("roles-assignment")[0].textContent).toContain("Applies across allowed machines");
  });

  it("deletes a role without asking; its assignments go with the reload and the form takes a role that exists", async () => {
    await mount();
    await click($("roles-tab-assignments"));
    expect($$("roles-assignment").length).toBe(2);
    await click($("roles-tab-matrix"));
    await click($("roles-delete"));
    expect(writes("delete")).toEqual(["staff"]);
    expect(toasts).toEqual(["Role deleted: staff"]);
    await click($("roles-tab-assignments"));
    expect($$("roles-assignment").map((row) => row.textContent)).toEqual([expect.stringContaining("bot@example.hu")]);
    await typeText($<HTMLInputElement>("roles-assign-subject")!, "eva");
    await submit($("roles-assign-form"));
    expect(writes("assign")).toEqual([
      expect.objectContaining({ body: expect.objectContaining({ role_id: "guest" }) }),
    ]);
  });

  it("names a built-in role in English on an assignment and in the delete notice", async () => {
    roles = [role("role_supplier_ext", { name: "Beszállító / Külső partner" })];
    assignments = [assignment("eva", { role_id: "role_supplier_ext" })];
    await mount();
    await click($("roles-tab-assignments"));
    expect($$("roles-assignment")[0].textContent).toContain("Supplier / External partner");
    expect($$("roles-assignment")[0].textContent).not.toContain("Beszállító");
    await click($("roles-tab-matrix"));
    await click($("roles-delete"));
    expect(toasts).toEqual(["Role deleted: Supplier / External partner"]);
  });

  it("filters the history on who, what, where, target or how", async () => {
    await mount();
    await click($("roles-tab-history"));
    await typeText($<HTMLInputElement>("roles-history-filter")!, "DESK");
    const entries = $$("roles-history-entry");
    expect(entries.length).toBe(1);
    expect(entries[0].textContent).toContain("Who: bela · Where: desk · How: api");
    await typeText($<HTMLInputElement>("roles-history-filter")!, "nobody");
    expect(dom.container.textContent).toContain("No audit history entries matched.");
  });

  it.each([
    {
      what: "a new role",
      write: "create",
      open: async () => {
        await click($("roles-new"));
        await typeText($<HTMLInputElement>("roles-editor-name")!, "Auditor");
      },
      form: "roles-editor",
      button: "roles-editor-save",
    },
    {
      what: "an assignment",
      write: "assign",
      open: async () => {
        await click($("roles-tab-assignments"));
        await typeText($<HTMLInputElement>("roles-assign-subject")!, "eva@example.hu");
      },
      form: "roles-assign-form",
      button: "roles-assign-save",
    },
  ])("stores $what once when saved again while the first save runs", async ({ write, open, form, button }) => {
    await mount();
    await open();
    heldWrites = [];
    const writing = heldWrites;
    await submit($(form));
    expect(writes(write)).toHaveLength(1);
    expect($<HTMLButtonElement>(button)!.disabled).toBe(true);
    await submit($(form));
    await click($(button));
    expect(writes(write)).toHaveLength(1);
    heldWrites = null;
    await act(async () => writing.forEach((release) => release()));
    await vi.waitFor(() => expect(toasts.length).toBe(1));
    expect(writes(write)).toHaveLength(1);
  });

  it("keeps the reload after a delete when the refresh asked before it answers last", async () => {
    await mount();
    heldLists = [];
    const lists = heldLists;
    await click(dom.container.querySelector("button[title=Refresh]"));
    await click($("roles-delete"));
    await vi.waitFor(() => expect(lists).toHaveLength(2));
    await act(async () => lists[1]());
    await vi.waitFor(() => expect($$("roles-card").length).toBe(1));
    await act(async () => lists[0]());
    await act(async () => {});
    expect($$("roles-card").length).toBe(1);
  });
});

describe("the roles view's half-typed forms", () => {
  const editButton = (index: number) => $$("roles-card")[index].querySelector<HTMLElement>("button[title=Edit]");
  const nameField = () => $<HTMLInputElement>("roles-editor-name")!;

  it("asks before another role or a new one takes the place of a changed draft, and keeps the draft when told", async () => {
    const ask = vi.spyOn(window, "confirm").mockReturnValue(false);
    await mount();
    await click(editButton(0));
    // An unchanged draft gives way without a question.
    await click(editButton(1));
    expect(ask).not.toHaveBeenCalled();
    expect(nameField().value).toBe("guest");
    await typeText(nameField(), "guest users");
    for (const other of [() => editButton(0), () => $("roles-new")]) {
      await click(other());
      expect(nameField().value).toBe("guest users");
    }
    expect(ask).toHaveBeenCalledTimes(2);
    expect(ask).toHaveBeenCalledWith('Unsaved changes in "guest users". Close without saving?');
    ask.mockReturnValue(true);
    await click(editButton(0));
    expect(nameField().value).toBe("staff");
    ask.mockRestore();
  });

  it("keeps the editor's draft and the assignment form when the view is left for another module and opened again", async () => {
    await mount();
    await click($("roles-new"));
    await typeText(nameField(), "Auditor");
    await click($("roles-tab-assignments"));
    await typeText($<HTMLInputElement>("roles-assign-subject")!, "eva@example.hu");
    act(() => dom.root.render(<p>another module</p>));
    await mount();
    await click($("roles-tab-assignments"));
    expect($<HTMLInputElement>("roles-assign-subject")!.value).toBe("eva@example.hu");
    await click($("roles-tab-matrix"));
    expect(nameField().value).toBe("Auditor");
  });
});

describe("the role editor on a role deleted meanwhile", () => {
  it("ends with the reason once a reload no longer holds the role, and sends no save that would make it again", async () => {
    await mount();
    await click($$("roles-card")[0].querySelector<HTMLElement>("button[title=Edit]"));
    await typeText($<HTMLInputElement>("roles-editor-name")!, "staff renamed");
    // Another window deletes the role; the refresh reads the list without it.
    roles = roles.filter((known) => known.id !== "staff");
    await click(dom.container.querySelector("button[title=Refresh]"));
    expect($("roles-editor")).toBeNull();
    expect(toasts).toEqual(["This role was not found or has been deleted."]);
    expect(writes("update")).toEqual([]);
  });

  it("ends without a second notice when the role is deleted from its own card", async () => {
    await mount();
    await click($$("roles-card")[0].querySelector<HTMLElement>("button[title=Edit]"));
    await click($$("roles-delete")[0]);
    expect($("roles-editor")).toBeNull();
    expect(toasts).toEqual(["Role deleted: staff"]);
  });

  it("stays open over a reload that still holds the role", async () => {
    await mount();
    await click($$("roles-card")[0].querySelector<HTMLElement>("button[title=Edit]"));
    await typeText($<HTMLInputElement>("roles-editor-name")!, "staff renamed");
    await click(dom.container.querySelector("button[title=Refresh]"));
    expect($<HTMLInputElement>("roles-editor-name")!.value).toBe("staff renamed");
    expect(toasts).toEqual([]);
  });
});
