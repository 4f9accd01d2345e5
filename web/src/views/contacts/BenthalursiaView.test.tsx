import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from "vitest";
import { drawModuleView, settle } from "../../helpers/module-view.test-support";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { choose } from "../../helpers/view-events.test-support";
import { pressKey, typeInto } from "../../helpers/user-input.test-support";
import { clearViewCacheMemoryForTest } from "../../helpers/viewCache";
import type { ModuleViewProps } from "../../shell/views";
import type { Activity } from "./ContactActivity";
import type { Agent, Directory } from "./contact-rules";
import { sampleCompany, sampleDirectory, samplePerson } from "./test-fixtures";

// The service as the view sees it: each route answers from the test's tables and records what
// it was sent; a route named in `failing` rejects.
const service = vi.hoisted(() => ({
  calls: [] as Array<[string, unknown]>,
  failing: new Set<string>(),
  answers: {} as Record<string, () => unknown>,
}));
vi.mock("../../shell/api", () => ({
  api: new Proxy(
    {},
    {
      get:
        (_, name: string) =>
        async (...args: unknown[]) => {
          service.calls.push([name, args.length > 1 ? args : args[0]]);
          if (service.failing.has(name)) throw new Error(`${name} failed`);
          return service.answers[name]?.() ?? {};
        },
    },
  ),
}));
const { calls } = service;
let directory: Directory;
let activity: Partial<Activity>;
const kDevice = {
  id: "d1",
  device_name: "ws-01",
  custom_name: "Front desk",
  os: "Linux",
  owner_contact_id: "",
  owner_company_id: "",
  owner_name: "Old owner",
  owner_email: "",
  group_name: "",
  physical_location: "",
};
Object.assign(service.answers, {
  contactsDirectory: () => directory,
  devicesList: () => [kDevice],
  rolesList: () => [],
  roleAssignmentsList: () => [],
  listLocales: () => [],
  contactsActivity: () => ({ ...kNoActivity, ...activity }),
});

const { default: BenthalursiaView } = await import("./BenthalursiaView");
const { kNoActivity } = await import("./ContactActivity");
const dom = mountedRoot({ clearStorage: true });
const showToast = vi.fn();
const onOpenModule = vi.fn();

const kAgent: Agent = {
  id: "a1",
  name: "Helper",
  provider: "local",
  kind: "assistant",
  model_name: "",
  status: "ready",
  company_id: "c1",
  organization_ids: [],
  tags: [],
  groups: [],
  notes: "",
};

const draw = (props: Partial<ModuleViewProps> = {}) =>
  drawModuleView(dom, BenthalursiaView, { moduleId: "benthalursia", showToast, onOpenModule, ...props });
const byTestId = <T extends Element = HTMLElement>(id: string) =>
  dom.container.querySelector<T>(`[data-testid="${id}"]`);
const click = async (element: Element | null) => {
  expect(element).not.toBeNull();
  await act(async () => element!.dispatchEvent(new MouseEvent("click", { bubbles: true })));
  await settle();
};
const sentTo = (name: string) => calls.filter(([called]) => called === name).map(([, body]) => body);

beforeEach(() => {
  calls.length = 0;
  service.failing.clear();
  activity = {};
  showToast.mockReset();
  onOpenModule.mockReset();
  sessionStorage.clear();
  clearViewCacheMemoryForTest();
  directory = sampleDirectory(
    [samplePerson({ id: "p1", name: "Anna", company_id: "c1" })],
    [sampleCompany({ id: "c1", name: "Acme" })],
  );
});

