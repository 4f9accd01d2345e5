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
import { writeViewCache } from "../../helpers/viewCache";
import type { BrainDoc, Named, WatchRule } from "./knowledge-rules";
import { RequestFailure } from "../../shell/connection";
// The service's texts, as a page in another language than Hungarian has them once it has started.
import "../../helpers/service-text-tables/service-answers";

const doc = (id: string, fields: Partial<BrainDoc> = {}): BrainDoc => ({
  id,
  source_kind: "local_file",
  source_uri: `local:///docs/${id}.md`,
  source_machine: "",
  title: id,
  mime_or_ext: "md",
  markdown_anonymized: `# ${id}`,
  pii_tokens_count: 0,
  secrets_redacted_count: 0,
  sensitivity: "internal",
  allowed_role_ids: [],
  allowed_agent_ids: [],
  tags: [],
  byte_size: 10,
  updated_at_ms: 0,
  ...fields,
});

const stats = { total_docs: 2, total_bytes: 20, total_pii_tokens: 1, total_secrets_redacted: 0, vault_unlocked: false };

// The knowledge service as the view sees it: documents that match the query's text, held back
// while a gate for that text is set; every request is recorded.
let docs: BrainDoc[];
let roles: Named[];
let agents: Named[];
let rules: WatchRule[];
let failing = "";
let folderAnswer: Record<string, unknown>;
let queueJob: Record<string, unknown>;
const gates = new Map<string, Promise<void>>();
const calls: Array<[string, unknown]> = [];
// Documents another window deleted: the service answers 404 for them.
const deleted = new Set<string>();
const notFound = () => new RequestFailure("Dokumentum nem található.", 404);
function recorded(name: string, answer: (...args: unknown[]) => unknown = () => ({})) {
  return async (...args: unknown[]) => {
    calls.push([name, args.length === 1 ? args[0] : args]);
    if (failing === name) throw new Error(`${name} refused`);
    if (deleted.has(String(args[0]))) throw notFound();
    return answer(...args);
  };
}
vi.mock("../../shell/api", () => ({
  api: {
    brainStats: async () => {
      if (failing === "stats") throw new Error("brain offline");
      return stats;
    },
    brainDocsList: async (options: { query: Record<string, unknown> }) => {
      calls.push(["list", options.query]);
      if (failing === "list") throw new Error("brain offline");
      const text = String(options.query.q ?? "");
      await gates.get(text);
      return docs.filter((known) => known.title.includes(text));
    },
    rolesList: async () => roles,
    agentsList: async () => agents,
    brainWatchersList: async () => rules,
    brainComplianceReport: async () => null,
    brainDocGet: async (id: string) => {
      if (deleted.has(id)) throw notFound();
      return docs.find((known) => known.id === id);
    },
    brainDocRehydrate: recorded("rehydrate", (id) => ({
      rehydrated_markdown: `plain ${String(id)}`,
      vault_unlocked: false,
    })),
    brainDocAccessPut: recorded("access", (id, options) => ({
      doc: { ...docs.find((known) => known.id === id), ...(options as { body: object }).body },
    })),
    brainDocDelete: recorded("delete"),
    // The summary is stored: the document answers with it from then on.
    brainDocEnrich: recorded("enrich", (id) => {
      docs = docs.map((known) => (known.id === id ? { ...known, markdown_anonymized: "# summarised" } : known));
      return { doc: docs.find((known) => known.id === id), engine: "rules" };
    }),
    brainIngestFolder: recorded("folder", () => folderAnswer),
    brainIngestQueue: recorded("queue", () => ({ job: queueJob })),
    brainIngestManual: recorded("manual", () => ({ doc: doc("pasted", { pii_tokens_count: 4 }) })),
    brainWatchersUpsert: recorded("rule"),
    brainWatchersRun: recorded("run", async () => {
      await gates.get("run");
      return { ingested: 5, status: "ok" };
    }),
  },
}));
const picked: string[][] = [];
vi.mock("../picker/usePicker", () => ({
  usePicker: () => ({
    picker: null,
    pickMany: async () => picked.shift() ?? [],
    pickFolder: async () => null,
  }),
}));

const { default: YsmerwoodView } = await import("./YsmerwoodView");
const dom = mountedRoot({ clearStorage: true });
const toasts: string[] = [];
const $ = <T extends Element = HTMLElement>(id: string, scope: ParentNode = document) =>
  scope.querySelector<T>(`[data-testid="${id}"]`);
