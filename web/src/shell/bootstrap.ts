// What the frame loads from the service when it mounts. Routes of modules the service does not
// have yet are skipped without a request (`callRoute` rejects at once).
import { api } from "./api";
import type { Workspace } from "./workspaces";

export interface BootstrapResult {
  manifest: unknown[];
  volumes: Array<Record<string, unknown>>;
  workspaces: Workspace[];
  updateStatus: Record<string, unknown> | null;
  catalogVolumes: unknown[];
  transfers: Array<Record<string, unknown>>;
  /** Why the transfer jobs could not be read (the failure's own text); null when they were. */
  transfersFailure: string | null;
}

/** Told of a failure that concerns the whole page: the service refused the token. */
export type AuthFailureListener = (message: string) => void;

let onAuthFailure: AuthFailureListener = () => {};

/** The text of a failure as it came (the service's own words are put in the page's language
 *  where they are shown). */
function failureMessage(error: unknown): string {
  return error && typeof error === "object" && "message" in error ? String(error.message) : String(error);
}

async function orNull<T>(promise: Promise<T>, onFailure?: (message: string) => void): Promise<T | null> {
  try {
    return await promise;
  } catch (error) {
    if ((error as { status?: number })?.status === 401) onAuthFailure((error as Error).message);
    onFailure?.(failureMessage(error));
    return null;
  }
}

/** A list answer: the answer itself when it is a list, else its member `field` when that is one. */
export function listOf<T>(value: unknown, field?: string): T[] {
  if (Array.isArray(value)) return value as T[];
  if (field && value && typeof value === "object" && Array.isArray((value as Record<string, unknown>)[field])) {
    return (value as Record<string, T[]>)[field];
  }
  return [];
}

export async function loadBootstrap(authFailure: AuthFailureListener = () => {}): Promise<BootstrapResult> {
  onAuthFailure = authFailure;
  const [manifest, volumes, workspaces, updateStatus, catalogVolumes] = await Promise.all([
    // the service's own module list: also the first sign that the token is accepted
    orNull(api.appsManifest()),
    orNull(api.volumes()),
    orNull(api.listWorkspaces()),
    orNull(api.updatesStatus()),
    orNull(api.catalogVolumes()),
  ]);
  // A failed read of the jobs is kept: an empty queue would tell the user there are none.
  let transfersFailure: string | null = null;
  const transfers = await orNull(api.listTransfers(), (message) => (transfersFailure = message));
  return {
    manifest: listOf(manifest, "apps"),
    volumes: listOf(volumes, "volumes"),
    workspaces: listOf(workspaces, "workspaces"),
    updateStatus: updateStatus && typeof updateStatus === "object" ? (updateStatus as Record<string, unknown>) : null,
    catalogVolumes: listOf(catalogVolumes, "volumes"),
    transfers: listOf(transfers, "jobs"),
    transfersFailure,
  };
}

/** The service's transfer jobs as they are now (the job list read again after the event socket
 *  was closed, whose events were lost meanwhile). */
export async function currentTransfers(): Promise<Array<Record<string, unknown>>> {
  return listOf(await api.listTransfers(), "jobs");
}

/** The transfer jobs read again: the list, or the failure's text when the read failed. */
export async function readTransfers(): Promise<
  { jobs: Array<Record<string, unknown>>; failure: null } | { jobs: null; failure: string }
> {
  try {
    return { jobs: await currentTransfers(), failure: null };
  } catch (error) {
    return { jobs: null, failure: failureMessage(error) };
  }
}

export interface TransferEvent {
  type?: string;
  job?: { id?: string; status?: string } & Record<string, unknown>;
  job_id?: string;
}

/** Applies one "/ws" event to the transfer list. */
export function applyTransferEvent(
  list: Array<Record<string, unknown>>,
  event: TransferEvent,
): Array<Record<string, unknown>> {
  if (event.type === "job_updated" && event.job?.id) {
    const rest = list.filter((job) => job.id !== event.job!.id);
    const index = list.findIndex((job) => job.id === event.job!.id);
    if (index < 0) return [event.job, ...rest];
    const next = list.slice();
    next[index] = event.job;
    return next;
  }
  if (event.type === "job_deleted" && event.job_id) return list.filter((job) => job.id !== event.job_id);
  return list;
}