describe("the contacts view's dossier", () => {
  it("shows an empty dossier, not a scan that never ends, when the activity cannot be read", async () => {
    service.failing.add("contactsActivity");
    await draw({ moduleHandOver: { kind: "person", id: "p1" } });
    expect(byTestId("dossier-name")?.textContent).toBe("Anna");
    expect(byTestId("dossier-apps")?.textContent).not.toContain("Scanning...");
    expect(byTestId("dossier-tab-history")?.textContent).toBe("History (0)");
  });

  it.each([
    ["person", "p9", false],
    ["company", "c9", false],
    ["agent", "a9", true],
  ] as const)("says that a %s handed over by another module is gone when it was deleted", async (kind, id, phone) => {
    directory.agents.push(kAgent);
    await draw({ phone, moduleHandOver: { kind, id } });
    expect(byTestId("dossier-gone")?.textContent).toBe("This record no longer exists: it was deleted in the meantime.");
    // The view stays usable: an entry that is listed, chosen next, shows its dossier.
    if (phone) {
      await click(byTestId("dossier-back"));
      expect(byTestId("contacts-list")).not.toBeNull();
    }
    await draw({ phone, moduleHandOver: { kind: "person", id: "p1" } });
    expect(byTestId("dossier-gone")).toBeNull();
    expect(byTestId("dossier-name")).not.toBeNull();
  });

  it("lists the merged sub-profiles of the activity when the directory record has none", async () => {
    activity = {
      merged_children: [
        {
          id: "p9",
          name: "Anna K.",
          email: "anna@old.example",
          phone: "",
          company: "",
          role_tag: "",
          source: "import",
          merged_into_id: "p1",
        },
      ],
    };
    await draw({ moduleHandOver: { kind: "person", id: "p1" } });
    expect(byTestId("dossier-merged")?.textContent).toContain("Anna K. · anna@old.example");
  });

  it("shows the audit entries with their sequence numbers and the share chip only with share links", async () => {
    activity = { audit_history: [{ seq: 42, action: "contact.update", actor: "me", target: "p1", ts_ms: 0 }] };
    await draw({ moduleHandOver: { kind: "person", id: "p1" } });
    await click(byTestId("dossier-tab-history"));
    expect(byTestId("activity-row")?.textContent).toContain("#42 contact.update");
    expect(byTestId("history-filter-shares")).toBeNull();
  });

  it.each([
    [
      "a person gives the device its own id, its company and its name",
      { kind: "person" as const, id: "p1" },
      { owner_contact_id: "p1", owner_company_id: "c1", owner_name: "Anna" },
    ],
    [
      "a company gives its id and name",
      { kind: "company" as const, id: "c1" },
      { owner_contact_id: "", owner_company_id: "c1", owner_name: "Acme" },
    ],
    [
      "an agent names no owner and keeps the device's owner name",
      { kind: "agent" as const, id: "a1" },
      { owner_contact_id: "", owner_company_id: "", owner_name: "Old owner" },
    ],
  ])("assigns a device from the dossier: %s", async (_, handOver, owner) => {
    directory.agents = [kAgent];
    await draw({ moduleHandOver: handOver });
    await click(byTestId("dossier-tab-devices"));
    await click(byTestId("dossier-device-assign"));
    expect(sentTo("organigramAssignDevice")).toEqual([{ body: { id: "d1", device_name: "ws-01", ...owner } }]);
    expect(showToast).toHaveBeenCalledWith("Device assigned: Front desk");
  });

  it.each([
    ["a device assignment", "devices", "organigramAssignDevice", "dossier-device-assign"],
    ["a role assignment", "permissions", "roleAssignmentsCreate", "dossier-role-assign"],
    ["a role revocation", "permissions", "roleAssignmentsDelete", "dossier-role-revoke"],
  ])("waits disabled while %s runs, and tells a refused one", async (_, tab, route, button) => {
    activity = {
      roles: [
        {
          assignment_id: "a1",
          role_name: "Viewer",
          role_color: "#2563EB",
          subject_type: "employee",
          machine_access_level: "read_all",
          storage_scope_kind: "none",
          ai_model_allowed: false,
          ai_daily_token_limit: 0,
          channel_perms: { read: true, draft: false, reply: false, edit: false, delete: false },
          allowed_modules: [],
        },
      ],
    };
    service.answers.rolesList = () => [{ id: "r1", name: "Viewer", subject_type: "" }];
    let refuse: () => void = () => {};
    service.answers[route] = () => new Promise((_, reject) => (refuse = () => reject(new Error("database is locked"))));
    try {
      await draw({ moduleHandOver: { kind: "person", id: "p1" } });
      await click(byTestId(`dossier-tab-${tab}`));
      await click(byTestId(button));
      expect(byTestId<HTMLButtonElement>(button)!.disabled).toBe(true);
      await act(async () => refuse());
      await settle();
      expect(showToast).toHaveBeenCalledWith("database is locked");
      expect(byTestId<HTMLButtonElement>(button)!.disabled).toBe(false);
      expect(sentTo(route)).toHaveLength(1);
    } finally {
      delete service.answers[route];
      service.answers.rolesList = () => [];
    }
  });

  it("adds an agent's quick tag and then a group without the second edit taking the first back", async () => {
    directory.agents = [{ ...kAgent, tags: ["old"] }];
    let answer: () => void = () => {};
    service.answers.agentContactMetaPut = () =>
      new Promise((resolve) => {
        answer = () => {
          const [, { body }] = sentTo("agentContactMetaPut").at(-1) as [
            string,
            { body: Pick<Agent, "tags" | "groups"> },
          ];
          // The next directory read answers a new record, as the service's does.
          directory = { ...directory, agents: [{ ...directory.agents[0], tags: body.tags, groups: body.groups }] };
          resolve({});
        };
      });
    try {
      await draw({ moduleHandOver: { kind: "agent", id: "a1" } });
      const tag = byTestId<HTMLInputElement>("dossier-tag-input")!;
      const group = byTestId<HTMLInputElement>("dossier-group-input")!;
      typeInto(tag, "#new");
      await act(async () => pressKey("Enter", tag));
      typeInto(group, "Team");
      // While the tag is stored, a group press waits: its text stays for a press once it is answered.
      await act(async () => pressKey("Enter", group));
      expect(sentTo("agentContactMetaPut")).toHaveLength(1);
      expect(tag.readOnly && group.readOnly).toBe(true);
      await act(async () => answer());
      await settle();
      expect(tag.value).toBe("");
      expect(group.value).toBe("Team");
      await act(async () => pressKey("Enter", group));
      await act(async () => answer());
      await settle();
      const bodies = sentTo("agentContactMetaPut") as Array<[string, { body: Pick<Agent, "tags" | "groups"> }]>;
      expect(bodies.map(([, { body }]) => [body.tags, body.groups])).toEqual([
        [["old", "new"], []],
        [["old", "new"], ["Team"]],
      ]);
    } finally {
      delete service.answers.agentContactMetaPut;
    }
  });

  it("keeps the typed tag and tells why when the quick edit is refused", async () => {
    service.failing.add("contactsBulk");
    await draw({ moduleHandOver: { kind: "person", id: "p1" } });
    const tag = byTestId<HTMLInputElement>("dossier-tag-input")!;
    typeInto(tag, "vip");
    await act(async () => pressKey("Enter", tag));
    await settle();
    expect(showToast).toHaveBeenCalledWith("contactsBulk failed");
    expect(tag.value).toBe("vip");
    expect(tag.readOnly).toBe(false);
  });

  it.each([
    ["an unmerge", "contactsUnmerge", "dossier-unmerge", "Sub-profile unmerged."],
    ["a device card's save", "devicesSave", "contacts-device-save", "Device updated."],
  ])("sends %s once however often it is pressed while it runs", async (_, route, button, told) => {
    const child = samplePerson({ id: "p9", name: "Anna K.", merged_into_id: "p1" });
    directory.people = [samplePerson({ id: "p1", name: "Anna", merged_children: [child] }), child];
    let answer = () => {};
    service.answers[route] = () => new Promise((resolve) => (answer = () => resolve({})));
    try {
      await draw({ moduleHandOver: { kind: "person", id: "p1" } });
      if (route === "devicesSave") await click(byTestId("contacts-tab-devices"));
      await click(byTestId(button));
      expect(byTestId<HTMLButtonElement>(button)!.disabled).toBe(true);
      await click(byTestId(button));
      expect(sentTo(route)).toHaveLength(1);
      await act(async () => answer());
      await settle();
      expect(showToast.mock.calls.filter(([text]) => text === told)).toHaveLength(1);
      expect(byTestId<HTMLButtonElement>(button)!.disabled).toBe(false);
    } finally {
      delete service.answers[route];
    }
  });

  it("keeps a revealed secret field shown when another contact is opened", async () => {
    directory.custom_field_defs = [
      {
        id: "f1",
        key: "pin",
        label: "PIN",
        entity_scope: "person",
        field_type: "secret",
        options: [],
        required: false,
      },
    ];
    directory.people = [
      samplePerson({ id: "p1", name: "Anna", custom_fields: { pin: "1234" } }),
      samplePerson({ id: "p2", name: "Bea", custom_fields: { pin: "9999" } }),
    ];
    await draw({ moduleHandOver: { kind: "person", id: "p1" } });
    expect(byTestId("dossier-custom-value")?.textContent).toBe("••••••••");
    await click(byTestId("dossier-reveal"));
    expect(byTestId("dossier-custom-value")?.textContent).toBe("1234");
    await draw({ moduleHandOver: { kind: "person", id: "p2" } });
    expect(byTestId("dossier-name")?.textContent).toBe("Bea");
    expect(byTestId("dossier-custom-value")?.textContent).toBe("9999");
  });

  it("heads a company's dossier with its type and department", async () => {
    directory.companies = [
      sampleCompany({ id: "c1", name: "Acme", company_type: "supplier", org_department: "Sales" }),
    ];
    await draw({ moduleHandOver: { kind: "company", id: "c1" } });
    expect(byTestId("dossier-subtitle")?.textContent).toBe("Supplier · Sales");
  });

  it("opens the organisation chart for an agent as for a person", async () => {
    directory.agents = [kAgent];
    await draw({ moduleHandOver: { kind: "agent", id: "a1" } });
    await click(byTestId("dossier-open-organigram"));
    expect(onOpenModule).toHaveBeenCalledWith("tollevarmiquen", { kind: "agent", id: "a1" });
  });

  it("names the kinds and directions of CRM interactions in the page's language", async () => {
    activity = {
      interactions: [
        { id: "i1", kind: "call", direction: "inbound", subject: "Offer", body: "", occurred_at_ms: 1_700_000_000_000 },
      ],
    };
    await drawModuleView(
      dom,
      BenthalursiaView,
      { moduleId: "benthalursia", showToast, onOpenModule, moduleHandOver: { kind: "person", id: "p1" } },
      "hu",
    );
    await click(byTestId("dossier-tab-crm"));
    expect(byTestId("interaction-row")?.textContent).toContain("Hívás · Bejövő");
    const directions = [...byTestId<HTMLSelectElement>("interaction-direction")!.options].map((o) => o.textContent);
    expect(directions).toEqual(["Kimenő", "Bejövő", "Belső"]);
  });

  it("logs a CRM interaction once however often Log is pressed while it is stored", async () => {
    let finish = () => {};
    service.answers.contactInteractionsCreate = () => new Promise((resolve) => (finish = () => resolve({})));
    try {
      await draw({ moduleHandOver: { kind: "person", id: "p1" } });
      await click(byTestId("dossier-tab-crm"));
      typeInto(byTestId<HTMLInputElement>("interaction-subject")!, "Call back");
      await click(byTestId("interaction-log"));
      await click(byTestId("interaction-log"));
      expect(sentTo("contactInteractionsCreate")).toHaveLength(1);
      await act(async () => finish());
      await settle();
      expect(showToast).toHaveBeenCalledWith("CRM interaction logged.");
    } finally {
      delete service.answers.contactInteractionsCreate;
    }
  });

  // Another window deleted the person after this one drew it: the bulk edit changes no record.
  it.each([
    [
      "a CRM stage change",
      async () => {
        await click(byTestId("dossier-tab-crm"));
        const select = byTestId<HTMLSelectElement>("crm-stage")!;
        await act(async () => {
          select.value = "vip";
          select.dispatchEvent(new Event("change", { bubbles: true }));
        });
      },
    ],
    [
      "a quick tag",
      async () => {
        const input = byTestId<HTMLInputElement>("dossier-tag-input")!;
        typeInto(input, "vip");
        await act(async () => {
          input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
        });
      },
    ],
  ])("says that the record is gone, not that it was changed, when %s reaches no record", async (_, change) => {
    service.answers.contactsBulk = () => ({ updated: 0 });
    try {
      await draw({ moduleHandOver: { kind: "person", id: "p1" } });
      directory = sampleDirectory([], [sampleCompany({ id: "c1", name: "Acme" })]);
      const loads = sentTo("contactsDirectory").length;
      await change();
      await settle();
      expect(sentTo("contactsBulk")).toHaveLength(1);
      expect(showToast.mock.calls.map(([text]) => text)).toEqual([
        "This record no longer exists: it was deleted in the meantime.",
      ]);
      expect(sentTo("contactsDirectory").length).toBeGreaterThan(loads);
      expect(byTestId("dossier-name")).toBeNull();
    } finally {
      delete service.answers.contactsBulk;
    }
  });

  it("keeps a CRM entry being written for its own person when another is chosen or the module left", async () => {
    directory.people.push(samplePerson({ id: "p2", name: "Bea" }));
    const crmOf = async (id: string) => {
      await draw({ moduleHandOver: { kind: "person", id } });
      await click(byTestId("dossier-tab-crm"));
      return byTestId<HTMLInputElement>("interaction-subject")!;
    };
    typeInto(await crmOf("p1"), "Call back");
    expect((await crmOf("p2")).value).toBe("");
    // The module left and opened again on the first person.
    act(() => dom.root.render(<></>));
    expect((await crmOf("p1")).value).toBe("Call back");
    await click(byTestId("interaction-log"));
    expect(sentTo("contactInteractionsCreate")).toEqual([
      expect.objectContaining({ body: expect.objectContaining({ entity_id: "p1", subject: "Call back" }) }),
    ]);
    act(() => dom.root.render(<></>));
    expect((await crmOf("p1")).value).toBe("");
  });

  it("keeps a CRM subject typed while the last one was being logged", async () => {
    let finish = () => {};
    service.answers.contactInteractionsCreate = () => new Promise((resolve) => (finish = () => resolve({})));
    try {
      await draw({ moduleHandOver: { kind: "person", id: "p1" } });
      await click(byTestId("dossier-tab-crm"));
      const subject = byTestId<HTMLInputElement>("interaction-subject")!;
      typeInto(subject, "Call back");
      await click(byTestId("interaction-log"));
      typeInto(subject, "Send the offer");
      await act(async () => finish());
      await settle();
      expect(showToast).toHaveBeenCalledWith("CRM interaction logged.");
      expect(byTestId<HTMLInputElement>("interaction-subject")!.value).toBe("Send the offer");
    } finally {
      delete service.answers.contactInteractionsCreate;
    }
  });

  it.each([
    ["stored", null, "vip", "CRM stage updated."],
    ["refused", new Error("database is locked"), "active", "database is locked"],
  ])("shows the chosen CRM stage while its change is %s, then the stage as stored", async (_, refusal, after, told) => {
    let answer: () => void = () => {};
    service.answers.contactsBulk = () =>
      new Promise((resolve, reject) => {
        answer = () => {
          if (refusal) return reject(refusal);
          directory = { ...directory, people: directory.people.map((row) => ({ ...row, crm_stage: "vip" })) };
          resolve({});
        };
      });
    try {
      await draw({ moduleHandOver: { kind: "person", id: "p1" } });
      await click(byTestId("dossier-tab-crm"));
      await choose(byTestId<HTMLSelectElement>("crm-stage")!, "vip");
      await settle();
      const stage = byTestId<HTMLSelectElement>("crm-stage")!;
      expect([stage.value, stage.disabled]).toEqual(["vip", true]);
      await act(async () => answer());
      await settle();
      expect(showToast).toHaveBeenCalledWith(told);
      expect([stage.value, stage.disabled]).toEqual([after, false]);
      expect(sentTo("contactsBulk")).toHaveLength(1);
    } finally {
      delete service.answers.contactsBulk;
    }
  });

  it("offers delete only for a person entered by hand", async () => {
    directory.people.push(samplePerson({ id: "p2", name: "Bea", source: "carddav" }));
    await draw({ moduleHandOver: { kind: "person", id: "p2" } });
    expect(byTestId("dossier-delete")).toBeNull();
    await draw({ moduleHandOver: { kind: "person", id: "p1" } });
    await click(byTestId("dossier-delete"));
    expect(sentTo("contactsDelete")).toEqual(["p1"]);
    expect(showToast).toHaveBeenCalledWith("Person deleted.");
  });
});

