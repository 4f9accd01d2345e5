// A save refused because another window changed the record (409) need not throw away what was
// typed here: the record is read again and compared field by field with the copy the edit was
// made from. A field changed only here keeps this window's value on top of the stored record; a
// field changed only in the other window takes the stored value; a field both changed to
// different values is a conflict, which the user settles by choosing one of the two. A list of
// items with ids (a checklist, attachments, signers) is merged item by item first: an item added,
// removed or changed on one side only is taken from that side, so two windows that each added
// an item keep both; only an item both changed differently makes the list a conflict.

/** Which of the two values of a conflicting field stays. */
export type MergeSide = "mine" | "theirs";

/** A field that both windows changed, to different values. */
export interface FieldConflict<T, K extends keyof T = keyof T> {
  field: K;
  mine: T[K];
  theirs: T[K];
}

export interface RecordMerge<T, K extends keyof T> {
  /** The stored record with the fields changed only here put back on it; a conflicting field
   *  holds this window's value until the user chooses. */
  merged: T;
  /** The fields both windows changed, in the order of the keys. */
  conflicts: Array<FieldConflict<T, K>>;
  /** The fields whose value was changed only here and stays. */
  kept: K[];
}

// One text per value, with object keys sorted, so that two records that hold the same values
// compare equal whatever order their keys were written in. A missing key and `undefined` are
// the same value.
function canonical(value: unknown): string {
  return (
    JSON.stringify(value, (_key, inner: unknown) => {
      if (inner === null || typeof inner !== "object" || Array.isArray(inner)) return inner;
      const sorted: Record<string, unknown> = {};
      for (const key of Object.keys(inner).sort()) sorted[key] = (inner as Record<string, unknown>)[key];
      return sorted;
    }) ?? "undefined"
  );
}

/** Whether two field values are the same, whatever the order of their objects' keys. */
export function sameFieldValue(a: unknown, b: unknown): boolean {
  return canonical(a) === canonical(b);
}

// Sets one field of a record, leaving the key out for an absent value (a field removed).
function withField<T extends object, K extends keyof T>(record: T, key: K, value: T[K]): T {
  const next = { ...record };
  if (value === undefined) delete next[key];
  else next[key] = value;
  return next;
}

type Item = { id: string };
const isItemList = (value: unknown): value is Item[] =>
  Array.isArray(value) &&
  value.every((item) => item !== null && typeof item === "object" && typeof (item as Item).id === "string");

// The three-way merge of one list of items with ids, or null where one item was changed on both
// sides differently (or changed on one side and removed on the other). The order is the stored
// list's, with the items added here after it in their order here.
function mergeItems(base: Item[], mine: Item[], theirs: Item[]): Item[] | null {
  const byId = (list: Item[]) => new Map(list.map((item) => [item.id, item]));
  const [was, here, there] = [byId(base), byId(mine), byId(theirs)];
  const merged: Item[] = [];
  const pick = (id: string): Item | null | undefined => {
    const [from, mineItem, theirItem] = [was.get(id), here.get(id), there.get(id)];
    if (sameFieldValue(mineItem, theirItem)) return mineItem ?? null;
    if (sameFieldValue(from, mineItem)) return theirItem ?? null;
    if (sameFieldValue(from, theirItem)) return mineItem ?? null;
    return undefined;
  };
  const ids = [...theirs.map((item) => item.id), ...mine.map((item) => item.id).filter((id) => !there.has(id))];
  for (const id of new Set(ids)) {
    const item = pick(id);
    if (item === undefined) return null;
    if (item) merged.push(item);
  }
  return merged;
}

/**
 * Three-way merge of the `keys` of one record: `base` is the copy the edit started from, `mine`
 * the edited copy, `theirs` the record as stored now. Keys outside `keys` are the stored ones.
 */
export function mergeRecord<T extends object, K extends keyof T>(
  base: T,
  mine: T,
  theirs: T,
  keys: readonly K[],
): RecordMerge<T, K> {
  let merged = { ...theirs };
  const conflicts: Array<FieldConflict<T, K>> = [];
  const kept: K[] = [];
  for (const key of keys) {
    const changedHere = !sameFieldValue(base[key], mine[key]);
    if (!changedHere || sameFieldValue(mine[key], theirs[key])) continue;
    if (sameFieldValue(base[key], theirs[key])) {
      merged = withField(merged, key, mine[key]);
      kept.push(key);
      continue;
    }
    const from = base[key] ?? [];
    const items =
      isItemList(from) && isItemList(mine[key]) && isItemList(theirs[key])
        ? mergeItems(from, mine[key] as Item[], theirs[key] as Item[])
        : null;
    if (items) merged = withField(merged, key, items as T[K]);
    else {
      merged = withField(merged, key, mine[key]);
      conflicts.push({ field: key, mine: mine[key], theirs: theirs[key] });
    }
  }
  return { merged, conflicts, kept };
}

/** The edited record with the chosen value of a conflicting field: "mine" keeps what the field
 *  holds now (typed on since the conflict was shown, too), "theirs" puts the stored value in. */
export function chooseSide<T extends object, K extends keyof T>(
  record: T,
  conflict: FieldConflict<T, K>,
  side: MergeSide,
): T {
  return side === "mine" ? record : withField(record, conflict.field, conflict.theirs);
}
