import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import {
  freshViewState,
  mountInEnglish,
  choose,
  click,
  moduleViewProps,
  settle,
  typeText,
} from "../../helpers/view-events.test-support";
import type { Company, Person } from "../contacts/contact-rules";
import type { Device, Role, Snapshot } from "./organigram-rules";

const person = (id: string, fields: Partial<Person> = {}): Person =>
  ({
    id,
    name: id,
    email: "",
    phone: "",
    company: "",
    role_tag: "colleague",
    source: "manual",
    merged_into_id: "",
    quendrial_id: "",
    title: "",
    company_id: "",
    department: "",
    manager_contact_id: "",
    org_position: "",
    merged_children: [],
    ...fields,
  }) as Person;

const company = (id: string, fields: Partial<Company> = {}): Company =>
  ({
    id,
    name: id,
    company_type: "supplier",
    email: "",
    industry: "",
    tax_number: "",
    org_department: "",
    merged_into_id: "",
    ...fields,
  }) as Company;

const device = (id: string, fields: Partial<Device> = {}): Device => ({
  id,
  device_name: id,
  custom_name: "",
  os: "linux",
  owner_contact_id: "",
  owner_company_id: "",
  owner_name: "",
  owner_email: "",
  owner_sub: "",
  allowed_contact_ids: [],
  logged_in_users: [],
  group_name: "",
  physical_location: "",
  ...fields,
});

const role = (id: string, fields: Partial<Role> = {}): Role => ({
  id,
  name: id,
  color: "#2563EB",
  subject_type: "",
  machine_access_level: "read_all",
  ai_model_allowed: true,
  ai_daily_token_limit: 1000,
  ...fields,
});

// The service as the chart sees it: one snapshot, every write recorded, failures on request.
let snapshot: Snapshot;
let failing = "";
// While set, each snapshot waits here for the test to release it.
let heldLoads: Array<() => void> | null = null;
// While set, each revoke waits here for the test to answer it.
let heldRevokes: Array<() => void> | null = null;
const calls: Array<[string, unknown]> = [];
// A recorded write: its body (with the id of the address first when it has one), then the answer.
function write(name: string, answer: (body: Record<string, unknown>) => unknown) {
  return async (...args: unknown[]) => {
    const options = args.at(-1) as { body?: Record<string, unknown> } | string;
    const body = typeof options === "object" ? (options.body ?? {}) : { id: options };
    calls.push([name, typeof args[0] === "string" && args.length > 1 ? { id: args[0], ...body } : body]);
    if (failing === name) throw new Error(`${name} refused`);
    return answer(body);
  };
}
vi.mock("../../shell/api", () => ({
  api: {
    organigramSnapshot: async () => {
      calls.push(["load", null]);
      if (failing === "load") throw new Error("service away");
      const answer = structuredClone(snapshot);
      if (heldLoads) await new Promise<void>((resolve) => heldLoads!.push(resolve));
      return answer;
    },
    contactsPersonUpsert: write("person-new", (body) => ({ ...body, id: "p-new" })),
    // As the service does: a save naming another revision than the stored person's is refused.
    contactsPersonUpdate: write("person-edit", async (body) => {
      const held = snapshot.people.find((row) => row.id === body.id);
      if ("expected_updated_at_ms" in body && body.expected_updated_at_ms !== (held?.updated_at_ms ?? 0)) {
        const { RequestFailure } = await import("../../shell/connection");
        throw new RequestFailure("A rekordot időközben egy másik ablak módosította. Töltsd újra.", 409);
      }
      return body;
    }),
    roleAssignmentsCreate: write("grant", (body) => ({ ...body, id: "a-new" })),
    roleAssignmentsDelete: write("revoke", async (body) => {
      if (heldRevokes) await new Promise<void>((resolve) => heldRevokes!.push(resolve));
      snapshot.assignments = snapshot.assignments.filter((held) => held.id !== body.id);
      return {};
    }),
    organigramAssignDevice: write("device", (body) => body),
    companiesUpsert: write("company-new", (body) => ({ ...body, id: "c-new" })),
    companiesUpdate: write("company-edit", (body) => body),
  },
}));

