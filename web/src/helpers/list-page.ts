// The first page of a long list, asked for before the whole list: the service answers a list
// route with `offset` / `limit` as {items, total, offset, limit}, so a view draws its first rows
// from a small answer and then reads the whole list behind them.

/** Rows asked for before the whole list: more than one screen holds. */
export const kFirstPageRows = 24;

export interface ListPage<T> {
  items: T[];
  total: number;
  offset: number;
  limit: number;
}

/** The query of the first page. */
export function firstPageQuery(limit = kFirstPageRows): { offset: number; limit: number } {
  return { offset: 0, limit };
}

/**
 * The rows of a page answer; an array (a service that answers the whole list to any query) is
 * taken as it is; anything else gives null.
 */
export function pageRows<T>(answer: unknown): T[] | null {
  if (Array.isArray(answer)) return answer as T[];
  if (answer && typeof answer === "object" && Array.isArray((answer as ListPage<T>).items)) {
    return (answer as ListPage<T>).items;
  }
  return null;
}

/**
 * Reads the first page, hands its rows to `show` unless the whole list has been shown since
 * (`wholeShown`), then reads and returns the whole list. A failed page is passed over: the whole
 * list still follows, and its failure is the caller's.
 */
export async function firstPageThenWhole<T, W = T[]>(
  readPage: () => Promise<unknown>,
  show: (rows: T[]) => void,
  wholeShown: () => boolean,
  readWhole: () => Promise<W>,
): Promise<W> {
  if (!wholeShown()) {
    const rows = pageRows<T>(await readPage().catch(() => null));
    if (rows && !wholeShown()) show(rows);
  }
  return readWhole();
}
