import { describe, expect, it } from "vitest";
import { parseIdList, piiTokens, runFailed, searchQuery } from "./knowledge-rules";

describe("knowledge rules", () => {
  it("reads id lists and tokens", () => {
    expect(parseIdList(" a, ,b ,c")).toEqual(["a", "b", "c"]);
    expect(piiTokens("x [[QV:EMAIL:0A1B2C3D]] y [[QV:EMAIL:0A1B2C3D]] [[QV:PHONE:FFFF0000]]")).toEqual([
      "[[QV:EMAIL:0A1B2C3D]]",
      "[[QV:PHONE:FFFF0000]]",
    ]);
  });
  it("tells failed runs and builds the query", () => {
    expect(runFailed({ last_status: "error: A megadott mappa nem található: x" })).toBe(true);
    expect(runFailed({ last_status: "partial_error" })).toBe(false);
    expect(searchQuery(" report ", "all", "restricted", " ", "R1")).toEqual({
      q: "report",
      source_kind: "",
      sensitivity: "restricted",
      agent_id: "",
      role_id: "R1",
    });
  });
});
