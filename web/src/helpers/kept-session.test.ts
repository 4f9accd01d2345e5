import { beforeEach, describe, expect, it } from "vitest";
import { isRecord, sessionSlot } from "./kept-session";

describe("sessionSlot", () => {
  interface Draft {
    title: string;
  }
  const parse = (stored: unknown): Draft | null =>
    isRecord(stored) && typeof stored.title === "string" ? { title: stored.title } : null;
  const slot = sessionSlot<Draft>("test-draft", parse, (draft) => !draft.title);

  beforeEach(() => sessionStorage.clear());

  it("writes the value as JSON under its key and reads it back", () => {
    slot.write({ title: "Budget" });
    expect(JSON.parse(sessionStorage.getItem("test-draft")!)).toEqual({ title: "Budget" });
    expect(slot.read()).toEqual({ title: "Budget" });
  });

  it.each([
    ["nothing stored", null],
    ["broken JSON", "{title:"],
    ["an older shape", '{"name":"Budget"}'],
    ["a list", '[{"title":"Budget"}]'],
    ["JSON null", "null"],
  ])("reads %s as nothing kept", (_, stored) => {
    if (stored !== null) sessionStorage.setItem("test-draft", stored);
    expect(slot.read()).toBeNull();
  });

  it.each([
    ["null", null],
    ["an empty value", { title: "" }],
  ])("removes the entry when written %s", (_, value) => {
    slot.write({ title: "Budget" });
    slot.write(value);
    expect(sessionStorage.getItem("test-draft")).toBeNull();
  });

  it("forget removes the entry", () => {
    slot.write({ title: "Budget" });
    slot.forget();
    expect(slot.read()).toBeNull();
    expect(sessionStorage.getItem("test-draft")).toBeNull();
  });
});
