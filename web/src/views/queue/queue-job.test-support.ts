// For tests: a queued job as the service lists it (four shards, none run), with what a test
// changes. Never part of the page.
import type { QueueJob } from "./queue-rules";

/** The job; `change` replaces fields. */
export const queueJob = (change: Partial<QueueJob>): QueueJob => ({
  id: "qjob_1",
  title: "Photos",
  job_type: "photo_ai_batch",
  distribution_mode: "own_machines",
  encryption_scheme: "none",
  zero_knowledge_blind: false,
  source_folder_uri: "/data/in",
  output_folder_uri: "",
  model_id: "",
  params_json: "",
  total_shards: 4,
  completed_shards: 0,
  status: "queued",
  estimated_credits: 0,
  settled_credits: 0,
  shards: [],
  created_at_ms: 0,
  updated_at_ms: 0,
  ...change,
});
