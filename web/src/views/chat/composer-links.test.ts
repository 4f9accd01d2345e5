import { describe, expect, it } from "vitest";
import { english as tr, englishWith as trf } from "../../i18n/fixed-language.test-support";
import type { TalkDirectory } from "./chat-rules";
import { directoryAgent, directoryUser, talkDirectory } from "./chat-records.test-support";
import {
  appendNote,
  appendSigil,
  buildSuggestions,
  cycleIndex,
  detectTrigger,
  findTaskByTitle,
  insertToken,
  normalizeText,
  parseLinks,
  sigilToken,
  splitBody,
  type LinkProject,
} from "./composer-links";

const directory: TalkDirectory = talkDirectory({
  machines: [],
  users: [
    directoryUser({
      id: "u1",
      display_name: "Anna Kovács",
      email: "anna@example.org",
      is_self: false,
      online: true,
      role_tag: "",
      verified: true,
    }),
    directoryUser({ id: "u2", display_name: "Béla", email: "", is_self: false, online: false, role_tag: "" }),
    directoryUser({
      id: "u3",
      display_name: "Annabel",
      email: "annabel@example.org",
      is_self: false,
      online: false,
      role_tag: "",
    }),
  ],
  agents: [directoryAgent({ id: "a1", name: "Annalyst", provider: "ollama", model_name: "llama3" })],
});

const task = (id: string, title: string, extra: Partial<LinkProject["tasks"][number]> = {}) => ({
  id,
  title,
  status: "todo",
  assignee: "",
  description: "",
  ...extra,
});
const projects: LinkProject[] = [
  { id: "p1", name: "Website launch", tasks: [task("t1", "Write copy", { assignee: "Anna" }), task("t2", "Deploy")] },
  { id: "p2", name: "Marketing", tasks: [task("t3", "Deploy"), task("t4", "Budget plan")] },
];

describe("sigil parsing", () => {
  it.each([
    ["hello @anna and +Marketing #deploy", ["anna"], ["Marketing"], ["deploy"]],
    ['@"Anna Kovács" said +"Website launch" needs #"Write copy"', ["Anna Kovács"], ["Website launch"], ["Write copy"]],
    ["@Anna @anna @Anna", ["Anna", "anna"], [], []],
    ["mail a@b.com or x#tag", [], [], []],
    ["@a is too short, @Ádám_2.x counts", ["Ádám_2.x"], [], []],
    [`@${"x".repeat(49)} is too long`, [], [], []],
    ['@"" empty and @" spaced " trimmed', ["spaced"], [], []],
  ])("%s", (text, mentions, projectLinks, tasks) => {
    expect(parseLinks(text)).toEqual({ mentions, projects: projectLinks, tasks });
  });

  it("normalises accents and case", () => {
    expect(normalizeText("Határidő HOLNAPUTÁN")).toBe("hatarido holnaputan");
  });
});

describe("trigger detection", () => {
  it.each([
    ["hi @an", 6, { sigil: "@", query: "an", start: 3, end: 6 }],
    ["@", 1, { sigil: "@", query: "", start: 0, end: 1 }],
    ['see +"Web la', 12, { sigil: "+", query: "Web la", start: 4, end: 12 }],
    ["#one two three four", 19, { sigil: "#", query: "one two three four", start: 0, end: 19 }],
    ["#one two three four five", 24, null],
    ['#"one two three four five six"', 29, { sigil: "#", query: "one two three four five six", start: 0, end: 29 }],
    ["mail a@b", 8, null],
    ["@anna, hi", 9, null],
    ["@anna then more", 5, { sigil: "@", query: "anna", start: 0, end: 5 }],
    // The sigil being typed is the last one: a mention chosen before does not take the project.
    ["@Anna +Apo", 10, { sigil: "+", query: "Apo", start: 6, end: 10 }],
    ["ask @Anna about #dep", 20, { sigil: "#", query: "dep", start: 16, end: 20 }],
    ["+Apollo @", 9, { sigil: "@", query: "", start: 8, end: 9 }],
  ])("%s at %d", (text, caret, expected) => {
    expect(detectTrigger(text, caret)).toEqual(expected);
  });
});