describe("the contacts view's selection", () => {
  it("shows the primary profile for a merged one handed over, and links a person to its company's primary", async () => {
    directory = sampleDirectory(
      [
        samplePerson({ id: "p1", name: "Anna", company_id: "c2" }),
        samplePerson({ id: "p2", name: "Bea" }),
        samplePerson({ id: "p3", name: "Bea B.", merged_into_id: "p2" }),
      ],
      [sampleCompany({ id: "c1", name: "Acme" }), sampleCompany({ id: "c2", name: "Acme Kft", merged_into_id: "c1" })],
    );
    await draw({ moduleHandOver: { kind: "person", id: "p3" } });
    expect(byTestId("dossier-name")?.textContent).toBe("Bea");
    await draw({ moduleHandOver: { kind: "person", id: "p1" } });
    expect(byTestId("dossier-company-link")?.textContent).toBe("Acme");
    await click(byTestId("dossier-company-link"));
    expect(byTestId("dossier-name")?.textContent).toBe("Acme");
  });

  it("selects the first entry when the selected profile was merged into another", async () => {
    directory.people.push(samplePerson({ id: "p2", name: "Bea" }));
    await draw({ moduleHandOver: { kind: "person", id: "p2" } });
    expect(byTestId("dossier-name")?.textContent).toBe("Bea");
    // A duplicate merge elsewhere (the detector) kept Anna and folded Bea into her.
    directory = {
      ...directory,
      people: directory.people.map((person) => (person.id === "p2" ? { ...person, merged_into_id: "p1" } : person)),
    };
    await click(byTestId("contacts-refresh"));
    expect(byTestId("dossier-name")?.textContent).toBe("Anna");
  });
});

