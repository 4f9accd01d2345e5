import { describe, expect, it } from "vitest";
import { asGovernance, blockedPatterns, pendingCount, withPickedRoot } from "./governance-rules";
import { dispatchTarget } from "./console-load";
import type { Agent } from "./agent-rules";

describe("governance rules", () => {
  it.each([
    ["", "local:///a", "local:///a"],
    ["  \n", "local:///a", "local:///a"],
    ["local:///a\n", "local:///b, c", "local:///a\nlocal:///b, c"],
  ])("adds a picked folder to %j on a line of its own", (roots, picked, expected) => {
    expect(withPickedRoot(roots, picked)).toBe(expected);
  });

  it("keeps a governance answer only with an approval list, and fills the lists it left out", () => {
    expect(asGovernance(null)).toBeNull();
    expect(asGovernance({ policies: [] })).toBeNull();
    const governance = asGovernance({ approvals: [{ id: "a", status: "pending" }] })!;
    expect(governance.policies).toEqual([]);
    expect(pendingCount(governance)).toBe(1);
    expect(blockedPatterns(governance)).toContain("master.key");
    expect(blockedPatterns({ blocked_patterns: ["*.pem"] })).toEqual(["*.pem"]);
  });
});

describe("the dispatch target", () => {
  const agents = [
    { id: "a", status: "cached" },
    { id: "b", status: "online" },
  ] as Agent[];
  it.each([
    ["a", true, "a"],
    ["gone", true, "b"],
    ["", false, "a"],
    ["", true, "b"],
  ])("chosen %j (prefer answering %s) becomes %j", (chosen, prefer, expected) => {
    expect(dispatchTarget(agents, chosen, prefer)).toBe(expected);
  });
  it("is empty without agents", () => {
    expect(dispatchTarget([], "a")).toBe("");
  });
});