const { default: TollevarmiquenView } = await import("./TollevarmiquenView");
const dom = mountedRoot({ clearStorage: true });
const toasts: string[] = [];
const $ = <T extends Element = HTMLElement>(id: string, scope: ParentNode = document) =>
  scope.querySelector<T>(`[data-testid="${id}"]`);
const $$ = (id: string, scope: ParentNode = dom.container) => [
  ...scope.querySelectorAll<HTMLElement>(`[data-testid="${id}"]`),
];

async function mount(extra: { phone?: boolean } = {}) {
  await mountInEnglish(
    dom,
    <TollevarmiquenView {...moduleViewProps("tollevarmiquen", toasts, extra)} onOpenModule={() => {}} />,
  );
}

/** Opens the chart and Eva's dialogue (the second edit button), and types "Lead" as her position. */
async function editEvasPosition() {
  await mount();
  await click($$("organigram-edit")[1]);
  const dialog = $("organigram-member-dialog")!;
  await typeText($<HTMLInputElement>("member-position", dialog)!, "Lead");
  return dialog;
}

beforeEach(() => {
  freshViewState(calls, toasts);
  failing = "";
  heldLoads = null;
  heldRevokes = null;
  snapshot = {
    companies: [
      company("acme", { name: "Acme", org_department: "Sales", industry: "Steel", tax_number: "111" }),
      company("bolt", { name: "Bolt", company_type: "partner", org_department: "IT", email: "hi@bolt.hu" }),
      company("own", { name: "Own Ltd", company_type: "own", org_department: "Sales" }),
      company("cust", { name: "Customer", company_type: "client" }),
    ],
    people: [
      person("boss", { name: "Anna Boss", role_tag: "owner", department: "Sales", company_id: "own" }),
      person("eva", { name: "Eva Staff", manager_contact_id: "boss", department: "Sales", org_position: "Clerk" }),
      person("carl", { name: "Carl Client", role_tag: "client" }),
      person("sam", { name: "Sam Supplier", company_id: "acme" }),
    ],
    devices: [device("d1", { owner_contact_id: "eva" }), device("d2", { custom_name: "Laptop" })],
    departments: ["Sales", "IT"],
    unassigned_devices_count: 1,
    roles: [role("viewer", { subject_type: "ai_agent" }), role("admin")],
    assignments: [{ id: "a1", role_id: "admin", subject_id: "eva", subject_label: "" }],
  };
});

const names = (id: string) => $$(id).map((row) => row.querySelector("strong")!.textContent);