describe("the contacts view's ticked rows", () => {
  // jsdom measures every element as 0 high, where the windowed list draws no row at all.
  const height = Object.getOwnPropertyDescriptor(Element.prototype, "clientHeight")!;
  beforeEach(() => {
    Object.defineProperty(Element.prototype, "clientHeight", { configurable: true, get: () => 600 });
  });
  afterEach(() => {
    Object.defineProperty(Element.prototype, "clientHeight", height);
  });

  it("keeps an entry chosen while a deletion ran selected once the deletion is answered", async () => {
    directory = sampleDirectory(
      [samplePerson({ id: "p1", name: "Anna", source: "manual" }), samplePerson({ id: "p2", name: "Bea" })],
      [],
    );
    let answer: () => void = () => {};
    service.answers.contactsDelete = () =>
      new Promise((resolve) => {
        answer = () => {
          directory = { ...directory, people: directory.people.filter((row) => row.id !== "p1") };
          resolve({ ok: true });
        };
      });
    try {
      await draw({ moduleHandOver: { kind: "person", id: "p1" } });
      await click(byTestId("dossier-delete"));
      const bea = () => dom.container.querySelector('[data-testid="contact-row"][data-id="p2"]');
      await vi.waitFor(() => expect(bea()).not.toBeNull());
      await click(bea());
      await act(async () => answer());
      await settle();
      expect(showToast).toHaveBeenCalledWith("Person deleted.");
      expect(byTestId("dossier-name")?.textContent).toBe("Bea");
    } finally {
      delete service.answers.contactsDelete;
    }
  });

  it("drop a ticked profile that the directory no longer lists", async () => {
    directory.people.push(samplePerson({ id: "p2", name: "Bea" }), samplePerson({ id: "p3", name: "Cid" }));
    await draw();
    const boxes = () => [...dom.container.querySelectorAll<HTMLInputElement>('[data-testid="contact-select"]')];
    await vi.waitFor(() => expect(boxes()).toHaveLength(3));
    await click(boxes()[0]);
    await click(boxes()[1]);
    expect(byTestId("contacts-selection")?.textContent).toContain("2 selected");
    expect(byTestId("selection-merge")).not.toBeNull();
    // Anna is deleted (from her dossier, or merged away by the duplicate detector).
    directory = { ...directory, people: directory.people.filter((person) => person.id !== "p1") };
    await click(byTestId("contacts-refresh"));
    expect(byTestId("contacts-selection")?.textContent).toContain("1 selected");
    expect(byTestId("selection-merge")).toBeNull();
  });
});

