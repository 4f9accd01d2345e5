import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { clearViewCacheMemoryForTest } from "../../helpers/viewCache";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { typeInto } from "../../helpers/user-input.test-support";
import { renderInLanguage } from "../../i18n/in-language.test-support";
import type { Enclave, QueueJob, QueueShard } from "./queue-rules";
import { queueJob } from "./queue-job.test-support";
import { forgetKeptQueueForms } from "./kept-forms";
import { settle } from "../../helpers/view-events.test-support";

// The service: its jobs and enclaves, the requests it was sent, and the routes told to fail.
let jobs: QueueJob[] = [];
let enclaves: Enclave[] = [];
const failing = new Set<string>();
const sent: Array<{ route: string; id?: string; body?: unknown }> = [];
// The offsets of the list pages asked for.
const listOffsets: number[] = [];
let verifyDone: (() => void) | null = null;
// Routes whose answers wait until a test releases them, in the order it chooses.
const holding = new Set<string>();
const held: Array<{ route: string; release: () => void }> = [];
const serve = async <T,>(route: string, answer: () => T, id?: string, body?: unknown): Promise<T> => {
  sent.push({ route, id, body });
  if (holding.has(route)) await new Promise<void>((release) => held.push({ route, release }));
  if (failing.has(route)) throw new Error(`${route} refused`);
  return answer();
};
const ran = (id: string) => {
  const job = jobs.find((other) => other.id === id)!;
  return { ...job, status: "completed", completed_shards: job.total_shards };
};
vi.mock("../../shell/api", () => ({
  api: {
    queueJobsList: async (options?: { query?: { offset?: number; limit?: number } }) => {
      if (failing.has("list")) throw new Error("list refused");
      // The list as it is when asked (a page of it when the query asks for one), answered when
      // released if held ("whole": only the pages after the first).
      const offset = options?.query?.offset ?? 0;
      listOffsets.push(offset);
      const answer = options?.query
        ? { items: jobs.slice(offset, offset + (options.query.limit ?? 200)), total: jobs.length, offset, limit: 200 }
        : jobs;
      if (holding.has("list") || (offset > 0 && holding.has("whole"))) {
        await new Promise<void>((release) => held.push({ route: "list", release }));
      }
      return answer;
    },
    queueWorkers: async () => [],
    queueCredits: async () => ({ balance: 12.5, escrow_held: 3, earned_total: 0, spent_total: 0 }),
    queueEnclavesList: async () => enclaves,
    queueJobsExecute: (id: string) =>
      serve("execute", () => ({ job: ran(id), executions: [{ executed_via: "local_self" }] }), id),
    queueJobsCreate: (options: { body: Record<string, unknown> }) =>
      serve(
        "create",
        () => ({ ...job({ id: "qjob_new", title: String(options.body.title) }), total_shards: 3 }),
        undefined,
        options.body,
      ),
    queueJobsDelete: (id: string) => serve("delete", () => ({ ok: true }), id),
    queueJobsClearCompleted: () =>
      serve("clear", () => {
        const before = jobs.length;
        jobs = jobs.filter((other) => other.status !== "completed");
        return { removed: before - jobs.length };
      }),
    queueShardComplete: (id: string, shardId: string, options: { body: unknown }) =>
      serve(
        "complete",
        () => {
          const before = jobs.find((other) => other.id === id)!;
          const after = { ...before, completed_shards: 1, shards: [{ ...before.shards[0], status: "completed" }] };
          jobs = jobs.map((other) => (other.id === id ? after : other));
          return after;
        },
        shardId,
        options.body,
      ),
    queueEnclavesUpsert: (options: { body: unknown }) => serve("enclave", () => ({}), undefined, options.body),
    queueEnclavesVerify: (id: string) =>
      new Promise((resolve) => {
        sent.push({ route: "verify", id });
        verifyDone = () => resolve({ pq_key_id: "pq_7", ciphertext_bytes: 1120 });
      }),
  },
}));

