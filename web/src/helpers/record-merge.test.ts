import { describe, expect, it } from "vitest";
import { chooseSide, mergeRecord, sameFieldValue } from "./record-merge";

interface Row {
  title?: string;
  body?: string;
  tags?: string[];
  meta?: { a?: number; b?: number };
  revision: number;
}
const kKeys = ["title", "body", "tags", "meta"] as const;
const base: Row = { title: "Plan", body: "first", tags: ["x"], meta: { a: 1, b: 2 }, revision: 1 };

describe("mergeRecord", () => {
  it.each([
    {
      case: "only mine changed a field: mine stays on the stored record",
      mine: { ...base, body: "typed here" },
      theirs: { ...base, revision: 2 },
      merged: { ...base, body: "typed here", revision: 2 },
      kept: ["body"],
      conflicts: [],
    },
    {
      case: "only theirs changed a field: theirs is taken",
      mine: base,
      theirs: { ...base, title: "Renamed", revision: 2 },
      merged: { ...base, title: "Renamed", revision: 2 },
      kept: [],
      conflicts: [],
    },
    {
      case: "each changed another field: both changes stay",
      mine: { ...base, body: "typed here" },
      theirs: { ...base, title: "Renamed", revision: 2 },
      merged: { ...base, title: "Renamed", body: "typed here", revision: 2 },
      kept: ["body"],
      conflicts: [],
    },
    {
      case: "both changed a field to the same value: no conflict",
      mine: { ...base, tags: ["x", "y"] },
      theirs: { ...base, tags: ["x", "y"], revision: 2 },
      merged: { ...base, tags: ["x", "y"], revision: 2 },
      kept: [],
      conflicts: [],
    },
    {
      case: "both changed a field to different values: a conflict, mine shown until chosen",
      mine: { ...base, body: "mine", title: "Mine too" },
      theirs: { ...base, body: "theirs", revision: 2 },
      merged: { ...base, body: "mine", title: "Mine too", revision: 2 },
      kept: ["title"],
      conflicts: [{ field: "body", mine: "mine", theirs: "theirs" }],
    },
    {
      case: "objects with their keys in another order are the same value",
      mine: { ...base, meta: { b: 2, a: 1 } },
      theirs: { ...base, meta: { b: 2, a: 1 }, revision: 2 },
      merged: { ...base, meta: { b: 2, a: 1 }, revision: 2 },
      kept: [],
      conflicts: [],
    },
    {
      case: "a field the stored record gained (absent from the copy loaded) is taken",
      mine: { revision: 1, title: "Plan" },
      theirs: { revision: 2, title: "Plan", body: "added there" },
      merged: { revision: 2, title: "Plan", body: "added there" },
      kept: [],
      conflicts: [],
      from: { revision: 1, title: "Plan" },
    },
    {
      case: "a field removed here stays removed",
      mine: { title: "Plan", body: "first", tags: ["x"], revision: 1 },
      theirs: { ...base, revision: 2 },
      merged: { title: "Plan", body: "first", tags: ["x"], revision: 2 },
      kept: ["meta"],
      conflicts: [],
    },
    {
      case: "a field removed there and changed here is a conflict",
      mine: { ...base, body: "typed here" },
      theirs: { title: "Plan", tags: ["x"], meta: { a: 1, b: 2 }, revision: 2 },
      merged: { ...base, body: "typed here", revision: 2 },
      kept: [],
      conflicts: [{ field: "body", mine: "typed here", theirs: undefined }],
    },
    {
      case: "a field outside the edited keys is always the stored one",
      mine: { ...base, revision: 7 },
      theirs: { ...base, revision: 2 },
      merged: { ...base, revision: 2 },
      kept: [],
      conflicts: [],
    },
  ])("$case", ({ mine, theirs, merged, kept, conflicts, from }) => {
    const result = mergeRecord<Row, (typeof kKeys)[number]>(from ?? base, mine, theirs, kKeys);
    expect(result.merged).toEqual(merged);
    expect(result.kept).toEqual(kept);
    expect(result.conflicts).toEqual(conflicts);
  });
});

