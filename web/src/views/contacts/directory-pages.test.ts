import { describe, expect, it } from "vitest";
import { buildEntries, kNoFilters, type Entry, type Filters } from "./directory-rules";
import { entryOrder, peopleQuery, shownEntries } from "./directory-pages";
import { sampleCompany, sampleDirectory, samplePerson } from "./test-fixtures";

const tr = (hu: string) => hu;
const holders = new Map([["r1", new Set(["anna@example.hu", "q-1"])]]);

describe("the people query of the directory's filters", () => {
  it.each<[string, Partial<Filters>, Record<string, string | number | boolean>]>([
    ["nothing set", {}, {}],
    ["the role chip of the people tab", { roleChip: "client" }, { role: "client" }],
    [
      "the drawer",
      { company: "c1", department: "Sales", tag: "vip", group: "board", stage: "lead" },
      {
        company: "c1",
        department: "Sales",
        tag: "vip",
        group: "board",
        stage: "lead",
      },
    ],
    ["the switches", { overdue: true, orgOnly: true }, { overdue: true, org_only: true }],
    ["a role's holders", { role: "r1" }, { holders: '["anna@example.hu","q-1"]' }],
    ["a role no one holds", { role: "r2" }, { holders: "[]" }],
    ["the letter and the trimmed search", { letter: "Ő", search: "  kovács " }, { letter: "Ő", q: "kovács" }],
    ["the starred tab", { tab: "starred" }, { starred_only: true }],
    ["the role chip outside the people tab", { tab: "all", roleChip: "client" }, {}],
  ])("%s", (_, filters, sent) => {
    const starred = new Set(["person:p1", "company:c1"]);
    expect(peopleQuery({ ...kNoFilters, ...filters }, "alpha", starred, holders, "hu-HU")).toEqual({
      sort: "alpha",
      lang: "hu-HU",
      starred: '["p1"]',
      ...sent,
    });
  });

  it("asks no people for a tab without people, only the counts", () => {
    for (const tab of ["companies", "agents", "devices"] as const) {
      expect(peopleQuery({ ...kNoFilters, tab, search: "x" }, "kind", new Set(), holders, "en")).toEqual({
        sort: "kind",
        lang: "en",
        limit: 0,
      });
    }
  });
});

describe("the rows shown from pages of people", () => {
  const directory = sampleDirectory(
    [
      samplePerson({ id: "p1", name: "Cecília" }),
      samplePerson({ id: "p2", name: "Csaba" }),
      samplePerson({ id: "p3", name: "Ödön" }),
    ],
    [sampleCompany({ id: "c1", name: "Cukor Kft" }), sampleCompany({ id: "c2", name: "Zsolnay Zrt" })],
  );
  const entries = buildEntries(directory, tr);
  const people = entries.filter((entry) => entry.kind === "person");
  const others = entries.filter((entry) => entry.kind !== "person");
  const names = (rows: Entry[]) => rows.map((row) => row.name);
  const hungarian = entryOrder("alpha", new Set(), new Intl.Collator("hu"));

  it("places companies among the people in the language's order once every person is read", () => {
    // Hungarian: "Cukor" before "Csaba" (cs is a letter after c).
    expect(names(shownEntries(others, people, true, hungarian))).toEqual([
      "Cecília",
      "Cukor Kft",
      "Csaba",
      "Ödön",
      "Zsolnay Zrt",
    ]);
  });

  it("holds back the entries after the last person read until the pages that place them", () => {
    expect(names(shownEntries(others, people.slice(0, 1), false, hungarian))).toEqual(["Cecília"]);
    expect(names(shownEntries(others, people.slice(0, 2), false, hungarian))).toEqual([
      "Cecília",
      "Cukor Kft",
      "Csaba",
    ]);
  });

  it("lists companies and agents after the people by kind, and the starred first", () => {
    const collator = new Intl.Collator("en");
    expect(names(shownEntries(others, people.slice(0, 1), false, entryOrder("kind", new Set(), collator)))).toEqual([
      "Cecília",
    ]);
    const starred = new Set(["company:c2"]);
    expect(names(shownEntries(others, people, true, entryOrder("starred", starred, collator)))).toEqual([
      "Zsolnay Zrt",
      "Cecília",
      "Csaba",
      "Cukor Kft",
      "Ödön",
    ]);
  });
});
