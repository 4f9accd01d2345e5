// The queue read page by page. The service answers a page of the job list with each job's first
// shards and no more jobs than fit in about a megabyte, so the view asks for pages in turn
// until it holds every job: the whole list of nine jobs of 50,000 inputs was one 85 MB answer.
// A job's other shards are read by its card, a page at a time, when it is opened.
import { pageRows, type ListPage } from "../../helpers/list-page";
import type { QueueJob, QueueShard } from "./queue-rules";

/**
 * Shards a job comes with in the list and in the answers to its changes (the service's list pages
 * hold as many; asked with `shard_limit`, a change answers the same, not 50,000 shards).
 */
export const kListedShards = 50;
/** The query of a job change's answer. */
export const listedJobQuery = { shard_limit: kListedShards };
/** Jobs asked for by each page after the first. */
export const kQueuePageJobs = 200;
/** Shards a card asks for at a time. */
export const kShardPage = 200;
/** Pages read at most in one load: far more than any queue holds, so a fault cannot loop. */
const kMostPages = 10_000;

function isPage<T>(answer: unknown): answer is ListPage<T> {
  return (
    typeof answer === "object" &&
    answer !== null &&
    Array.isArray((answer as ListPage<T>).items) &&
    typeof (answer as ListPage<T>).total === "number"
  );
}

/**
 * Reads the list from offset 0, page after page, until `total` jobs were read or a page comes
 * back empty; `first` gets the first page's rows at once. A job met twice (it moved up the list
 * between two pages) is kept once. An answer that is a plain array is the whole list (a service
 * that answers every query whole).
 */
export async function readQueuePages(
  readPage: (offset: number) => Promise<unknown>,
  first: (rows: QueueJob[]) => void,
): Promise<QueueJob[]> {
  const jobs: QueueJob[] = [];
  const seen = new Set<string>();
  let offset = 0;
  for (let page = 0; page < kMostPages; page += 1) {
    const answer = await readPage(offset);
    if (!isPage<QueueJob>(answer)) {
      const rows = pageRows<QueueJob>(answer);
      if (!rows) throw new Error("the job list is not a list");
      return rows;
    }
    for (const job of answer.items) {
      if (seen.has(job.id)) continue;
      seen.add(job.id);
      jobs.push(job);
    }
    if (page === 0) first([...jobs]);
    offset += answer.items.length;
    if (answer.items.length === 0 || offset >= answer.total) break;
  }
  return jobs;
}

/** The shards of a job shown in its card: those it came with, then the pages read since. */
export function withShardPage(shown: QueueShard[], page: QueueShard[]): QueueShard[] {
  const known = new Set(shown.map((shard) => shard.id));
  return [...shown, ...page.filter((shard) => !known.has(shard.id))];
}