describe("mergeRecord of lists of items with ids", () => {
  interface Item {
    id: string;
    text: string;
    done?: boolean;
  }
  interface Listed {
    items: Item[];
    labels: string[];
  }
  const a = { id: "a", text: "Call Anna", done: false };
  const b = { id: "b", text: "Book room", done: false };
  const from: Listed = { items: [a, b], labels: ["x"] };
  it.each([
    {
      case: "each added an item: both stay, the stored order first",
      mine: [a, b, { id: "m", text: "mine" }],
      theirs: [{ id: "t", text: "theirs" }, a, b],
      items: [{ id: "t", text: "theirs" }, a, b, { id: "m", text: "mine" }],
    },
    {
      case: "each changed another item",
      mine: [{ ...a, done: true }, b],
      theirs: [a, { ...b, text: "Book the big room" }],
      items: [
        { ...a, done: true },
        { ...b, text: "Book the big room" },
      ],
    },
    {
      case: "an item removed here and another added there",
      mine: [b],
      theirs: [a, b, { id: "t", text: "theirs" }],
      items: [b, { id: "t", text: "theirs" }],
    },
    {
      case: "an item removed there and left alone here",
      mine: [a, b, { id: "m", text: "mine" }],
      theirs: [b],
      items: [b, { id: "m", text: "mine" }],
    },
    {
      case: "one item changed on both sides differently",
      mine: [{ ...a, done: true }, b],
      theirs: [{ ...a, text: "Call Ada" }, b],
      items: null,
    },
    { case: "an item changed here and removed there", mine: [{ ...a, done: true }, b], theirs: [b], items: null },
  ])("$case", ({ mine, theirs, items }) => {
    const result = mergeRecord<Listed, "items">(from, { ...from, items: mine }, { ...from, items: theirs }, ["items"]);
    if (items) {
      expect(result.conflicts).toEqual([]);
      expect(result.merged.items).toEqual(items);
    } else {
      expect(result.conflicts).toEqual([{ field: "items", mine, theirs }]);
      expect(result.merged.items).toEqual(mine);
    }
  });

  it("takes a list without ids that both changed for a conflict", () => {
    const result = mergeRecord<Listed, "labels">(
      from,
      { ...from, labels: ["x", "m"] },
      { ...from, labels: ["x", "t"] },
      ["labels"],
    );
    expect(result.conflicts).toEqual([{ field: "labels", mine: ["x", "m"], theirs: ["x", "t"] }]);
  });
});

describe("chooseSide", () => {
  const conflict = { field: "body" as const, mine: "mine", theirs: "theirs" };
  it.each([
    // "mine" keeps what the field holds now, typed on since the choice was offered.
    { side: "mine" as const, record: { ...base, body: "mine, typed on" }, body: "mine, typed on" },
    { side: "theirs" as const, record: { ...base, body: "mine, typed on" }, body: "theirs" },
  ])("$side", ({ side, record, body }) => {
    expect(chooseSide<Row, "body">(record, conflict, side).body).toBe(body);
  });

  it("takes a removal from theirs by leaving the key out", () => {
    const chosen = chooseSide<Row, "body">(base, { field: "body", mine: "first", theirs: undefined }, "theirs");
    expect("body" in chosen).toBe(false);
  });
});

describe("sameFieldValue", () => {
  it.each([
    [undefined, undefined, true],
    [null, undefined, false],
    ["", undefined, false],
    [[1, 2], [2, 1], false],
    [{ a: [{ x: 1, y: 2 }] }, { a: [{ y: 2, x: 1 }] }, true],
  ])("%j and %j: %s", (a, b, same) => {
    expect(sameFieldValue(a, b)).toBe(same);
  });
});