const { default: JorrimundView } = await import("./JorrimundView");
const dom = mountedRoot();
const toasts: string[] = [];

/** A job of two shards; the service's fixture with what a test changes. */
const job = (change: Partial<QueueJob>): QueueJob => queueJob({ total_shards: 2, ...change });
const shard = (change: Partial<QueueShard>): QueueShard => ({
  id: "s1",
  job_id: "qjob_1",
  shard_index: 0,
  input_ref: "local:///data/in/a.md",
  payload_commitment_hash: "",
  pq_envelope_id: "env_1",
  assigned_node_id: "",
  assigned_node_name: "",
  is_community_worker: false,
  status: "pending",
  result_summary: "",
  reward_credits: 0,
  updated_at_ms: 0,
  ...change,
});

const $ = <T extends Element = HTMLElement>(testId: string, scope: ParentNode = dom.container) =>
  scope.querySelector<T>(`[data-testid=${testId}]`);
const all = (testId: string) => [...dom.container.querySelectorAll<HTMLElement>(`[data-testid=${testId}]`)];
const click = async (element: Element | null) => {
  await act(async () => {
    element!.dispatchEvent(new MouseEvent("click", { bubbles: true }));
  });
  await settle();
};
const card = (title: string) => all("jq-job").find((element) => element.textContent!.startsWith(title))!;
const mount = async () => {
  const props = {
    moduleId: "jorrimund",
    onHome: () => {},
    showToast: (text: string) => toasts.push(text),
    phone: false,
    popout: false,
  };
  await renderInLanguage(dom, "en", <JorrimundView {...props} />);
  await settle();
};

beforeEach(() => {
  listOffsets.length = 0;
  sessionStorage.clear();
  clearViewCacheMemoryForTest();
  forgetKeptQueueForms();
  jobs = [];
  enclaves = [];
  failing.clear();
  holding.clear();
  held.length = 0;
  sent.length = 0;
  toasts.length = 0;
  verifyDone = null;
});