const $$ = (id: string) => [...document.querySelectorAll<HTMLElement>(`[data-testid="${id}"]`)];
const titles = () => $$("kb-doc").map((card) => card.dataset.title);
const writes = (name: string) => calls.filter(([call]) => call === name).map(([, args]) => args);

async function mount() {
  await mountInEnglish(
    dom,
    <YsmerwoodView {...moduleViewProps("ysmerwood", toasts)} activeLocalUri="local:///home/u" />,
  );
}

beforeEach(() => {
  freshViewState(calls, toasts, picked);
  gates.clear();
  failing = "";
  deleted.clear();
  folderAnswer = { ingested: 3, pii_tokens: 2, secrets_redacted: 1 };
  queueJob = { id: "job1", status: "completed", completed_shards: 2, total_shards: 2 };
  docs = [doc("alpha", { pii_tokens_count: 2 }), doc("beta")];
  roles = [];
  agents = [];
  rules = [];
});

describe("the knowledge base's search", () => {
  it("reloads on each keystroke, the tab's count follows, and a late answer to an older query is dropped", async () => {
    await mount();
    expect($("kb-tab-search")!.textContent).toBe("Search (2)");
    let openOld = () => {};
    gates.set("a", new Promise((resolve) => (openOld = resolve)));
    await typeText($<HTMLInputElement>("kb-query")!, "a");
    await typeText($<HTMLInputElement>("kb-query")!, "al");
    await settle();
    expect(calls.filter(([name]) => name === "list").map(([, query]) => (query as { q: string }).q)).toEqual([
      "",
      "a",
      "al",
    ]);
    expect(titles()).toEqual(["alpha"]);
    await act(async () => openOld());
    await settle();
    expect(titles()).toEqual(["alpha"]);
    expect($("kb-tab-search")!.textContent).toBe("Search (1)");
  });

  it("keeps the cached documents and says why in the warning line when the load fails", async () => {
    writeViewCache("ysmerwood_v1", { stats, docs: [doc("cached")] });
    failing = "stats";
    await mount();
    expect($("kb-load-error")!.textContent).toBe("brain offline");
    expect(titles()).toEqual(["cached"]);
    expect(toasts).toEqual([]);
  });

  it("says nothing when a delete fails and keeps the card", async () => {
    await mount();
    failing = "delete";
    await click($("kb-doc-delete"));
    expect(writes("delete")).toEqual(["alpha"]);
    expect(titles()).toEqual(["alpha", "beta"]);
    expect(toasts).toEqual([]);
  });
});

describe("the knowledge base's preview and access", () => {
  it("rehydrates with the locked toast only for a document holding tokens, and toggles back", async () => {
    await mount();
    const open = (title: string) =>
      click(
        $(
          "kb-doc-preview",
          $$("kb-doc").find((card) => card.dataset.title === title)!,
        ),
      );
    await open("beta");
    await click($("kb-rehydrate"));
    expect($("kb-markdown")!.textContent).toContain("plain beta");
    expect(toasts).toEqual([]);
    await click($("kb-rehydrate"));
    expect($("kb-rehydrate")!.textContent).toContain("Rehydrate locally");
    await click($("kb-preview-close"));
    await open("alpha");
    await click($("kb-rehydrate"));
    expect(toasts).toEqual(["Vault is locked — unlock VO Daduz to rehydrate PII tokens."]);
    expect($("kb-rehydrate")!.textContent).toContain("Show Anonymized");
  });

  it("offers only the sensitivity without roles and agents, and saves the three values", async () => {
    await mount();
    await click($("kb-doc-access"));
    const dialog = $("kb-access-dialog")!;
    expect($("kb-access-roles", dialog)).toBeNull();
    expect($("kb-access-agents", dialog)).toBeNull();
    await choose($<HTMLSelectElement>("kb-access-sensitivity", dialog)!, "restricted");
    await click($("kb-access-save", dialog));
    expect(writes("access")).toEqual([
      ["alpha", { body: { sensitivity: "restricted", allowed_role_ids: [], allowed_agent_ids: [] } }],
    ]);
    expect($("kb-access-dialog")).toBeNull();
    expect(toasts).toEqual(["Document scope saved"]);
  });

  it("shows the summary in the preview and the list, and reloads the lists after it", async () => {
    await mount();
    await click($("kb-doc-preview"));
    const loads = writes("list").length;
    await click($("kb-enrich"));
    expect(toasts).toEqual(["Zero-Cloud AI summary appended (rules)."]);
    expect($("kb-markdown")!.textContent).toContain("summarised");
    expect(writes("list").length).toBe(loads + 1);
  });

  it("asks before Escape drops changed access choices, and closes at once when nothing changed", async () => {
    await mount();
    const escape = () =>
      act(async () => {
        document.activeElement!.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
      });
    await click($("kb-doc-access"));
    const ask = vi.spyOn(window, "confirm").mockReturnValue(false);
    await escape();
    expect(ask).not.toHaveBeenCalled();
    expect($("kb-access-dialog")).toBeNull();
    await click($("kb-doc-access"));
    await choose($<HTMLSelectElement>("kb-access-sensitivity")!, "restricted");
    await escape();
    expect(ask).toHaveBeenCalledWith('Unsaved changes in "alpha". Close without saving?');
    expect($<HTMLSelectElement>("kb-access-sensitivity")!.value).toBe("restricted");
    ask.mockReturnValue(true);
    await escape();
    expect($("kb-access-dialog")).toBeNull();
    expect(writes("access")).toEqual([]);
    ask.mockRestore();
  });

  it("ticks the roles and agents there are", async () => {
    roles = [
      { id: "r1", name: "Legal" },
      { id: "owner", name: "Tulajdonos / Admin" },
    ];
    agents = [{ id: "g1", name: "Scout" }];
    await mount();
    await click($("kb-doc-access"));
    const dialog = $("kb-access-dialog")!;
    // a built-in role the service names in Hungarian reads in the page's language
    expect($("kb-access-roles", dialog)!.textContent).toContain("Owner / Admin");
    await click($("kb-access-agents", dialog)!.querySelector("input"));
    await click($("kb-access-save", dialog));
    expect(writes("access")).toEqual([
      ["alpha", { body: { sensitivity: "internal", allowed_role_ids: [], allowed_agent_ids: ["g1"] } }],
    ]);
  });
});

