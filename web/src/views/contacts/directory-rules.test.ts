import { describe, expect, it } from "vitest";
import { english as tr, hungarian as hu } from "../../i18n/fixed-language.test-support";
import type { Company, Directory, Person } from "./contact-rules";
import { dossierSubjectType } from "./ContactPermissions";
import {
  choiceLabel,
  activeFilterCount,
  avatarIndex,
  buildEntries,
  clearFilters,
  companyTree,
  filterEntries,
  kNoFilters,
  kStarredKey,
  directoryItems,
  letterGroups,
  primaryProfile,
  readStarred,
  roleSubjects,
  sortEntries,
  toggleStarred,
  type Filters,
} from "./directory-rules";
import { sampleCompany, sampleDirectory, samplePerson } from "./test-fixtures";

const person = samplePerson;

const company = sampleCompany;

const directory = (people: Person[], companies: Company[] = []): Directory => ({
  people,
  companies,
  agents: [
    {
      id: "a1",
      name: "Zed Bot",
      provider: "local",
      kind: "chat",
      model_name: "",
      status: "idle",
      company_id: "",
      organization_ids: [],
      tags: [],
      groups: [],
      notes: "",
    },
  ],
  all_tags: [],
  all_groups: [],
  custom_field_defs: [],
  group_catalog: [],
  duplicates_count: 0,
});

const collator = new Intl.Collator("en");
const context = (extra: Partial<{ starred: Set<string>; now: number }> = {}) => ({
  starred: new Set<string>(),
  roleSubjects: new Map<string, Set<string>>(),
  now: 1_000_000,
  ...extra,
});
const names = (entries: Array<{ name: string }>) => entries.map((entry) => entry.name);

describe("directory entries", () => {
  it("are companies, then people, then agents, without merged profiles", () => {
    const entries = buildEntries(
      directory(
        [person({ id: "p1", name: "Anna", company_id: "c1" }), person({ id: "p2", name: "Old", merged_into_id: "p1" })],
        [company({ id: "c1", name: "Acme", company_type: "supplier", industry: "Steel" })],
      ),
      tr,
    );
    expect(entries.map((entry) => entry.key)).toEqual(["company:c1", "person:p1", "agent:a1"]);
    expect(entries[0].subtitle).toBe("Supplier · Steel");
    expect(entries[1].subtitle).toBe("Colleague · Acme");
    expect(entries[2].subtitle).toBe("local · default model");
  });

  it.each<[string, Partial<Filters>, string[]]>([
    ["people tab", {}, ["Anna", "Béla", "Cili"]],
    ["role chip", { roleChip: "client" }, ["Béla"]],
    ["company", { company: "c1" }, ["Anna"]],
    ["tag", { tag: "vip" }, ["Cili"]],
    ["stage, empty counts as active", { stage: "active" }, ["Anna", "Cili"]],
    ["overdue only when set and past", { overdue: true }, ["Béla"]],
    ["organisation only", { orgOnly: true }, ["Cili"]],
    ["search in extra e-mails", { search: " OTHER@x.hu " }, ["Anna"]],
    ["letter", { letter: "B" }, ["Béla"]],
    ["department, matched as trimmed like its choices", { department: "Sales" }, ["Béla"]],
    ["all tab", { tab: "all" }, ["Acme", "Anna", "Béla", "Cili", "Zed Bot"]],
    ["agents tab", { tab: "agents" }, ["Zed Bot"]],
  ])("filter: %s", (_name, change, expected) => {
    const entries = buildEntries(
      directory(
        [
          person({ id: "p1", name: "Anna", company_id: "c1", crm_stage: "", extra_emails: ["other@x.hu"] }),
          person({
            id: "p2",
            name: "Béla",
            role_tag: "client",
            crm_stage: "lead",
            next_followup_ms: 999_999,
            department: " Sales ",
          }),
          person({ id: "p3", name: "Cili", tags: ["vip"], organization_ids: ["org"], next_followup_ms: 2_000_000 }),
        ],
        [company({ id: "c1", name: "Acme" })],
      ),
      tr,
    );
    const shown = filterEntries(entries, { ...kNoFilters, ...change }, context());
    expect(names(sortEntries(shown, "alpha", new Set(), collator))).toEqual(expected);
  });

  it("a role filter finds an assignment made by name or e-mail, case-insensitively", () => {
    const entries = buildEntries(
      directory([
        person({ id: "p1", name: "Anna", email: "anna@x.hu" }),
        person({ id: "p2", name: "Béla" }),
        person({ id: "p3", name: "Cili" }),
      ]),
      tr,
    );
    const subjects = roleSubjects([
      { role_id: "r", subject_id: "", subject_label: " ANNA@X.HU " },
      { role_id: "r", subject_id: "x", subject_label: "béla" },
      { role_id: "other", subject_id: "p3", subject_label: "" },
    ]);
    const shown = filterEntries(entries, { ...kNoFilters, role: "r" }, { ...context(), roleSubjects: subjects });
    expect(names(shown)).toEqual(["Anna", "Béla"]);
  });

  it("the starred letter and tab keep starred entries of any kind", () => {
    const entries = buildEntries(directory([person({ id: "p1", name: "Anna" })]), tr);
    const starred = new Set(["agent:a1"]);
    expect(names(filterEntries(entries, { ...kNoFilters, tab: "starred" }, context({ starred })))).toEqual(["Zed Bot"]);
    expect(names(filterEntries(entries, { ...kNoFilters, tab: "all", letter: "★" }, context({ starred })))).toEqual([
      "Zed Bot",
    ]);
  });

  it("counts active filters and clearing keeps the tab", () => {
    const filters: Filters = { ...kNoFilters, tab: "companies", tag: "x", overdue: true, letter: "A", search: "q" };
    expect(activeFilterCount(filters)).toBe(3);
    expect(clearFilters(filters)).toEqual({ ...kNoFilters, tab: "companies" });
  });
});

