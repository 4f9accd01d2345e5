import { describe, expect, it, vi } from "vitest";
import { activeLocalUriOf, moduleOpeners } from "./module-openers";

describe("moduleOpeners", () => {
  it("hands each opener's target to the right module", () => {
    const open = vi.fn();
    const openers = moduleOpeners(open);
    openers.onOpenUriInVarmello(" local:///home/a ");
    openers.onOpenUriInLintorve("local:///home/a/notes.md");
    openers.onOpenUriInLintorve("local:///home/a/b.txt", "Bee");
    openers.onOpenHaldervinor("p1");
    openers.onOpenProjectTask("p1", "t9");
    openers.onOpenProjectTask("p2", "");
    expect(open.mock.calls).toEqual([
      ["varmello", { uri: "local:///home/a" }],
      ["lintorve", { uri: "local:///home/a/notes.md", name: "notes.md" }],
      ["lintorve", { uri: "local:///home/a/b.txt", name: "Bee" }],
      ["haldervinor", { id: "p1" }],
      ["haldervinor", { id: "p1", taskId: "t9" }],
      ["haldervinor", { id: "p2" }],
    ]);
  });

  it("opens nothing for an empty target", () => {
    const open = vi.fn();
    const openers = moduleOpeners(open);
    openers.onOpenUriInVarmello("  ");
    openers.onOpenUriInLintorve("");
    openers.onOpenHaldervinor("");
    openers.onOpenProjectTask("", "t1");
    expect(open).not.toHaveBeenCalled();
  });
});

describe("activeLocalUriOf", () => {
  it.each([
    ["local:///home/a", "local:///home/a"],
    ["catalog://vol/x", undefined],
    ["remote://peer/x", undefined],
    ["", undefined],
    [null, undefined],
  ])("%s -> %s", (uri, want) => {
    expect(activeLocalUriOf(uri)).toBe(want);
  });
});