describe("a document deleted in another window", () => {
  const deleteElsewhere = (id: string) => {
    deleted.add(id);
    docs = docs.filter((known) => known.id !== id);
  };
  const actions: Record<string, () => Promise<void>> = {
    "opening its preview": async () => {
      deleteElsewhere("alpha");
      await click($("kb-doc-preview"));
    },
    "rehydrating it": async () => {
      await click($("kb-doc-preview"));
      deleteElsewhere("alpha");
      await click($("kb-rehydrate"));
    },
    "summarising it": async () => {
      await click($("kb-doc-preview"));
      deleteElsewhere("alpha");
      await click($("kb-enrich"));
    },
    "saving its access from the preview": async () => {
      await click($("kb-doc-preview"));
      deleteElsewhere("alpha");
      await click($("kb-access"));
      await click($("kb-access-save", $("kb-access-dialog")!));
    },
  };
  it.each(Object.keys(actions))(
    "is said to be gone on %s, its dialogs close and the list is read again",
    async (way) => {
      await mount();
      await actions[way]();
      expect(toasts).toEqual(["This record no longer exists: it was deleted in the meantime."]);
      expect($("kb-preview-dialog")).toBeNull();
      expect($("kb-access-dialog")).toBeNull();
      expect(titles()).toEqual(["beta"]);
    },
  );
});

describe("the knowledge base's access simulator", () => {
  it("lists what the chosen agent and role can see, sending no filter for an empty choice", async () => {
    agents = [{ id: "g1", name: "Scout" }];
    roles = [{ id: "r1", name: "Legal" }];
    await mount();
    const listed = () => calls.filter(([name]) => name === "list").map(([, query]) => query);
    calls.length = 0;
    await click($("kb-tab-scope"));
    await choose($<HTMLSelectElement>("kb-sim-agent")!, "g1");
    await choose($<HTMLSelectElement>("kb-sim-role")!, "r1");
    await choose($<HTMLSelectElement>("kb-sim-agent")!, "");
    await settle();
    expect(
      listed().map((query) => [
        (query as Record<string, unknown>).agent_id,
        (query as Record<string, unknown>).role_id,
        (query as Record<string, unknown>).limit,
      ]),
    ).toEqual([
      ["", "", 100],
      ["g1", "", 100],
      ["g1", "r1", 100],
      ["", "r1", 100],
    ]);
    expect($("kb-sim-count")!.textContent).toBe("2 visible documents");
  });

  it("drops the list of the choice before when the chosen role's list cannot be had, and says why", async () => {
    roles = [{ id: "r1", name: "Legal" }];
    await mount();
    await click($("kb-tab-scope"));
    await settle();
    expect($$("kb-sim-doc").length).toBe(2);
    failing = "list";
    await choose($<HTMLSelectElement>("kb-sim-role")!, "r1");
    await settle();
    expect($$("kb-sim-doc").length).toBe(0);
    expect($("read-failure")?.textContent).toContain("brain offline");
    expect(dom.container.textContent).not.toContain("No visible documents.");
  });

  it("names each visible document's level in the page's language, as the search list does", async () => {
    docs = [doc("alpha", { sensitivity: "confidential" }), doc("beta", { sensitivity: "restricted" })];
    await mount();
    await click($("kb-tab-scope"));
    await settle();
    const levels = $$("kb-sim-doc").map((row) => row.querySelector(".kb-level")?.textContent);
    expect(levels).toEqual(["Confidential", "Restricted"]);
  });
});