describe("sorting and letters", () => {
  const entries = buildEntries(
    directory(
      [person({ id: "p1", name: "Zoli" }), person({ id: "p2", name: "" }), person({ id: "p3", name: "Ádám" })],
      [company({ id: "c1", name: "Beta" })],
    ),
    tr,
  );
  it("sorts by name, starred first or by kind", () => {
    const starred = new Set(["person:p1"]);
    expect(names(sortEntries(entries, "alpha", starred, collator))).toEqual(["", "Ádám", "Beta", "Zed Bot", "Zoli"]);
    expect(names(sortEntries(entries, "starred", starred, collator))[0]).toBe("Zoli");
    expect(names(sortEntries(entries, "kind", starred, collator))).toEqual(["", "Ádám", "Zoli", "Beta", "Zed Bot"]);
  });
  it("groups by letter with an empty name under # last in alpha, by appearance otherwise", () => {
    const alpha = letterGroups(sortEntries(entries, "alpha", new Set(), collator), "alpha");
    expect(alpha.map(([letter]) => letter)).toEqual(["A", "B", "Z", "#"]);
    const kind = letterGroups(sortEntries(entries, "kind", new Set(), collator), "kind");
    expect(kind.map(([letter]) => letter)).toEqual(["#", "A", "Z", "B"]);
  });
  it("lays the letter groups out as one list of heads and rows for the windowed list", () => {
    const items = directoryItems(letterGroups(sortEntries(entries, "alpha", new Set(), collator), "alpha"));
    expect(items.map((item) => (item.kind === "letter" ? `[${item.letter}]` : item.entry.name))).toEqual([
      "[A]",
      "Ádám",
      "[B]",
      "Beta",
      "[Z]",
      "Zed Bot",
      "Zoli",
      "[#]",
      "",
    ]);
    expect(directoryItems([])).toEqual([]);
  });
  it("picks one of three avatar colours by the name's hash", () => {
    expect(avatarIndex("")).toBe(0);
    expect(avatarIndex("a")).toBe(97 % 3);
    expect(avatarIndex("ab")).toBe((97 * 31 + 98) % 3);
    // The hash wraps as an unsigned 32-bit number.
    const long = "x".repeat(50);
    let h = 0;
    for (const c of long) h = (h * 31 + c.charCodeAt(0)) % 2 ** 32;
    expect(avatarIndex(long)).toBe(h % 3);
  });
});

describe("starred storage", () => {
  const store = (value: string | null) => {
    const data = new Map<string, string>();
    if (value !== null) data.set(kStarredKey, value);
    return {
      getItem: (key: string) => data.get(key) ?? null,
      setItem: (key: string, next: string) => void data.set(key, next),
      data,
    };
  };
  it.each([null, "nonsense", "{}", "[1,2]", '["a",3]'])("reads %j as nothing starred", (value) => {
    expect(readStarred(store(value)).size).toBe(0);
  });
  it("toggles and writes the set", () => {
    const storage = store('["person:1"]');
    const read = readStarred(storage);
    const next = toggleStarred(toggleStarred(read, "company:2", storage), "person:1", storage);
    expect([...next]).toEqual(["company:2"]);
    expect(storage.data.get(kStarredKey)).toBe('["company:2"]');
  });
});