describe("deleting a profile from the dossier", () => {
  afterEach(() => {
    delete service.answers.contactsDelete;
  });

  it("waits disabled while the deletion runs, and a refused one keeps the profile shown", async () => {
    directory = sampleDirectory([samplePerson({ id: "p1", name: "Anna", source: "manual" })], []);
    let refuse: () => void = () => {};
    service.answers.contactsDelete = () =>
      new Promise((_, reject) => (refuse = () => reject(new Error("database is locked"))));
    await draw({ moduleHandOver: { kind: "person", id: "p1" } });
    await click(byTestId("dossier-delete"));
    expect(byTestId<HTMLButtonElement>("dossier-delete")!.disabled).toBe(true);
    await act(async () => refuse());
    await settle();
    expect(showToast).toHaveBeenCalledWith("database is locked");
    expect(showToast).not.toHaveBeenCalledWith("Person deleted.");
    expect(byTestId("dossier-name")?.textContent).toBe("Anna");
    expect(byTestId<HTMLButtonElement>("dossier-delete")!.disabled).toBe(false);
  });
});

describe("the contacts view on a phone", () => {
  it("goes back to the A–Z list when the entry shown is deleted", async () => {
    await draw({ phone: true, moduleHandOver: { kind: "person", id: "p1" } });
    expect(byTestId("dossier-name")?.textContent).toBe("Anna");
    expect(byTestId("contacts-list")).toBeNull();
    directory = { ...directory, people: [] };
    await click(byTestId("dossier-delete"));
    expect(byTestId("contacts-list")).not.toBeNull();
    expect(byTestId("contact-dossier")).toBeNull();
  });
});

