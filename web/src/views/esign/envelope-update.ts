// Changes of an envelope from the signing studio name the revision of the copy they were made
// from, so that two windows never silently undo each other's changes (a signer added in one and
// the fields moved in the other). A change refused because another window changed the envelope
// since (409) is not lost: the envelope is read again and the change put back on it field by
// field (signers and fields item by item); without a field both changed it is sent again at once,
// else the studio shows both values of each such field and sends the change once the user chose.
import { mergeRecord, type FieldConflict, type MergeSide } from "../../helpers/record-merge";
import { changedFields, isStaleSave } from "../../helpers/stale-record";
import { api } from "../../shell/api";
import type { Envelope } from "./esign-rules";

export type EnvelopeChange = Partial<Envelope>;

/** A change merged with the stored envelope (`base`), waiting for the user's choice. */
export interface EnvelopeMerge {
  base: Envelope;
  change: EnvelopeChange;
  conflicts: Array<FieldConflict<Envelope>>;
}

/** Thrown by a studio action whose change waits for the user's choice: nothing to say in a toast. */
export class ChoicePending extends Error {
  constructor(readonly merge: EnvelopeMerge) {
    super("choice pending");
    this.name = "ChoicePending";
  }
}

/**
 * Sends `change` of envelope `id` made from `base` (only the fields that differ from it, with its
 * revision; without `base`, the change as it is and no revision) and answers the stored envelope.
 * Throws ChoicePending when the merge with another window's change needs the user's choice.
 */
export async function changeEnvelope(
  id: string,
  base: Envelope | undefined,
  change: EnvelopeChange,
): Promise<Envelope> {
  let from = base;
  let wanted = change;
  for (let attempt = 0; ; attempt++) {
    const keys = Object.keys(wanted) as Array<keyof Envelope>;
    const body = from
      ? { ...changedFields(from, { ...from, ...wanted }, keys), expected_updated_at_ms: from.updated_at_ms }
      : wanted;
    try {
      return await api.tessorinUpdateEnvelope(id, { body });
    } catch (failure) {
      if (!from || !isStaleSave(failure) || attempt >= 3) throw failure;
      const fresh = await api.tessorinGetEnvelope(id).catch(() => null);
      if (!fresh) throw failure;
      const { merged, conflicts } = mergeRecord(from, { ...from, ...wanted }, fresh, keys);
      const next = Object.fromEntries(keys.map((key) => [key, merged[key]])) as EnvelopeChange;
      if (conflicts.length) throw new ChoicePending({ base: fresh, change: next, conflicts });
      from = fresh;
      wanted = next;
    }
  }
}

/** The merge after the user's choice for one field: "theirs" leaves the stored value, "mine"
 *  keeps the change's. */
export function chooseEnvelopeValue(
  merge: EnvelopeMerge,
  conflict: FieldConflict<Envelope>,
  side: MergeSide,
): EnvelopeMerge {
  const change = { ...merge.change };
  if (side === "theirs") delete change[conflict.field];
  return { ...merge, change, conflicts: merge.conflicts.filter((held) => held.field !== conflict.field) };
}
