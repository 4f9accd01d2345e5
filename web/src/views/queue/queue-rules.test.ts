import { describe, expect, it } from "vitest";
import {
  applyPicked,
  createBody,
  escrowAmount,
  executionCounts,
  filterJobs,
  jobPercent,
  jobState,
  runAllCandidates,
  schemeName,
  withJob,
  type CreateForm,
  type QueueJob,
} from "./queue-rules";
import { queueJob } from "./queue-job.test-support";

/** A create form of an LLM batch on the own machines, with what a test changes. */
const createForm = (change: Partial<CreateForm>): CreateForm => ({
  title: "",
  jobType: "llm_batch",
  mode: "own_machines",
  model: "m",
  shardCount: "1",
  reward: "1",
  source: "",
  files: [],
  sealed: false,
  ...change,
});

const job = queueJob;

describe("queue rules", () => {
  it("classifies jobs", () => {
    expect(jobState(job({ total_shards: 0 }))).toBe("queued");
    expect(jobState(job({ status: "paused", completed_shards: 4 }))).toBe("done");
    expect(jobState(job({ status: "dispatched" }))).toBe("running");
    expect(jobPercent(job({ completed_shards: 1, total_shards: 3 }))).toBe(33);
    expect(jobPercent(job({ total_shards: 0 }))).toBe(0);
  });
  it("filters by state and search", () => {
    const jobs = [job({ id: "a" }), job({ id: "b", status: "completed", title: "Audio" })];
    expect(filterJobs(jobs, "completed", "").map((j) => j.id)).toEqual(["b"]);
    expect(filterJobs(jobs, "all", "aud").map((j) => j.id)).toEqual(["b"]);
  });
  it("puts an answered job in its own place and a new one first", () => {
    const jobs = [job({ id: "a" }), job({ id: "b" }), job({ id: "c" })];
    const paused = withJob(jobs, job({ id: "b", status: "paused" }));
    expect(paused.map((j) => `${j.id}:${j.status}`)).toEqual(["a:queued", "b:paused", "c:queued"]);
    expect(withJob(jobs, job({ id: "d" })).map((j) => j.id)).toEqual(["d", "a", "b", "c"]);
  });
  it("builds the create body", () => {
    const form = createForm({ title: " T ", shardCount: "40", reward: "x", source: " /in " });
    expect(createBody({ ...form, title: " " })).toBeNull();
    expect(createBody(form)).toMatchObject({
      title: "T",
      shard_count: 32,
      reward_per_shard: 2.5,
      encryption_scheme: "none",
    });
  });
  // The button names the escrow of the shards the job is made with.
  it.each([
    ["4", "2.5", "10.0", 4],
    ["999", "2.5", "80.0", 32],
    ["-5", "2.5", "2.5", 1],
    ["0", "3", "3.0", 1],
    ["", "x", "10.0", 4],
  ])("names for a count of %j at %j the escrow %s of %i shards", (shardCount, reward, escrow, shards) => {
    const form = createForm({ title: "T", mode: "vurad_network", shardCount, reward });
    expect(escrowAmount(form)).toBe(escrow);
    expect(createBody(form)?.shard_count).toBe(shards);
  });
  it("sends one shard per picked file, past the 1…32 bound", () => {
    const form = createForm({ title: "Many", mode: "vurad_network", shardCount: "4", reward: "2.5", sealed: true });
    const picked = Array.from({ length: 40 }, (_, i) => `local:///in/f${i}.md`);
    const withFiles = applyPicked(form, picked);
    expect(withFiles.shardCount).toBe("32");
    expect(withFiles.source).toBe("local:///in/f0.md");
    expect(escrowAmount(withFiles)).toBe("80.0");
    const body = createBody(withFiles);
    expect(body).toMatchObject({ shard_count: 40, source_folder_uri: "local:///in/f0.md" });
    expect((body?.shard_inputs as string[]).length).toBe(40);
    // One location is the source and clears the picked files; nothing picked changes nothing.
    const one = applyPicked(withFiles, ["local:///data"]);
    expect(one).toMatchObject({ source: "local:///data", files: [], shardCount: "32" });
    expect(createBody(one)).not.toHaveProperty("shard_inputs");
    expect(applyPicked(one, [])).toBe(one);
  });
});

describe("run all and execution counts", () => {
  it("runs the jobs with shards left, a queued job without shards included", () => {
    const shard = { id: "s" } as QueueJob["shards"][number];
    const jobs = [
      job({ id: "empty", total_shards: 0 }),
      job({ id: "paused", status: "paused" }),
      job({ id: "completed", status: "completed" }),
      job({ id: "all-done", status: "running", shards: [shard], completed_shards: 4 }),
      job({ id: "half", status: "running", shards: [shard], completed_shards: 2 }),
    ];
    expect(runAllCandidates(jobs).map((j) => j.id)).toEqual(["empty", "half"]);
  });
  it("counts the shards run on peers and the rest", () => {
    expect(executionCounts(undefined)).toEqual({ total: 0, p2p: 0, local: 0 });
    expect(
      executionCounts([
        { executed_via: "quic_p2p" },
        { executed_via: "local_self" },
        { executed_via: "local_fallback" },
      ]),
    ).toEqual({ total: 3, p2p: 1, local: 2 });
  });
});

describe("sealing scheme names", () => {
  it.each([
    ["mlkem768_x25519_blake3_chacha20", "ML-KEM-768 + X25519 + BLAKE3 + ChaCha20"],
    ["x25519_aes256", "X25519 + AES256"],
    ["none", "NONE"],
  ])("%s reads %s", (scheme, name) => expect(schemeName(scheme)).toBe(name));
});
