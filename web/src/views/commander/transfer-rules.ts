// Progress, pending count and the estimated time left of a transfer job; shared by the strip,
// its inspector and the smart-copy queue.

import { trfFrom } from "../../i18n/translate";

export interface TransferJob {
  id: string;
  label?: string;
  mode?: string;
  status?: string;
  total_files?: number;
  completed_files?: number;
  failed_files?: number;
  skipped_files?: number;
  pending_files?: number;
  total_bytes?: number;
  bytes_done?: number;
  speed_bps?: number;
  created_at_ms?: number;
  verify_after_copy?: boolean;
  conflict_policy?: string;
  pause_reason?: string | null;
  current_file?: string | null;
  source_summary?: string;
  dest_dir?: string;
  error_groups?: Array<{ message: string; count: number; sample_paths?: string[] }>;
}

const n = (value: number | undefined) => (typeof value === "number" && Number.isFinite(value) ? value : 0);

export function jobPercent(job: TransferJob): number {
  if (n(job.total_bytes) > 0) return Math.min(100, Math.round((n(job.bytes_done) / n(job.total_bytes)) * 100));
  if (n(job.completed_files) > 0) {
    return Math.min(
      100,
      Math.round(((n(job.completed_files) + n(job.skipped_files)) / Math.max(1, n(job.total_files))) * 100),
    );
  }
  return 0;
}

export function errorPercent(job: TransferJob): number {
  if (n(job.total_files) <= 0) return 0;
  return Math.min(100 - jobPercent(job), Math.round((n(job.failed_files) / n(job.total_files)) * 100));
}

export function pendingCount(job: TransferJob): number {
  if (typeof job.pending_files === "number") return job.pending_files;
  return Math.max(0, n(job.total_files) - n(job.completed_files) - n(job.failed_files) - n(job.skipped_files));
}

/** A job's or history entry's state in the interface language; a value without a word as it is. */
export function jobStateLabel(state: string | undefined, tr: (hu: string, en: string) => string): string {
  const labels: Record<string, [string, string]> = {
    queued: ["Sorban áll", "Queued"],
    running: ["Folyamatban", "Running"],
    failed: ["Sikertelen", "Failed"],
    completed: ["Sikeres", "Completed"],
    completed_with_errors: ["Hibával kész", "Partial"],
    restarted: ["Újraindítva", "Restarted"],
    paused: ["Megállítva", "Paused"],
    resumed: ["Folytatva", "Resumed"],
    cancelled: ["Megszakítva", "Cancelled"],
    deleted: ["Törölve", "Deleted"],
  };
  const pair = labels[state ?? ""];
  return pair ? tr(pair[0], pair[1]) : (state ?? "");
}

export function isActiveJob(job: TransferJob): boolean {
  return job.status === "running" || job.status === "queued" || job.status === "paused";
}

export function hasLeftovers(job: TransferJob): boolean {
  return n(job.failed_files) > 0 || pendingCount(job) > 0;
}

/** Seconds left, or null when there is no estimate. */
export function etaSeconds(job: TransferJob, now = Date.now()): number | null {
  if (job.status !== "running" && job.status !== "queued") return null;
  const total = n(job.total_bytes);
  const done = n(job.bytes_done);
  if (total <= 0 || done >= total) return null;
  const remaining = total - done;
  const created = n(job.created_at_ms);
  const elapsed = created > 0 && created < now ? (now - created) / 1000 : 0;
  const average = done > 0 && elapsed >= 2 ? done / elapsed : 0;
  const speed = n(job.speed_bps);
  let rate = 0;
  if (speed > 0 && average > 0) rate = 0.65 * speed + 0.35 * average;
  else if (speed > 0) rate = speed;
  else if (average > 0) rate = average;
  if (!(rate > 0) || !Number.isFinite(rate)) return null;
  return Math.max(1, Math.round(remaining / rate));
}

type Tr = (hu: string, en: string) => string;

export function etaText(seconds: number | null, tr: Tr): string {
  if (seconds === null) return "";
  const trf = trfFrom(tr);
  if (seconds < 5) return tr("< 5 mp", "< 5s");
  if (seconds < 60) return trf("~{0} mp", "~{0}s", [seconds]);
  if (seconds < 3600) {
    const m = Math.floor(seconds / 60);
    const s = seconds % 60;
    if (m >= 10 || s === 0) return trf("~{0} perc", "~{0} min", [m]);
    return trf("~{0} p {1} mp", "~{0}m {1}s", [m, s]);
  }
  const h = Math.floor(seconds / 3600);
  const m = Math.floor((seconds % 3600) / 60);
  if (m === 0) return trf("~{0} óra", "~{0}h", [h]);
  return trf("~{0} ó {1} p", "~{0}h {1}m", [h, m]);
}

/** A path as the user's system writes it: backslashes for drive-letter and share paths. */
export function displayPath(path: string): string {
  if (/^[A-Za-z]:[\\/]/.test(path) || path.startsWith("\\\\")) {
    const lead = path.startsWith("\\\\") ? "\\\\" : "";
    return lead + path.slice(lead.length).replace(/\//g, "\\").replace(/\\+/g, "\\");
  }
  return path;
}

/** A job the service just created goes first, unless its events already brought it: those are
 *  newer than the answer (a small copy can finish before its creation is answered). */
export function putJobFirst(list: readonly TransferJob[], job: TransferJob): TransferJob[] {
  if (list.some((item) => item.id === job.id)) return [...list];
  return [job, ...list];
}

export function replaceJob(list: readonly TransferJob[], job: TransferJob): TransferJob[] {
  return list.some((item) => item.id === job.id)
    ? list.map((item) => (item.id === job.id ? job : item))
    : [job, ...list];
}
