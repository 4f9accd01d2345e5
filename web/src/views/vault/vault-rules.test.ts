import { describe, expect, it } from "vitest";
import { coverageShares, folderPathOf, parentLocation } from "./vault-rules";

describe("vault rules", () => {
  it("gives red what remains of the rounded shares", () => {
    expect(coverageShares(0, 0, 0)).toBeNull();
    expect(coverageShares(1, 1, 1)).toEqual({ green: 33, yellow: 33, red: 34 });
    expect(coverageShares(0, 1, 1)).toEqual({ green: 50, yellow: 50, red: 0 });
  });
  it("opens a hit's parent folder", () => {
    expect(parentLocation("local:///home/u/docs/a.txt")).toBe("local:///home/u/docs");
    expect(parentLocation("catalog://vol1/a.txt")).toBe("catalog://vol1");
    expect(parentLocation("a.txt")).toBe("a.txt");
  });
  it.each([
    ["local:///home/u/My Docs", "/home/u/My Docs"],
    ["local:///", "/"],
    ["local://", "/"],
    ["catalog://vol1/a", ""],
    [undefined, ""],
  ])("decrypts a handed %s into %j", (uri, path) => {
    expect(folderPathOf(uri)).toBe(path);
  });
});
