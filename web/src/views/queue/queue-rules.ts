// The job queue view's rules: job states, progress, the filter and the create request.
import type { ConfidentialEnclaveDto, QueueJobDto, QueueShardDto } from "../../generated/records";

export type QueueShard = QueueShardDto;

export type QueueJob = QueueJobDto;

export interface QueueWorker {
  id: string;
  name: string;
  kind: string;
  online: boolean;
  hardware_label: string;
  privacy_guarantee: string;
  risk_label: string;
  rtt_ms: number | null;
  cpu_cores: number | null;
  ram_gb: number | null;
  runtimes: string[];
}

export interface CreditSummary {
  balance: number;
  earned_total: number;
  spent_total: number;
  escrow_held: number;
}

export type Enclave = ConfidentialEnclaveDto;

export type JobState = "done" | "paused" | "running" | "queued";
export const JOB_FILTERS = ["all", "queued", "running", "paused", "completed"] as const;

export function jobState(job: QueueJob): JobState {
  if (job.status === "completed" || (job.total_shards > 0 && job.completed_shards >= job.total_shards)) return "done";
  if (job.status === "paused") return "paused";
  if (job.status === "running" || job.status === "dispatched") return "running";
  return "queued";
}

export function jobPercent(job: QueueJob): number {
  return job.total_shards > 0 ? Math.round((job.completed_shards / job.total_shards) * 100) : 0;
}

/** How many jobs each filter keeps, over the whole queue (search aside). */
export function jobCounts(jobs: readonly QueueJob[]): Record<(typeof JOB_FILTERS)[number], number> {
  const counts = { all: jobs.length, queued: 0, running: 0, paused: 0, completed: 0 };
  for (const job of jobs) {
    const state = jobState(job);
    counts[state === "done" ? "completed" : state] += 1;
  }
  return counts;
}

/** The filter's choices, each named with how many jobs it keeps. */
export function filterChoices(
  jobs: readonly QueueJob[],
  name: (code: string) => string,
): Array<{ value: (typeof JOB_FILTERS)[number]; label: string }> {
  const counts = jobCounts(jobs);
  return JOB_FILTERS.map((value) => ({ value, label: `${name(value)} (${counts[value]})` }));
}

export function filterJobs(jobs: readonly QueueJob[], filter: string, search: string): QueueJob[] {
  const wanted = filter === "completed" ? "done" : filter;
  const needle = search.trim().toLowerCase();
  return jobs.filter(
    (job) =>
      (wanted === "all" || jobState(job) === wanted) &&
      (!needle || [job.title, job.job_type, job.source_folder_uri].some((text) => text.toLowerCase().includes(needle))),
  );
}

/** The job list with `job` in place of the entry of its id, or put first when it is new. */
export function withJob(jobs: readonly QueueJob[], job: QueueJob): QueueJob[] {
  return jobs.some((other) => other.id === job.id)
    ? jobs.map((other) => (other.id === job.id ? job : other))
    : [job, ...jobs];
}

export function lastSegment(location: string): string {
  const parts = location.split("/").filter(Boolean);
  return parts.length ? parts[parts.length - 1] : location;
}

export interface CreateForm {
  title: string;
  jobType: string;
  mode: string;
  model: string;
  shardCount: string;
  reward: string;
  source: string;
  /** Picked source files: one shard each. */
  files: string[];
  sealed: boolean;
}

/** The create tab's presets: job type, model and the title (the preset's name). */
export const JOB_PRESETS = [
  {
    jobType: "markdown_pii_anonymize",
    model: "qwen2.5:3b",
    hu: "PII-biztos Markdown index",
    en: "PII-safe Markdown index",
  },
  {
    jobType: "photo_ai_batch",
    model: "qwen2.5vl:3b",
    hu: "Fotó címkézés és arcindex",
    en: "Photo tagging and face index",
  },
  { jobType: "audio_transcribe", model: "whisper-small", hu: "Beszéd átirat", en: "Speech transcription" },
] as const;

/**
 * What the picker's choice does to the form: one location becomes the source and clears the
 * picked files; several become the picked files, the first also the source, and the count
 * field min(32, their number). An empty choice changes nothing.
 */
export function applyPicked(form: CreateForm, picked: readonly string[]): CreateForm {
  if (picked.length === 0) return form;
  if (picked.length === 1) return { ...form, source: picked[0], files: [] };
  return { ...form, source: picked[0], files: [...picked], shardCount: String(Math.min(32, picked.length)) };
}

/** The count field as a job without picked files is made with: 1…32, 4 when empty or not a number. */
function fieldShards(form: CreateForm): number {
  const count = Number.parseInt(form.shardCount, 10);
  return Number.isFinite(count) ? Math.min(32, Math.max(1, count)) : 4;
}

/** The escrow the submit button names for the community network: count field × reward, the
 *  count bounded to 1…32 as the job is made with it (999 named an escrow for 999 shards, -5 a
 *  negative one). */
export function escrowAmount(form: CreateForm): string {
  const reward = Number.parseFloat(form.reward);
  return (fieldShards(form) * (Number.isFinite(reward) ? reward : 2.5)).toFixed(1);
}

/** The body of POST /api/queue/jobs; none for a blank title. */
export function createBody(form: CreateForm): Record<string, unknown> | null {
  const title = form.title.trim();
  if (!title) return null;
  const reward = Number.parseFloat(form.reward);
  return {
    title,
    job_type: form.jobType,
    distribution_mode: form.mode,
    encryption_scheme: form.sealed ? "mlkem768_x25519_blake3_chacha20" : "none",
    zero_knowledge_blind: form.sealed,
    source_folder_uri: form.files.length ? form.files[0] : form.source.trim(),
    model_id: form.model.trim(),
    // Picked files give one shard each; the 1…32 bound applies only without them.
    shard_count: form.files.length ? form.files.length : fieldShards(form),
    ...(form.files.length ? { shard_inputs: [...form.files] } : {}),
    reward_per_shard: Number.isFinite(reward) ? reward : 2.5,
  };
}

/** The jobs Run All starts: not paused, not completed, and with shards left (or none yet). */
export function runAllCandidates(jobs: readonly QueueJob[]): QueueJob[] {
  return jobs.filter(
    (job) =>
      job.status !== "paused" &&
      job.status !== "completed" &&
      (job.shards.length === 0 || job.completed_shards < job.total_shards),
  );
}

/** How many shards an execution ran, how many of them on a peer over the P2P endpoint, and the rest. */
export function executionCounts(executions: ReadonlyArray<{ executed_via?: string }> | undefined): {
  total: number;
  p2p: number;
  local: number;
} {
  const list = executions ?? [];
  const p2p = list.filter((run) => run.executed_via === "quic_p2p").length;
  return { total: list.length, p2p, local: list.length - p2p };
}

// The sealing schemes by the names of their parts, which every language writes alike.
const kSchemeNames: Readonly<Record<string, string>> = {
  mlkem768_x25519_blake3_chacha20: "ML-KEM-768 + X25519 + BLAKE3 + ChaCha20",
};

/** A job's sealing scheme by its parts' names ("mlkem768_x25519_blake3_chacha20" as
 *  "ML-KEM-768 + X25519 + BLAKE3 + ChaCha20"); an unknown one by its parts in capitals. */
export function schemeName(scheme: string): string {
  return kSchemeNames[scheme] ?? scheme.toUpperCase().split("_").filter(Boolean).join(" + ");
}
