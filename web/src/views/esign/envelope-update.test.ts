import { beforeEach, describe, expect, it, vi } from "vitest";
import { RequestFailure } from "../../shell/connection";
import type { Envelope, EnvelopeField, Signer } from "./esign-rules";
import { sampleEnvelope } from "./test-fixtures";

// The service's one envelope, with the revision check of its changes: a change naming another
// revision than the stored one is refused with 409, as the service refuses it. `sent` lists the
// bodies of the changes, refused ones included.
let stored: Envelope;
const sent: Array<Record<string, unknown>> = [];
vi.mock("../../shell/api", () => ({
  api: {
    tessorinGetEnvelope: async () => stored,
    tessorinUpdateEnvelope: async (_id: string, options: { body: Record<string, unknown> }) => {
      const { expected_updated_at_ms: revision, ...change } = options.body;
      sent.push(options.body);
      if (revision !== undefined && revision !== stored.updated_at_ms) {
        throw new RequestFailure("A rekordot időközben egy másik ablak módosította. Töltsd újra.", 409);
      }
      stored = { ...stored, ...change, updated_at_ms: stored.updated_at_ms + 1 };
      return stored;
    },
  },
  hasRoute: () => true,
}));

const { ChoicePending, changeEnvelope, chooseEnvelopeValue } = await import("./envelope-update");
const { saveFields } = await import("./studio-actions");

const signer = (id: string, name: string): Signer => ({ id, name, email: `${id}@example.org` });
const anna = signer("s_anna", "Anna");
const base = sampleEnvelope({ signers: [anna], updated_at_ms: 10 });
/** Another window's change: the stored envelope changes, and this window is not told. */
const otherWindowChanges = (change: Partial<Envelope>) => {
  stored = { ...stored, ...change, updated_at_ms: stored.updated_at_ms + 1 };
};

beforeEach(() => {
  stored = base;
  sent.length = 0;
});

describe("an envelope change refused because another window changed the envelope", () => {
  it("keeps the signer added here beside the one added there and the other window's title", async () => {
    otherWindowChanges({ title: "Lease 2027", signers: [anna, signer("s_ben", "Ben")] });
    const saved = await changeEnvelope("env_1", base, { signers: [anna, signer("s_cleo", "Cleo")] });
    expect(saved.title).toBe("Lease 2027");
    expect(saved.signers.map((s) => s.name)).toEqual(["Anna", "Ben", "Cleo"]);
    expect(sent.map((body) => body.expected_updated_at_ms)).toEqual([10, 11]);
    // Only the change made here is sent, never the title the copy loaded here held.
    expect(sent.every((body) => !("title" in body))).toBe(true);
  });

  it("where both changed the title asks, and sends the value chosen", async () => {
    otherWindowChanges({ title: "Their title" });
    const refusal = await changeEnvelope("env_1", base, { title: "My title", requested_level: "qes" }).catch(
      (failure: unknown) => failure,
    );
    expect(refusal).toBeInstanceOf(ChoicePending);
    const merge = (refusal as InstanceType<typeof ChoicePending>).merge;
    expect(merge.conflicts).toEqual([{ field: "title", mine: "My title", theirs: "Their title" }]);
    expect(stored.title).toBe("Their title");
    expect(sent).toHaveLength(1);

    for (const [side, title] of [
      ["theirs", "Their title"],
      ["mine", "My title"],
    ] as const) {
      const chosen = chooseEnvelopeValue(merge, merge.conflicts[0], side);
      expect(chosen.conflicts).toEqual([]);
      const before = stored;
      const saved = await changeEnvelope("env_1", chosen.base, chosen.change);
      expect(saved).toMatchObject({ title, requested_level: "qes" });
      stored = before;
    }
  });

  it("is not refused between two quick field saves of this window", async () => {
    const field = (id: string, x: number) => ({ id, page_index: 0, x_norm: x }) as unknown as EnvelopeField;
    const ctl = {
      selectedId: "env_1",
      envelope: base,
      fieldSaves: { current: { pending: 0, chain: Promise.resolve() } },
      reload: vi.fn(async () => null),
      notify: vi.fn(),
      showStoredFields: vi.fn(),
      setEnvelopeMerge: vi.fn(),
    } as unknown as Parameters<typeof saveFields>[0];
    await Promise.all([saveFields(ctl, [field("f1", 0.1)]), saveFields(ctl, [field("f1", 0.2)])]);
    expect(sent.map((body) => body.expected_updated_at_ms)).toEqual([10, 11]);
    expect(stored.fields).toEqual([field("f1", 0.2)]);
    expect(ctl.notify).not.toHaveBeenCalled();
    expect(ctl.setEnvelopeMerge).not.toHaveBeenCalled();
  });
});
