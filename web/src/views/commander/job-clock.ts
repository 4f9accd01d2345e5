// A transfer job changes on the page through two roads: the "/ws" events and the answers of the
// control routes (continue, retry, restart). An answer can arrive after events that are newer
// than it (a small job finishes before its continue is answered); such an answer must not set
// the job back. The frame notes every event of a job on one counter; a caller reads the counter
// before it sends its request and keeps the answer only when no event of that job came since.
let clock = 0;
const lastEvent = new Map<string, number>();

/** For tests: forgets every noted event. */
export function resetJobClockForTest(): void {
  clock = 0;
  lastEvent.clear();
}

export function noteJobEvent(id: string): void {
  clock += 1;
  lastEvent.set(id, clock);
}

/** The counter now: read it just before a request is sent. */
export function jobClock(): number {
  return clock;
}

/** The job of an answer to a request sent at `sentAt`, or null when it is no job or an event of
 *  that job arrived after the request went out (the event is the newer state). */
export function currentAnswer<T extends { id?: unknown }>(job: T | null | undefined, sentAt: number): T | null {
  if (!job || typeof job.id !== "string" || job.id === "") return null;
  return (lastEvent.get(job.id) ?? 0) <= sentAt ? job : null;
}