describe("the contacts view's built-in roles", () => {
  it("are named in the page's language, which the service names in Hungarian", async () => {
    const builtIn = { id: "role_owner_admin", name: "Tulajdonos / Admin", subject_type: "owner_company" };
    const own = { id: "role_mine", name: "Saját szerep", subject_type: "" };
    service.answers.rolesList = () => [builtIn, own];
    activity = {
      roles: [
        {
          assignment_id: "a1",
          role_name: "Tulajdonos / Admin",
          role_color: "#2563eb",
          subject_type: "owner_company",
          machine_access_level: "full_remote",
          storage_scope_kind: "all_drives",
          ai_model_allowed: true,
          ai_daily_token_limit: 1000,
          channel_perms: { read: true, draft: false, reply: false, edit: false, delete: false },
          allowed_modules: [],
        },
      ],
    };
    try {
      await draw({ moduleHandOver: { kind: "person", id: "p1" } });
      await click(byTestId("dossier-tab-permissions"));
      const options = (id: string) =>
        [...(byTestId<HTMLSelectElement>(id)?.options ?? [])].map((option) => option.textContent);
      expect(options("dossier-role-pick")).toEqual(["Owner / Admin", "Saját szerep"]);
      expect(byTestId("dossier-role")?.querySelector("strong")?.textContent).toBe("Owner / Admin");
      await click(byTestId("contacts-filter-toggle"));
      expect(options("filter-role")).toEqual(expect.arrayContaining(["Owner / Admin", "Saját szerep"]));
      expect(options("filter-role")).not.toContain("Tulajdonos / Admin");
    } finally {
      service.answers.rolesList = () => [];
    }
  });
});

describe("the contacts view's devices tab", () => {
  it("saves a device card's custom name on Enter in it, as its Save does", async () => {
    await draw();
    await click(byTestId("contacts-tab-devices"));
    const name = byTestId<HTMLInputElement>("contacts-device-name")!;
    typeInto(name, "Reception");
    pressKey("Enter", name);
    await settle();
    expect(sentTo("devicesSave")).toEqual([{ body: expect.objectContaining({ id: "d1", custom_name: "Reception" }) }]);
  });

  it("opens the organisation chart and the system monitor focused on the card's device", async () => {
    await draw();
    await click(byTestId("contacts-tab-devices"));
    await click(byTestId("contacts-device-organigram"));
    await click(byTestId("contacts-device-monitor"));
    expect(onOpenModule.mock.calls).toEqual([["tollevarmiquen"], ["kelvastrope", { deviceName: "ws-01" }]]);
  });
});

describe("the contacts view's load", () => {
  it("shows the error of a failed first load and loads again from the refresh button", async () => {
    service.failing.add("contactsDirectory");
    await draw();
    expect(showToast).toHaveBeenCalledWith("contactsDirectory failed");
    expect(byTestId("contacts-list")).toBeNull();
    service.failing.clear();
    await click(byTestId("contacts-refresh"));
    expect(byTestId("contacts-count")?.textContent).toContain("1 person");
  });

  it("keeps a deleted person away when the refresh asked before the delete answers last", async () => {
    directory.people.push(samplePerson({ id: "p2", name: "Bea" }));
    await draw({ moduleHandOver: { kind: "person", id: "p1" } });
    const held: Array<() => void> = [];
    service.answers.contactsDirectory = () => {
      const answer = structuredClone(directory);
      return new Promise((resolve) => held.push(() => resolve(answer)));
    };
    try {
      await click(byTestId("contacts-refresh"));
      directory = { ...directory, people: directory.people.filter((person) => person.id !== "p1") };
      await click(byTestId("dossier-delete"));
      await vi.waitFor(() => expect(held).toHaveLength(2));
      await act(async () => held[1]());
      await settle();
      await act(async () => held[0]());
      await settle();
      expect(byTestId("contacts-count")?.textContent).toContain("1 person");
    } finally {
      service.answers.contactsDirectory = () => directory;
    }
  });
});