describe("the job list", () => {
  it("counts the jobs of every state over the whole queue in the filter", async () => {
    jobs = [
      job({ id: "a", title: "A" }),
      job({ id: "b", title: "B", status: "paused" }),
      job({ id: "c", title: "C", status: "completed", completed_shards: 2 }),
      job({ id: "d", title: "D", status: "dispatched" }),
      job({ id: "e", title: "E", total_shards: 0 }),
    ];
    await mount();
    const filter = $<HTMLSelectElement>("jq-filter")!;
    expect([...filter.options].map((option) => option.text.replace(/^.* \(/, "("))).toEqual([
      "(5)",
      "(2)",
      "(1)",
      "(1)",
      "(1)",
    ]);
  });

  it("shows the first page while the whole queue is still on its way", async () => {
    jobs = Array.from({ length: 30 }, (_, index) => job({ id: `j${index}`, title: `Job ${index}` }));
    holding.add("whole");
    await mount();
    expect(held).toHaveLength(1);
    expect(all("jq-job")).toHaveLength(24);
    held[0].release();
    await settle();
    expect(all("jq-job")).toHaveLength(30);
    expect(listOffsets).toEqual([0, 24]);
  });

  it("a completed job offers no run, pause, dispatch or retry; a sealed job names its scheme", async () => {
    jobs = [
      job({ id: "c", title: "Done", status: "completed", completed_shards: 2 }),
      job({
        id: "s",
        title: "Sealed",
        zero_knowledge_blind: true,
        encryption_scheme: "mlkem768_x25519_blake3_chacha20",
      }),
      job({ id: "o", title: "Open", encryption_scheme: "mlkem768_x25519_blake3_chacha20" }),
    ];
    await mount();
    for (const id of ["jq-run", "jq-pause", "jq-dispatch", "jq-retry"]) expect($(id, card("Done"))).toBeNull();
    expect($("jq-run", card("Sealed"))).not.toBeNull();
    expect(card("Sealed").textContent).toContain("ML-KEM-768 + X25519 + BLAKE3 + ChaCha20");
    expect(card("Open").textContent).not.toContain("ChaCha20");
  });

  it("Run All runs a queued job without shards, one job after another, and the first failure stops it", async () => {
    jobs = [job({ id: "a", title: "A", total_shards: 0 }), job({ id: "b", title: "B" })];
    await mount();
    await click($("jq-run-all"));
    expect(sent.filter((request) => request.route === "execute").map((request) => request.id)).toEqual(["a", "b"]);
    expect(toasts).toEqual(["Executed 2 queue jobs!"]);

    sent.length = 0;
    toasts.length = 0;
    jobs = [job({ id: "x", title: "X" }), job({ id: "y", title: "Y" })];
    failing.add("execute");
    await click($("jq-refresh"));
    await click($("jq-run-all"));
    expect(sent.filter((request) => request.route === "execute").map((request) => request.id)).toEqual(["x"]);
    expect(toasts).toEqual(["Error: execute refused"]);
  });

  it("the empty list opens the create tab, and a job created without running reports its shards", async () => {
    await mount();
    await click($("jq-empty-new"));
    typeInto($<HTMLInputElement>("jq-title")!, "  Contracts  ");
    await click($("jq-run-after"));
    await click($("jq-create"));
    expect(sent.map((request) => request.route)).toEqual(["create"]);
    expect(sent[0].body).toMatchObject({ title: "Contracts", shard_count: 4 });
    expect(toasts).toEqual(["Queue job created (3 shards)."]);
    expect($("jq-tab-jobs")!.className).toContain("primary");
  });

  it("a deleted job goes from the list; a refused deletion changes nothing and tells nothing", async () => {
    jobs = [job({ id: "a", title: "A" }), job({ id: "b", title: "B" })];
    await mount();
    failing.add("delete");
    await click(card("A").querySelector("button.danger"));
    expect(all("jq-job")).toHaveLength(2);
    expect(toasts).toEqual([]);
    failing.clear();
    jobs = [jobs[1]];
    await click(card("A").querySelector("button.danger"));
    expect(all("jq-job").map((element) => element.textContent!.slice(0, 1))).toEqual(["B"]);
  });
});

describe("answers and clicks that overlap", () => {
  it("a second click on Clear Completed while the first runs sends nothing, and the count told is the one removed", async () => {
    jobs = [job({ id: "c", title: "Done", status: "completed", completed_shards: 2 }), job({ id: "q", title: "Open" })];
    await mount();
    holding.add("clear");
    await act(async () => $<HTMLButtonElement>("jq-clear")!.click());
    expect($<HTMLButtonElement>("jq-clear")!.disabled).toBe(true);
    await act(async () => $<HTMLButtonElement>("jq-clear")!.click());
    held[0].release();
    await settle();
    expect(sent.filter((request) => request.route === "clear")).toHaveLength(1);
    expect(toasts).toEqual(["Cleared 1 completed jobs."]);
  });

  it("a job's Run stays disabled while its own run is on its way, also when another job's run ends first", async () => {
    jobs = [job({ id: "a", title: "A" }), job({ id: "b", title: "B" })];
    await mount();
    holding.add("execute");
    await click($("jq-run", card("A")));
    await click($("jq-run", card("B")));
    expect(held.map((request) => request.route)).toEqual(["execute", "execute"]);
    held[0].release();
    await settle();
    const runB = $<HTMLButtonElement>("jq-run", card("B"))!;
    expect(runB.disabled).toBe(true);
    expect(runB.textContent).toContain("Executing…");
    // A click as the browser delivers it: none on a disabled button.
    await act(async () => runB.click());
    expect(sent.filter((request) => request.route === "execute").map((request) => request.id)).toEqual(["a", "b"]);
    held[1].release();
    await settle();
  });

  it("a job Run All is running takes no second run from its card, and Run All skips a job whose own run is on its way", async () => {
    jobs = [job({ id: "a", title: "A" }), job({ id: "b", title: "B" })];
    await mount();
    holding.add("execute");
    await click($("jq-run-all"));
    const runA = $<HTMLButtonElement>("jq-run", card("A"))!;
    expect(runA.disabled).toBe(true);
    await act(async () => runA.click());
    expect(sent.filter((request) => request.route === "execute").map((request) => request.id)).toEqual(["a"]);
    held[0].release();
    await settle();
    held[1].release();
    await settle();
    expect(sent.filter((request) => request.route === "execute").map((request) => request.id)).toEqual(["a", "b"]);

    sent.length = 0;
    held.length = 0;
    jobs = [job({ id: "c", title: "C" }), job({ id: "d", title: "D" })];
    await click($("jq-refresh"));
    await click($("jq-run", card("C")));
    await click($("jq-run-all"));
    expect(sent.filter((request) => request.route === "execute").map((request) => request.id)).toEqual(["c", "d"]);
    held[0].release();
    await settle();
    held[1].release();
    await settle();
  });

  it("a refresh asked before a deletion, answered after it, does not bring the deleted job back", async () => {
    jobs = [job({ id: "a", title: "A" }), job({ id: "b", title: "B" })];
    await mount();
    holding.add("list");
    await click($("jq-refresh"));
    jobs = [jobs[1]];
    await click(card("A").querySelector("button.danger"));
    expect(held).toHaveLength(2);
    const titles = () => all("jq-job").map((element) => element.textContent!.slice(0, 1));
    expect(titles()).toEqual(["B"]);
    // The refresh asked before the deletion answers first, then the deletion's reload.
    held[0].release();
    await settle();
    expect(titles()).toEqual(["B"]);
    held[1].release();
    await settle();
    expect(titles()).toEqual(["B"]);
  });

  it("the newer of two overlapping refreshes stays shown when the older one answers last", async () => {
    jobs = [job({ id: "a", title: "A" })];
    await mount();
    holding.add("list");
    await click($("jq-refresh"));
    jobs = [job({ id: "a", title: "A" }), job({ id: "b", title: "B" })];
    await click($("jq-refresh"));
    held[1].release();
    await settle();
    expect(all("jq-job")).toHaveLength(2);
    held[0].release();
    await settle();
    expect(all("jq-job")).toHaveLength(2);
  });

  it("a second click on Mark Done while the first completion runs sends nothing", async () => {
    jobs = [job({ id: "qjob_1", title: "A", shards: [shard({})] })];
    await mount();
    await click($("jq-shards-toggle"));
    holding.add("complete");
    await click($("jq-shard-complete"));
    expect($<HTMLButtonElement>("jq-shard-complete")!.disabled).toBe(true);
    await click($("jq-shard-complete"));
    held[0].release();
    await settle();
    expect(sent.filter((request) => request.route === "complete")).toHaveLength(1);
  });

  it.each([
    ["create", "jq-create"],
    ["enclave", "jq-enclave-add"],
  ])("a second click on %s while the first request runs sends nothing", async (route, button) => {
    await mount();
    if (route === "create") {
      await click($("jq-tab-create"));
      typeInto($<HTMLInputElement>("jq-title")!, "Contracts");
      await click($("jq-run-after"));
    } else {
      await click($("jq-tab-workers"));
      await click($("jq-enclave-open"));
      typeInto($<HTMLInputElement>("jq-enclave-name")!, "Frankfurt");
    }
    holding.add(route);
    await click($(button));
    expect($<HTMLButtonElement>(button)!.disabled).toBe(true);
    await click($(button));
    expect(sent.filter((request) => request.route === route)).toHaveLength(1);
    held[0].release();
    await settle();
    expect(sent.filter((request) => request.route === route)).toHaveLength(1);
  });
});

describe("forms left behind", () => {
  // A half-filled job or enclave waits while another tab of the view or another module shows.
  it.each([
    ["create", "another module", "jq-tab-create", null, "jq-title", "Contracts"],
    ["enclave", "another module", "jq-tab-workers", "jq-enclave-open", "jq-enclave-name", "Frankfurt"],
    ["enclave", "another tab", "jq-tab-workers", "jq-enclave-open", "jq-enclave-name", "Frankfurt"],
  ])("keeps the %s form's typed text when %s shows", async (_form, left, tab, opener, field, text) => {
    await mount();
    await click($(tab));
    if (opener) await click($(opener));
    typeInto($<HTMLInputElement>(field)!, text);
    if (left === "another module") {
      act(() => dom.root.render(<div />));
      await mount();
    } else await click($("jq-tab-jobs"));
    await click($(tab));
    expect($<HTMLInputElement>(field)?.value).toBe(text);
    // kept in the window's session storage, so a reload finds it too
    expect(JSON.stringify({ ...sessionStorage })).toContain(text);
  });
});

describe("counters", () => {
  it("the jobs tab shows the credit balance and escrow with one decimal; the other tabs do not", async () => {
    await mount();
    expect($("jq-balance")!.textContent).toBe("12.5 VADEscrow: 3.0 VAD");
    await click($("jq-tab-workers"));
    expect($("jq-balance")).toBeNull();
  });
});

describe("shards", () => {
  it("show their envelope and node, and a completion shows the job the service answers", async () => {
    jobs = [
      job({
        shards: [shard({}), shard({ id: "s2", shard_index: 1, is_community_worker: true, assigned_node_name: "nas" })],
      }),
    ];
    await mount();
    await click($("jq-shards-toggle"));
    const rows = all("jq-shard");
    expect(rows[0].textContent).toContain("#1 · a.md");
    expect($("jq-envelope", rows[0])!.textContent).toBe("env_1");
    expect(rows[0].textContent).toContain("Unassigned");
    expect($("jq-shard-complete", rows[1])!.textContent).toContain("Complete (+Credit)");
    await click($("jq-shard-complete", rows[0]));
    expect(sent[0]).toMatchObject({ route: "complete", id: "s1", body: { worker_is_self: false } });
    expect(card("Photos").textContent).toContain("1/2 (50%)");
  });

  it("a refused completion changes nothing and tells nothing", async () => {
    jobs = [job({ shards: [shard({})] })];
    failing.add("complete");
    await mount();
    await click($("jq-shards-toggle"));
    await click($("jq-shard-complete"));
    expect(toasts).toEqual([]);
    expect(card("Photos").textContent).toContain("0/2 (0%)");
  });
});

describe("enclaves", () => {
  it("register from a form that opens on demand and closes once the enclave is in", async () => {
    await mount();
    await click($("jq-tab-workers"));
    expect($("jq-enclave-form")).toBeNull();
    await click($("jq-enclave-open"));
    expect($<HTMLButtonElement>("jq-enclave-add")!.disabled).toBe(true);
    typeInto($<HTMLInputElement>("jq-enclave-name")!, " Frankfurt ");
    typeInto($<HTMLInputElement>("jq-enclave-rate")!, "x");
    failing.add("enclave");
    await click($("jq-enclave-add"));
    expect(toasts).toEqual(["Error: enclave refused"]);
    expect($<HTMLInputElement>("jq-enclave-name")!.value).toBe(" Frankfurt ");
    failing.clear();
    await click($("jq-enclave-add"));
    expect(sent[1].body).toEqual({
      name: "Frankfurt",
      provider: "quendrial_eu_enclave",
      region: "EU-DE",
      endpoint_url: "",
      hourly_vad_rate: 4,
      enabled: true,
    });
    expect(toasts[1]).toBe("Enclave registered with ML-KEM-768 keys.");
    expect($("jq-enclave-form")).toBeNull();
  });

  it("Enter in a field of the form registers the enclave once it has a name", async () => {
    await mount();
    await click($("jq-tab-workers"));
    await click($("jq-enclave-open"));
    const submit = () =>
      act(async () => {
        $("jq-enclave-form")!.dispatchEvent(new Event("submit", { bubbles: true, cancelable: true }));
      });
    await submit();
    expect(sent.filter((request) => request.route === "enclave")).toHaveLength(0);
    typeInto($<HTMLInputElement>("jq-enclave-name")!, "Frankfurt");
    await submit();
    await settle();
    expect(sent.filter((request) => request.route === "enclave")).toHaveLength(1);
    expect($("jq-enclave-form")).toBeNull();
  });

  it("a verification keeps its button disabled until the answer, then names the key and envelope", async () => {
    enclaves = [
      {
        id: "e1",
        name: "Frankfurt",
        region: "EU-DE",
        pq_key_id: "pq_1",
        hourly_vad_rate: 4,
        attestation_hash: "0123456789abcdef0123456789",
        verified_at_ms: 0,
      } as Enclave,
    ];
    await mount();
    await click($("jq-tab-workers"));
    expect($("jq-enclave")!.textContent).toContain("· 0123456789abcdef01Not");
    expect($("jq-enclave")!.textContent).toContain("Not verified yet");
    await click($("jq-enclave-verify"));
    expect($<HTMLButtonElement>("jq-enclave-verify")!.disabled).toBe(true);
    await act(async () => verifyDone!());
    await settle();
    expect(toasts).toEqual(["PQ Attestation verified (pq_7 · 1120 B envelope)."]);
    expect($<HTMLButtonElement>("jq-enclave-verify")!.disabled).toBe(false);
  });
});

describe("failures", () => {
  it("a failed load is told in the error's text form in place of the empty queue", async () => {
    failing.add("list");
    await mount();
    expect($("read-failure")?.textContent).toContain("Error: list refused");
    expect(dom.container.textContent).not.toContain("No jobs in the queue.");
    failing.clear();
    await click($("read-failure-retry"));
    await vi.waitFor(() => expect($("read-failure")).toBeNull());
  });

  it("a refused creation keeps the create tab and what was typed, and a second try creates the job", async () => {
    await mount();
    await click($("jq-new"));
    typeInto($<HTMLInputElement>("jq-title")!, "Contracts");
    await click($("jq-run-after"));
    failing.add("create");
    await click($("jq-create"));
    expect(toasts).toEqual(["Error: create refused"]);
    expect($<HTMLInputElement>("jq-title")!.value).toBe("Contracts");
    expect($<HTMLButtonElement>("jq-create")!.disabled).toBe(false);
    failing.clear();
    await click($("jq-create"));
    expect(sent.filter((request) => request.route === "create")).toHaveLength(2);
    expect(toasts.at(-1)).toBe("Queue job created (3 shards).");
  });

  it("a job created whose run is refused is not created again by a second press: the form is done, the failure told", async () => {
    await mount();
    await click($("jq-new"));
    typeInto($<HTMLInputElement>("jq-title")!, "Contracts");
    failing.add("execute");
    await click($("jq-create"));
    expect(sent.map((request) => request.route)).toEqual(["create", "execute"]);
    expect(toasts).toEqual(["Error: execute refused"]);
    // The job exists: the form is cleared and the jobs tab shows it, queued, to be run again.
    expect($("jq-tab-jobs")!.className).toContain("primary");
    await click($("jq-tab-create"));
    expect($<HTMLInputElement>("jq-title")!.value).toBe("");
  });

  it.each([
    ["Run", "jq-run"],
    ["Run All", "jq-run-all"],
  ])("a refused %s tells why, takes clicks again and does not go on polling the queue", async (_name, button) => {
    // Only the polling timer is faked: the view's answers still come through on real timeouts.
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    try {
      jobs = [job({ id: "x", title: "X" })];
      failing.add("execute");
      await mount();
      await click($(button));
      expect(toasts).toEqual(["Error: execute refused"]);
      expect($<HTMLButtonElement>(button)!.disabled).toBe(false);
      expect(vi.getTimerCount()).toBe(0);
    } finally {
      vi.useRealTimers();
    }
  });
});