describe("the organisation chart", () => {
  it("draws internal staff under their managers, and clients and supplier staff only in the permissions tab", async () => {
    await mount();
    const members = $$("organigram-member");
    expect(members.map((card) => [card.dataset.id, card.dataset.depth])).toEqual([
      ["boss", "0"],
      ["eva", "1"],
    ]);
    expect((members[1].parentElement as HTMLElement).style.marginLeft).toBe("20px");
    await click($("organigram-tab-permissions"));
    expect($$("organigram-permission").map((row) => row.dataset.id)).toEqual(["boss", "eva", "carl", "sam"]);
  });

  it("in department mode draws a member in its department's group and again under its manager", async () => {
    snapshot.people[1].department = "Back office";
    await mount();
    await click($("organigram-mode-departments"));
    const groups = $$("organigram-department-group");
    expect(groups.map((group) => group.querySelector("h4")!.textContent)).toEqual(["Sales (1)", "Back office (1)"]);
    expect(
      [...groups[0].querySelectorAll<HTMLElement>("[data-testid=organigram-member]")].map((card) => card.dataset.id),
    ).toEqual(["boss", "eva"]);
    expect(
      [...groups[1].querySelectorAll<HTMLElement>("[data-testid=organigram-member]")].map((card) => card.dataset.id),
    ).toEqual(["eva"]);
  });

  it("indents each level of reports by 20 px from the chart's edge, at most 60 px", async () => {
    snapshot.people.push(
      person("lev2", { name: "Level Two", manager_contact_id: "eva" }),
      person("lev3", { name: "Level Three", manager_contact_id: "lev2" }),
      person("lev4", { name: "Level Four", manager_contact_id: "lev3" }),
    );
    await mount();
    // A card's indent from the chart's edge is the margins of its wrapper and of every wrapper
    // around it (a report is drawn inside its manager's wrapper).
    const indent = (card: HTMLElement) => {
      let total = 0;
      for (let node = card.parentElement; node && node !== dom.container; node = node.parentElement)
        total += Number.parseFloat(node.style.marginLeft || "0");
      return total;
    };
    expect($$("organigram-member").map((card) => [card.dataset.id, indent(card)])).toEqual([
      ["boss", 0],
      ["eva", 20],
      ["lev2", 40],
      ["lev3", 60],
      ["lev4", 60],
    ]);
  });

  it("does not indent reports on a phone", async () => {
    await mount({ phone: true });
    expect(($$("organigram-member")[1].parentElement as HTMLElement).style.marginLeft).toBe("0px");
  });

  it("filters the companies tab by segment, department chip and search text", async () => {
    await mount();
    await click($$("organigram-department").find((chip) => chip.textContent === "Sales")!);
    await click($("organigram-tab-suppliers"));
    expect(names("organigram-company")).toEqual(["Acme", "Own Ltd"]);
    await click($("organigram-segment-external"));
    expect(names("organigram-company")).toEqual(["Acme"]);
    await click($("organigram-segment-all"));
    await typeText($<HTMLInputElement>("organigram-search")!, " STEEL ");
    expect(names("organigram-company")).toEqual(["Acme"]);
    await typeText($<HTMLInputElement>("organigram-search")!, "111");
    expect(names("organigram-company")).toEqual(["Acme"]);
    await click($("organigram-tab-chart"));
    await click($$("organigram-department").find((chip) => chip.textContent === "Sales")!);
    await click($("organigram-tab-suppliers"));
    await typeText($<HTMLInputElement>("organigram-search")!, "hi@bolt");
    expect(names("organigram-company")).toEqual(["Bolt"]);
  });

  it("adds a report with its position in both fields, then grants the chosen role and machine to the stored person", async () => {
    await mount();
    const boss = $$("organigram-member")[0];
    await click([...boss.querySelectorAll("button")].find((button) => button.textContent === "+ Report"));
    const dialog = $("organigram-member-dialog")!;
    await typeText($<HTMLInputElement>("member-name", dialog)!, "  Nora New ");
    await typeText($<HTMLInputElement>("member-position", dialog)!, " Buyer ");
    await choose($<HTMLSelectElement>("member-grant-role", dialog)!, "admin");
    await choose($<HTMLSelectElement>("member-device", dialog)!, "d2");
    calls.length = 0;
    await click($("member-save", dialog));
    expect(calls).toEqual([
      [
        "person-new",
        {
          name: "Nora New",
          role_tag: "colleague",
          department: "Sales",
          org_position: "Buyer",
          title: "Buyer",
          manager_contact_id: "boss",
          company_id: "own",
          company: "Own Ltd",
          email: "",
          phone: "",
        },
      ],
      [
        "grant",
        {
          role_id: "admin",
          subject_type: "employee",
          subject_id: "p-new",
          subject_label: "Nora New",
          machine_ids: [],
          workspace_ids: [],
          channel_ids: [],
        },
      ],
      [
        "device",
        { id: "d2", device_name: "d2", owner_contact_id: "p-new", owner_company_id: "own", owner_name: "Nora New" },
      ],
      ["load", null],
    ]);
    expect($("organigram-member-dialog")).toBeNull();
    expect(toasts).toEqual(["New member added to Organigram."]);
  });

  it("keeps the member dialogue open with its input when the save fails", async () => {
    const dialog = await editEvasPosition();
    failing = "person-edit";
    await click($("member-save", dialog));
    expect($("organigram-member-dialog")).not.toBeNull();
    expect($<HTMLInputElement>("member-position", dialog)!.value).toBe("Lead");
    expect(dialog.textContent).toContain("person-edit refused");
    const [, body] = calls.find(([name]) => name === "person-edit")!;
    // The stored record goes back whole with the edited fields replaced.
    expect(body).toMatchObject({ id: "eva", source: "manual", org_position: "Lead", title: "Lead" });
  });

  it("saves a member with the revision it was read at, and after another window's change reads the chart again and keeps the typed input", async () => {
    snapshot.people[1].updated_at_ms = 5;
    const dialog = await editEvasPosition();
    // Another window stores a note and a department on the same person after the chart was read.
    snapshot.people[1] = {
      ...snapshot.people[1],
      notes: "from the other window",
      department: "Back office",
      updated_at_ms: 6,
    };
    calls.length = 0;
    await click($("member-save", dialog));
    expect(calls.map(([name]) => name)).toEqual(["person-edit", "load"]);
    expect(calls[0][1]).toMatchObject({ id: "eva", org_position: "Lead", expected_updated_at_ms: 5 });
    expect($("organigram-member-dialog")).not.toBeNull();
    expect(dialog.textContent).toContain("This record was changed in another window since you opened it.");
    // The typed position stays; the field not edited here shows the stored department.
    expect($<HTMLInputElement>("member-position", dialog)!.value).toBe("Lead");
    expect($<HTMLInputElement>("member-department", dialog)!.value).toBe("Back office");
    // The next save starts from the stored record: the other window's changes stay.
    calls.length = 0;
    await click($("member-save", dialog));
    expect(calls[0]).toEqual([
      "person-edit",
      expect.objectContaining({
        org_position: "Lead",
        title: "Lead",
        notes: "from the other window",
        department: "Back office",
        expected_updated_at_ms: 6,
      }),
    ]);
    expect($("organigram-member-dialog")).toBeNull();
    expect(toasts).toEqual(["Organigram member updated."]);
  });

  it("does not make a member again that another window deleted while its dialogue was open", async () => {
    snapshot.people[1].updated_at_ms = 5;
    const dialog = await editEvasPosition();
    snapshot.people.splice(1, 1);
    await click($("member-save", dialog));
    // The chart read again no longer holds the member: the retry still names the old revision.
    await click($("member-save", dialog));
    const saves = calls.filter(([name]) => name === "person-edit" || name === "person-new");
    expect(
      saves.map(([name, body]) => [name, (body as { expected_updated_at_ms?: number }).expected_updated_at_ms]),
    ).toEqual([
      ["person-edit", 5],
      ["person-edit", 5],
    ]);
    expect($("organigram-member-dialog")).not.toBeNull();
  });

  it("after a machine step that failed, a second try stores the new member once and grants its role once", async () => {
    await mount();
    await click([...$$("organigram-member")[0].querySelectorAll("button")].find((b) => b.textContent === "+ Report"));
    const dialog = $("organigram-member-dialog")!;
    await typeText($<HTMLInputElement>("member-name", dialog)!, "Nora New");
    await choose($<HTMLSelectElement>("member-grant-role", dialog)!, "admin");
    await choose($<HTMLSelectElement>("member-device", dialog)!, "d2");
    calls.length = 0;
    failing = "device";
    await click($("member-save", dialog));
    expect(dialog.textContent).toContain("device refused");
    expect($<HTMLInputElement>("member-name", dialog)!.value).toBe("Nora New");
    // The stored member is read into the chart behind the dialogue at once.
    expect(calls.map(([name]) => name)).toEqual(["person-new", "grant", "device", "load"]);
    failing = "";
    calls.length = 0;
    await click($("member-save", dialog));
    expect(calls.map(([name]) => name)).toEqual(["person-edit", "device", "load"]);
    expect($("organigram-member-dialog")).toBeNull();
  });

  it("fills the device owner's company from the chosen person only while no company is chosen", async () => {
    snapshot.people.push(person("olga", { name: "Olga", company_id: "bolt" }));
    await mount();
    await click($("organigram-tab-devices"));
    const laptop = $$("organigram-device").find((row) => row.dataset.id === "d2")!;
    await click($("organigram-assign", laptop));
    const dialog = $("organigram-device-dialog")!;
    const [owner, firm] = [...dialog.querySelectorAll("select")];
    await choose(owner, "sam");
    expect(firm.value).toBe("acme");
    await choose(owner, "olga");
    expect(firm.value).toBe("acme");
    await click($("device-save", dialog));
    expect(calls.find(([name]) => name === "device")![1]).toEqual({
      id: "d2",
      device_name: "d2",
      owner_contact_id: "olga",
      owner_company_id: "acme",
      group_name: "",
      physical_location: "",
    });
    expect(toasts).toEqual(["Device owner saved: Laptop"]);
  });

  it("grants with the role's own subject type whatever button opened the dialogue, and revokes a chip without asking", async () => {
    await mount();
    await click($("organigram-tab-suppliers"));
    await click($("organigram-company-grant", $$("organigram-company")[0]));
    const dialog = $("organigram-grant-dialog")!;
    expect($<HTMLSelectElement>("grant-role", dialog)!.value).toBe("viewer");
    await typeText($<HTMLInputElement>("grant-notes", dialog)!, "trial");
    await click($("grant-save", dialog));
    expect(calls.find(([name]) => name === "grant")![1]).toMatchObject({
      role_id: "viewer",
      subject_type: "ai_agent",
      subject_id: "acme",
      subject_label: "Acme",
      notes: "trial",
    });
    expect(toasts).toEqual(["Gantrell role granted."]);
    await click($("organigram-tab-permissions"));
    calls.length = 0;
    await click($("organigram-permission-chip"));
    expect(calls).toEqual([
      ["revoke", { id: "a1" }],
      ["load", null],
    ]);
    expect(toasts.at(-1)).toBe("Role revoked.");
  });

  it("keeps a revoked chip disabled until its answer is in, so a second press neither revokes nor tells it again", async () => {
    heldRevokes = [];
    await mount();
    await click($("organigram-tab-permissions"));
    calls.length = 0;
    await click($("organigram-permission-chip"));
    expect($<HTMLButtonElement>("organigram-permission-chip")!.disabled).toBe(true);
    await click($("organigram-permission-chip"));
    expect(calls).toEqual([["revoke", { id: "a1" }]]);
    await act(async () => heldRevokes![0]());
    await settle();
    expect(toasts).toEqual(["Role revoked."]);
    expect($("organigram-permission-chip")).toBeNull();
  });

  it("names the built-in roles, which the service names in Hungarian, in the page's language", async () => {
    snapshot.roles = [role("admin", { name: "Tulajdonos / Admin" }), role("own", { name: "Saját szerep" })];
    snapshot.assignments = [
      { id: "a1", role_id: "admin", subject_id: "eva", subject_label: "" },
      { id: "a2", role_id: "own", subject_id: "eva", subject_label: "" },
    ];
    await mount();
    const eva = $$("organigram-member").find((row) => row.textContent?.includes("Eva Staff"))!;
    expect($$("organigram-role", eva).map((chip) => chip.textContent)).toEqual(["Owner / Admin", "Saját szerep"]);
    await click($("organigram-grant-role", eva));
    const options = [...$<HTMLSelectElement>("grant-role", $("organigram-grant-dialog")!)!.options];
    expect(options.map((option) => option.textContent)).toEqual(["Owner / Admin", "Saját szerep"]);
    await click($("organigram-tab-permissions"));
    expect($$("organigram-permission-chip")[0].textContent).toContain("Owner / Admin");
  });

  it("keeps the last snapshot and says why when a reload fails", async () => {
    await mount();
    failing = "load";
    await click(dom.container.querySelector("button[aria-label=Refresh]"));
    expect($$("organigram-member").length).toBe(2);
    expect(toasts).toEqual(["service away"]);
  });

  it("keeps a revoked role away when the refresh asked before the revoke answers last", async () => {
    await mount();
    await click($("organigram-tab-permissions"));
    heldLoads = [];
    const loads = heldLoads;
    await click(dom.container.querySelector("button[aria-label=Refresh]"));
    await click($("organigram-permission-chip"));
    await vi.waitFor(() => expect(loads).toHaveLength(2));
    await act(async () => loads[1]());
    await vi.waitFor(() => expect($$("organigram-permission-chip")).toHaveLength(0));
    await act(async () => loads[0]());
    await act(async () => {});
    expect($$("organigram-permission-chip")).toHaveLength(0);
  });
});