describe("the knowledge base's ingest and crawler", () => {
  it("asks for a folder before a distributed ingest", async () => {
    await mountInEnglish(dom, <YsmerwoodView {...moduleViewProps("ysmerwood", toasts)} />);
    await click($("kb-tab-ingest"));
    await click($("kb-ingest-queue"));
    expect(toasts).toEqual(["Enter a folder path first."]);
  });

  it("sends the first of three picked files as the path and all three as the paths, then shows the search", async () => {
    await mount();
    await click($("kb-tab-ingest"));
    picked.push(["local:///p/one.md", "local:///p/two.md", "local:///p/three.md"]);
    await click($("kb-pick"));
    expect($$("kb-picked-chip").length).toBe(3);
    await click($("kb-ingest"));
    expect(writes("folder")).toEqual([
      {
        body: {
          path: "local:///p/one.md",
          paths: ["local:///p/one.md", "local:///p/two.md", "local:///p/three.md"],
          sensitivity: "internal",
        },
      },
    ]);
    expect(toasts).toEqual(["Indexed 3 files (2 PII tokens, 1 secrets redacted)"]);
    expect($("kb-results")).not.toBeNull();
  });

  it.each([
    {
      name: "a path that names nothing fails with the service's refusal in the page's language and keeps the form",
      answer: { ingested: 0, pii_tokens: 0, secrets_redacted: 0, errors: ["A megadott mappa nem található: /nope"] },
      toast: "The given folder was not found: /nope",
      searchShown: false,
    },
    {
      name: "an unreadable path beside indexed files follows the summary",
      answer: { ingested: 2, pii_tokens: 1, secrets_redacted: 0, errors: ["A megadott mappa nem található: /nope"] },
      toast: "Indexed 2 files (1 PII tokens, 0 secrets redacted) · The given folder was not found: /nope",
      searchShown: true,
    },
  ])("folder ingest: $name", async ({ answer, toast, searchShown }) => {
    folderAnswer = answer;
    await mount();
    await click($("kb-tab-ingest"));
    await typeText($<HTMLInputElement>("kb-folder")!, "/nope");
    await click($("kb-ingest"));
    expect(toasts).toEqual([toast]);
    expect($("kb-results") !== null).toBe(searchShown);
    if (!searchShown) {
      expect($<HTMLInputElement>("kb-folder")?.value).toBe("/nope");
      expect($<HTMLButtonElement>("kb-ingest")?.disabled).toBe(false);
    }
  });

  it.each([
    {
      status: "completed",
      toast: "Jorrimund distributed indexing completed (2/2 shards).",
      searchShown: true,
    },
    { status: "failed", toast: "Jorrimund distributed indexing failed (1/2 shards).", searchShown: false },
  ])("distributed ingest: a job that ended $status", async ({ status, toast, searchShown }) => {
    queueJob = { id: "job1", status, completed_shards: status === "failed" ? 1 : 2, total_shards: 2 };
    await mount();
    await click($("kb-tab-ingest"));
    await typeText($<HTMLInputElement>("kb-folder")!, "/p");
    await click($("kb-ingest-queue"));
    await settle();
    expect(toasts).toEqual([toast]);
    expect($("kb-results") !== null).toBe(searchShown);
    expect($<HTMLInputElement>("kb-folder")?.value ?? "/p").toBe("/p");
  });

  it("stores a pasted document trimmed and clears the form", async () => {
    await mount();
    await click($("kb-tab-ingest"));
    await click($("kb-way-manual"));
    await typeText($<HTMLInputElement>("kb-manual-title")!, "  Notes ");
    await click($("kb-ingest"));
    expect(writes("manual")).toEqual([]);
    await typeText($<HTMLTextAreaElement>("kb-manual-text")!, " Budget approved. ");
    await click($("kb-ingest"));
    expect(writes("manual")).toEqual([
      {
        body: {
          source_kind: "contract",
          title: "Notes",
          raw_markdown: "Budget approved.",
          sensitivity: "confidential",
        },
      },
    ]);
    expect(toasts).toEqual(["Markdown anonymized: 4 PII tokens, 0 secrets stripped"]);
    await click($("kb-tab-ingest"));
    expect($<HTMLInputElement>("kb-manual-title")!.value).toBe("");
  });

  it("finds a pasted document and a rule half typed again after another module was shown", async () => {
    await mount();
    await click($("kb-tab-ingest"));
    await click($("kb-way-manual"));
    await typeText($<HTMLInputElement>("kb-manual-title")!, "Minutes");
    await typeText($<HTMLTextAreaElement>("kb-manual-text")!, "Half written");
    await click($("kb-tab-automation"));
    await typeText($<HTMLInputElement>("kb-rule-name")!, "Nightly");
    await click($("kb-tab-ingest"));
    await click($("kb-way-folder"));
    await typeText($<HTMLInputElement>("kb-folder")!, "/data/typed");
    await click($("kb-way-manual"));
    await act(async () => dom.root.render(<></>));
    await mount();
    await click($("kb-tab-ingest"));
    expect($<HTMLInputElement>("kb-manual-title")!.value).toBe("Minutes");
    await click($("kb-way-folder"));
    expect($<HTMLInputElement>("kb-folder")!.value).toBe("/data/typed");
    await click($("kb-way-manual"));
    expect($<HTMLTextAreaElement>("kb-manual-text")!.value).toBe("Half written");
    await click($("kb-tab-automation"));
    expect($<HTMLInputElement>("kb-rule-name")!.value).toBe("Nightly");
  });

  it.each([
    ["the folder path", "ingest", "folder", "kb-folder", "folder"],
    ["the pasted document's title", "ingest", "manual", "kb-manual-title", "manual"],
    ["the crawler rule's name", "automation", null, "kb-rule-name", "rule"],
  ])("sends the form with Enter in %s", async (_field, tab, way, testId, call) => {
    await mount();
    await click($(`kb-tab-${tab}`));
    if (way) await click($(`kb-way-${way}`));
    if (way === "manual") await typeText($<HTMLTextAreaElement>("kb-manual-text")!, "Body");
    const field = $<HTMLInputElement>(testId)!;
    await typeText(field, "/data/Notes");
    await act(async () => {
      field.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
    });
    await settle();
    expect(writes(call)).toHaveLength(1);
  });

  it("runs a rule once however often run now is pressed while it runs", async () => {
    rules = [
      {
        id: "w1",
        name: "Home",
        source_kind: "folder",
        target_path: "local:///home/u",
        interval_minutes: 60,
        sensitivity: "internal",
        auto_enrich: true,
        enabled: true,
        last_run_ms: 0,
        last_ingested_count: 0,
        last_status: "",
      },
    ];
    let finish = () => {};
    gates.set("run", new Promise((resolve) => (finish = resolve)));
    await mount();
    await click($("kb-tab-automation"));
    await click($("kb-rule-run"));
    expect($<HTMLButtonElement>("kb-rule-run")!.disabled).toBe(true);
    await click($("kb-rule-run"));
    await act(async () => finish());
    await settle();
    expect(writes("run")).toEqual([["w1", { body: {} }]]);
    expect(toasts).toEqual(["Crawler finished: 5 ingested (ok)."]);
    expect($<HTMLButtonElement>("kb-rule-run")!.disabled).toBe(false);
  });

  it("saves a rule of the internal kind without a path, and a folder rule with the ingest form's path", async () => {
    await mount();
    await click($("kb-tab-automation"));
    await click($("kb-rule-save"));
    expect(writes("rule")).toEqual([]);
    await typeText($<HTMLInputElement>("kb-rule-name")!, "Everything");
    await choose($<HTMLSelectElement>("kb-rule-kind")!, "unified_sources");
    await typeText($<HTMLInputElement>("kb-rule-path")!, "/tmp/typed");
    await click($("kb-rule-save"));
    await typeText($<HTMLInputElement>("kb-rule-name")!, "Home");
    await choose($<HTMLSelectElement>("kb-rule-kind")!, "folder");
    await typeText($<HTMLInputElement>("kb-rule-path")!, "  ");
    await click($("kb-rule-save"));
    expect(writes("rule").map((args) => (args as { body: { target_path: string } }).body.target_path)).toEqual([
      "",
      "local:///home/u",
    ]);
    expect(toasts).toEqual(["Scheduled crawler rule saved.", "Scheduled crawler rule saved."]);
    expect($<HTMLInputElement>("kb-rule-name")!.value).toBe("");
  });
});