describe("suggestions", () => {
  const sources = { directory, projects, linkedProjectId: "" };

  it("mentions people first, then agents, with the create item last", () => {
    const list = buildSuggestions({ sigil: "@", query: "ann", start: 0, end: 4 }, sources, tr, trf);
    expect(list.map((item) => item.id)).toEqual(["usr_u1", "usr_u3", "agt_a1", "create_person"]);
    expect(list[0]).toMatchObject({ label: "@Anna Kovács", subLabel: "Quendrial ID ✓ · anna@example.org" });
    expect(list[1].subLabel).toBe("annabel@example.org");
    expect(list[2]).toMatchObject({ label: "@Annalyst", subLabel: "AI Agent · OLLAMA", value: "Annalyst" });
    expect(list[3]).toMatchObject({ label: '+ Add and invite person: "ann"', value: "ann", create: true });
  });

  it("offers no create item when a suggestion already has the name", () => {
    const list = buildSuggestions({ sigil: "@", query: "béla", start: 0, end: 5 }, sources, tr, trf);
    expect(list.map((item) => item.id)).toEqual(["usr_u2"]);
    expect(list[0].subLabel).toBe("Contact");
  });

  it("links projects by id with their task count", () => {
    const list = buildSuggestions({ sigil: "+", query: "web", start: 0, end: 4 }, sources, tr, trf);
    expect(list).toEqual([
      { id: "prj_p1", label: "+Website launch", subLabel: "2 tasks · Link project", value: "p1", create: false },
      expect.objectContaining({ id: "create_project", value: "web", create: true }),
    ]);
    expect(buildSuggestions({ sigil: "+", query: "w", start: 0, end: 2 }, sources, tr, trf)).toHaveLength(1);
  });

  it("names tasks of the linked project, else of all projects", () => {
    const all = buildSuggestions({ sigil: "#", query: "de", start: 0, end: 3 }, sources, tr, trf);
    expect(all.map((item) => item.id)).toEqual(["tsk_t2", "tsk_t3", "create_task"]);
    expect(all[2].subLabel).toBe("In new / current project");
    const linked = buildSuggestions(
      { sigil: "#", query: "", start: 0, end: 1 },
      { ...sources, linkedProjectId: "p1" },
      tr,
      trf,
    );
    expect(linked.map((item) => [item.id, item.subLabel])).toEqual([
      ["tsk_t1", "todo · @Anna"],
      ["tsk_t2", "todo"],
    ]);
    const create = buildSuggestions(
      { sigil: "#", query: "new one", start: 0, end: 8 },
      { ...sources, linkedProjectId: "p2" },
      tr,
      trf,
    );
    expect(create.at(-1)?.subLabel).toBe("In project: Marketing");
  });
});

describe("choosing and chips", () => {
  it("replaces the trigger with the token and keeps the rest", () => {
    const text = 'ask +"Web about it';
    const trigger = detectTrigger(text, 9)!;
    expect(insertToken(text, trigger, sigilToken("+", "Website launch"))).toEqual({
      text: 'ask +"Website launch"  about it',
      caret: 22,
    });
    const quoteAfter = insertToken('#"Dep" x', { sigil: "#", query: "Dep", start: 0, end: 5 }, "#Deploy");
    expect(quoteAfter.text).toBe("#Deploy  x");
    expect(sigilToken("@", "anna")).toBe("@anna");
  });

  it("sigil buttons add a blank only when needed", () => {
    expect(appendSigil("", "@")).toBe('@"');
    expect(appendSigil("hi", "+")).toBe('hi +"');
    expect(appendSigil("hi ", "#")).toBe('hi #"');
  });

  it("cycles the highlight", () => {
    expect([cycleIndex(0, -1, 3), cycleIndex(2, 1, 3), cycleIndex(1, 1, 3), cycleIndex(0, 1, 0)]).toEqual([2, 0, 2, 0]);
  });

  it("splits bodies at tokens without needing whitespace before them", () => {
    expect(splitBody('ping @anna:+"Web site" done')).toEqual([
      { text: "ping " },
      { sigil: "@", name: "anna", raw: "@anna" },
      { text: ":" },
      { sigil: "+", name: "Web site", raw: '+"Web site"' },
      { text: " done" },
    ]);
    expect(splitBody("plain")).toEqual([{ text: "plain" }]);
  });

  it("finds tasks in the preferred project first, ignoring case and blanks", () => {
    expect(findTaskByTitle(projects, " deploy ", "p2")?.task.id).toBe("t3");
    expect(findTaskByTitle(projects, "DEPLOY", "")?.task.id).toBe("t2");
    expect(findTaskByTitle(projects, "nothing", "p1")).toBeNull();
  });

  it("appends a note after a blank line", () => {
    expect(appendNote("  old  ", "line")).toBe("old\n\nline");
    expect(appendNote("", "line")).toBe("line");
  });
});