describe("the contacts view's pages", () => {
  // How long an awaited request may take on a machine busy with other work.
  const kDeadline = { timeout: 10_000 };
  // A service that pages its people as the directory route does: the query's search, letter
  // and starred people kept, in name order, with the counts and the rail's letters.
  const everyone = Array.from({ length: 450 }, (_, index) =>
    samplePerson({ id: `p${String(index).padStart(3, "0")}`, name: `Person ${String(index).padStart(3, "0")}` }),
  );
  // The people the service names managers of another.
  let pageManagers: string[] = [];
  const pageOf = (query: Record<string, string | number | boolean> | undefined): Directory => {
    const whole = sampleDirectory(everyone, [sampleCompany({ id: "c1", name: "Acme" })]);
    if (!query) return whole;
    if (query.ids || query.manager) {
      const ids: string[] = query.ids ? JSON.parse(String(query.ids)) : [];
      return { ...whole, people: everyone.filter((person) => ids.includes(person.id)), people_count: 450 } as Directory;
    }
    const starred: string[] = query.starred ? JSON.parse(String(query.starred)) : [];
    const kept = everyone.filter(
      (person) =>
        (!query.q || person.name.toLowerCase().includes(String(query.q).toLowerCase())) &&
        (!query.starred_only || starred.includes(person.id)),
    );
    const lettered = kept.filter((person) => !query.letter || person.name.startsWith(String(query.letter)));
    const offset = Number(query.offset ?? 0);
    return {
      ...whole,
      people: lettered.slice(offset, offset + Number(query.limit ?? 200)),
      people_total: lettered.length,
      people_count: everyone.length,
      people_starred: starred.length,
      people_letters: kept.length > 0 ? ["P"] : [],
      people_departments: [],
      people_by_company: {},
      people_managers: pageManagers,
    } as Directory;
  };
  // The queries the list sent (the dossier's lookups by id, manager or company left out), and
  // every read.
  const sent = () =>
    sentTo("contactsDirectory").map((body) => (body as { query?: Record<string, unknown> } | undefined)?.query);
  const asked = () => sent().filter((query) => !query || query.sort !== undefined);
  const height = Object.getOwnPropertyDescriptor(Element.prototype, "clientHeight")!;
  beforeEach(() => {
    service.answers.contactsDirectory = () => pageOf(sent().at(-1) as Record<string, string>);
    service.answers.contactsDuplicates = () => [];
    pageManagers = [];
  });
  afterEach(() => {
    service.answers.contactsDirectory = () => directory;
    delete service.answers.contactsDuplicates;
    Object.defineProperty(Element.prototype, "clientHeight", height);
    localStorage.clear();
  });

  it("opens with a page, counts from the service, and reads the next pages only as the list's end shows", async () => {
    Object.defineProperty(Element.prototype, "clientHeight", { configurable: true, get: () => 600 });
    // Rows measured as high as drawn, so that the window holds a screen of them, not every row.
    const offset = Object.getOwnPropertyDescriptor(HTMLElement.prototype, "offsetHeight")!;
    Object.defineProperty(HTMLElement.prototype, "offsetHeight", { configurable: true, get: () => 47 });
    onTestFinished(() => {
      Object.defineProperty(HTMLElement.prototype, "offsetHeight", offset);
    });
    localStorage.setItem("quendrial_contacts_starred_v1", JSON.stringify(["person:p007"]));
    await draw();
    const first = asked()[0];
    expect(first).toMatchObject({ offset: 0, limit: 200, sort: "alpha", starred: '["p007"]' });
    // Nothing read every person; the first person, selected, is on the page and manages no one:
    // nothing more is asked for its dossier.
    expect(sent().every((query) => query !== undefined)).toBe(true);
    expect(sent().some((query) => query?.ids !== undefined || query?.manager !== undefined)).toBe(false);
    expect(byTestId("contacts-count")?.textContent).toContain("450 people");
    expect(byTestId("contacts-tab-starred")?.textContent).toContain("1");
    const rail = [...dom.container.querySelectorAll<HTMLButtonElement>('[data-testid="contacts-letter"]')];
    const enabled = rail.filter((button) => !button.disabled).map((button) => button.textContent);
    // The starred person is on the first page.
    expect(enabled).toEqual(["★", "P"]);
    expect(asked().filter((query) => query?.offset === 200)).toHaveLength(0);

    // Scrolled to its end, the list asks for the next page, and so on to the last.
    const scroller = byTestId("contacts-list")!;
    for (const offset of [200, 400]) {
      await act(async () => {
        scroller.scrollTop = 47 * (offset + 1);
        scroller.dispatchEvent(new Event("scroll"));
      });
      await vi.waitFor(() => expect(asked().filter((query) => query?.offset === offset)).toHaveLength(1), kDeadline);
      await settle();
    }
    expect(asked().map((query) => query?.offset)).toEqual([0, 200, 400]);
    await act(async () => {
      scroller.scrollTop = 47 * 451;
      scroller.dispatchEvent(new Event("scroll"));
    });
    await settle();
    expect(dom.container.querySelector('[data-id="p449"]')).not.toBeNull();
    expect(asked()).toHaveLength(3);
    expect(sent().every((query) => query !== undefined)).toBe(true);
  });

  it("asks for the reports of a person the page names a manager", async () => {
    pageManagers = ["p000"];
    await draw();
    await vi.waitFor(() => expect(sent().some((query) => query?.manager === "p000")).toBe(true), kDeadline);
    expect(byTestId("dossier-name")?.textContent).toBe("Person 000");
  });

  it("asks no people for the companies tab, however far its list is scrolled", async () => {
    Object.defineProperty(Element.prototype, "clientHeight", { configurable: true, get: () => 600 });
    await draw();
    await click(byTestId("contacts-tab-companies"));
    await vi.waitFor(() => expect(asked().at(-1)).toMatchObject({ limit: 0 }), kDeadline);
    await settle();
    expect(dom.container.querySelector('[data-testid="contact-row"]')?.getAttribute("data-id")).toBe("c1");
    const afterTab = asked().slice(asked().findIndex((query) => query?.limit === 0));
    expect(afterTab.every((query) => query?.limit === 0)).toBe(true);
  });

  it("sends the search and the letter and lists what the service kept", async () => {
    Object.defineProperty(Element.prototype, "clientHeight", { configurable: true, get: () => 600 });
    await draw();
    await typeInto(byTestId("contacts-search")!, "Person 01");
    await vi.waitFor(() => expect(asked().at(-1)).toMatchObject({ q: "Person 01", offset: 0 }), kDeadline);
    await settle();
    const rows = () =>
      [...dom.container.querySelectorAll('[data-testid="contact-row"]')].map((row) => row.getAttribute("data-id"));
    expect(rows()).toEqual(["p010", "p011", "p012", "p013", "p014", "p015", "p016", "p017", "p018", "p019"]);
    const letter = [...dom.container.querySelectorAll<HTMLButtonElement>('[data-testid="contacts-letter"]')].find(
      (button) => button.textContent === "P",
    );
    await click(letter!);
    await vi.waitFor(() => expect(asked().at(-1)).toMatchObject({ q: "Person 01", letter: "P" }), kDeadline);
  });

  it.each([
    ["a person on a later page", "p300", "Person 300"],
    ["a person deleted meanwhile", "p999", null],
  ])("shows %s handed over by another module, asked by id", async (_, id, name) => {
    await draw({ moduleHandOver: { kind: "person", id } });
    await vi.waitFor(() => expect(sent().some((query) => query?.ids === JSON.stringify([id]))).toBe(true), kDeadline);
    await settle();
    if (name) {
      await vi.waitFor(() => expect(byTestId("dossier-name")?.textContent).toBe(name), kDeadline);
      expect(byTestId("dossier-gone")).toBeNull();
    } else {
      await vi.waitFor(() => expect(byTestId("dossier-gone")).not.toBeNull(), kDeadline);
    }
    // Nothing read every person.
    expect(sent().every((query) => query !== undefined)).toBe(true);
  });

  it("reads every person for the export, and the export waits for them", async () => {
    await draw();
    let release: () => void = () => undefined;
    service.answers.contactsDirectory = () => {
      const query = sent().at(-1) as Record<string, string> | undefined;
      if (query) return pageOf(query);
      return new Promise((resolve) => (release = () => resolve(pageOf(undefined))));
    };
    await click(byTestId("contacts-import"));
    await vi.waitFor(() => expect(sent()).toContain(undefined), kDeadline);
    expect(byTestId<HTMLButtonElement>("contacts-export-csv")?.disabled).toBe(true);
    await act(async () => release());
    await settle();
    expect(byTestId<HTMLButtonElement>("contacts-export-csv")?.disabled).toBe(false);

    // After an import, the people read before it are not exported: they are read again.
    service.answers.contactsImport = () => ({
      people_created: 1,
      people_updated: 0,
      companies_created: 0,
      companies_updated: 0,
      skipped: 0,
      failed: 0,
    });
    try {
      await typeInto(byTestId("contacts-import-text")!, "name\nZoe");
      await click(byTestId("contacts-import-run"));
      await vi.waitFor(() => expect(byTestId("contacts-import-dialog")).toBeNull(), kDeadline);
      const wholeReads = sent().filter((query) => query === undefined).length;
      await click(byTestId("contacts-import"));
      expect(byTestId<HTMLButtonElement>("contacts-export-vcf")?.disabled).toBe(true);
      await vi.waitFor(
        () => expect(sent().filter((query) => query === undefined)).toHaveLength(wholeReads + 1),
        kDeadline,
      );
      await act(async () => release());
      await settle();
      expect(byTestId<HTMLButtonElement>("contacts-export-vcf")?.disabled).toBe(false);
    } finally {
      delete service.answers.contactsImport;
    }
  });
});