describe("company tree", () => {
  it("hangs companies under known parents, counts people, and keeps loops at the top", () => {
    const tree = companyTree(
      [
        company({ id: "h", name: "Holding" }),
        company({ id: "s", name: "Sub", parent_company_id: "h" }),
        company({ id: "x", name: "Orphan", parent_company_id: "gone" }),
        company({ id: "m", name: "Merged", parent_company_id: "h", merged_into_id: "h" }),
        company({ id: "l1", name: "Loop1", parent_company_id: "l2" }),
        company({ id: "l2", name: "Loop2", parent_company_id: "l1" }),
      ],
      [person({ id: "p", company_id: "s" }), person({ id: "q", company_id: "s", merged_into_id: "p" })],
    );
    expect(tree.map((node) => node.company.name)).toEqual(["Holding", "Orphan", "Loop1", "Loop2"]);
    expect(tree[0].children.map((node) => [node.company.name, node.people])).toEqual([["Sub", 1]]);
  });
});

describe("the dossier's grant subject type", () => {
  it.each<[string, Parameters<typeof dossierSubjectType>, string]>([
    ["an agent", [null, null], "ai_agent"],
    ["a supplier company", [null, company({ company_type: "supplier" })], "supplier"],
    ["the own company", [null, company({ company_type: "own" })], "owner_company"],
    ["a partner company", [null, company({ company_type: "partner" })], "client"],
    ["an owner", [person({ role_tag: "owner" }), null], "owner_user"],
    ["a client person", [person({ role_tag: "client" }), null], "client"],
    ["a partner person", [person({ role_tag: "partner" }), null], "employee"],
  ])("%s", (_name, args, expected) => {
    expect(dossierSubjectType(...args)).toBe(expected);
  });
});

describe("editor choices", () => {
  const en = (_: string, english: string) => english;
  it.each([
    ["role_tag", "colleague", "Munkatárs", "Colleague"],
    ["company_type", "own", "Saját cég", "Own Company"],
    ["company_status", "under_liquidation", "Felszámolás alatt", "Under liquidation"],
    ["crm_stage", "lead", "Érdeklődő", "Lead"],
    ["gdpr_consent_status", "legitimate_interest", "Jogos érdek", "Legitimate interest"],
    ["signing_mode", "joint", "Együttes", "Joint"],
    // currencies and values without a name show as they are
    ["deal_currency", "HUF", "HUF", "HUF"],
    ["crm_stage", "custom-stage", "custom-stage", "custom-stage"],
  ])("%s %s", (field, value, hungarian, english) => {
    expect(choiceLabel(field, value, hu)).toBe(hungarian);
    expect(choiceLabel(field, value, en)).toBe(english);
  });
});

describe("the primary profile of a merged one", () => {
  const directory = sampleDirectory(
    [
      samplePerson({ id: "p1", name: "Anna" }),
      samplePerson({ id: "p2", name: "Anna K.", merged_into_id: "p1" }),
      samplePerson({ id: "p3", name: "A. K.", merged_into_id: "p2" }),
      samplePerson({ id: "p4", name: "Loop a", merged_into_id: "p5" }),
      samplePerson({ id: "p5", name: "Loop b", merged_into_id: "p4" }),
      samplePerson({ id: "p6", name: "Orphan", merged_into_id: "p_gone" }),
    ],
    [sampleCompany({ id: "c1", name: "Acme" }), sampleCompany({ id: "c2", name: "Acme Kft", merged_into_id: "c1" })],
  );
  it.each([
    ["a person merged into another", "person", "p2", { kind: "person", id: "p1" }],
    ["a merge of a merge", "person", "p3", { kind: "person", id: "p1" }],
    ["a company merged into another", "company", "c2", { kind: "company", id: "c1" }],
    ["a profile that is not merged", "person", "p1", null],
    ["a loop of merges", "person", "p4", null],
    ["a primary that is not in the directory", "person", "p6", null],
    ["an agent", "agent", "p2", null],
  ] as const)("is found for %s", (_, kind, id, primary) => {
    expect(primaryProfile(directory, { kind, id })).toEqual(primary);
  });
});