describe("leaving a dialogue of the chart with changed fields", () => {
  const escape = (dialog: HTMLElement) =>
    act(async () => {
      dialog.querySelector("input")!.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    });
  const openers: Record<string, () => Promise<HTMLElement>> = {
    member: async () => {
      await click($$("organigram-edit")[1]);
      return $<HTMLElement>("organigram-member-dialog")!;
    },
    company: async () => {
      await click($("organigram-tab-suppliers"));
      await click($("organigram-new-company"));
      return $<HTMLElement>("organigram-company-dialog")!;
    },
    device: async () => {
      await click($("organigram-tab-devices"));
      await click(
        $(
          "organigram-assign",
          $$("organigram-device").find((row) => row.dataset.id === "d2")!,
        ),
      );
      return $<HTMLElement>("organigram-device-dialog")!;
    },
    grant: async () => {
      await click($$("organigram-grant")[0]);
      return $<HTMLElement>("organigram-grant-dialog")!;
    },
  };

  it.each([
    ["member", (dialog: HTMLElement) => $<HTMLInputElement>("member-position", dialog)!, "Eva Staff"],
    ["company", (dialog: HTMLElement) => $<HTMLInputElement>("og-company-name", dialog)!, "Bigco"],
    ["device", (dialog: HTMLElement) => dialog.querySelectorAll("input")[0], "Laptop"],
    ["grant", (dialog: HTMLElement) => $<HTMLInputElement>("grant-notes", dialog)!, "Anna Boss"],
  ] as const)(
    "of the %s: Escape asks first and keeps the dialogue when the user says so",
    async (which, field, name) => {
      const ask = vi.spyOn(window, "confirm").mockReturnValue(false);
      await mount();
      const dialog = await openers[which]();
      await typeText(field(dialog), name === "Bigco" ? "Bigco" : "typed");
      await escape(dialog);
      expect(ask).toHaveBeenCalledWith(`Unsaved changes in "${name}". Close without saving?`);
      expect(dialog.isConnected).toBe(true);
      ask.mockReturnValue(true);
      await escape(dialog);
      expect(dialog.isConnected).toBe(false);
      ask.mockRestore();
    },
  );

  it.each(Object.keys(openers))(
    "of the %s closes on Escape without asking while nothing was changed",
    async (which) => {
      const ask = vi.spyOn(window, "confirm");
      await mount();
      const dialog = await openers[which]();
      await escape(dialog);
      expect(ask).not.toHaveBeenCalled();
      expect(dialog.isConnected).toBe(false);
      ask.mockRestore();
    },
  );
});
