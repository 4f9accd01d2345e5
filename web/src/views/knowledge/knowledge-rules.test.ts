import { describe, expect, it } from "vitest";
import {
  cardEdgeColour,
  cardExcerpt,
  ingestTargets,
  piiTokens,
  reportFileName,
  ruleTargetPath,
  runFailed,
  searchQuery,
  taskHandOver,
} from "./knowledge-rules";
import { commaList } from "../../helpers/typed-lists";

describe("knowledge rules", () => {
  it("reads id lists and tokens", () => {
    expect(commaList(" a, ,b ,c")).toEqual(["a", "b", "c"]);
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

describe("crawler targets and report names", () => {
  it.each([
    ["folder", " /w ", "/i", "/w"],
    ["folder", " ", " /i ", "/i"],
    ["unified_sources", "/w", "/i", ""],
    ["cloud_mount", "/w", "/i", ""],
  ])("a %s rule watching %j with ingest path %j targets %j", (kind, watched, ingest, target) => {
    expect(ruleTargetPath(kind, watched, ingest)).toBe(target);
  });
  it("names the report by its UTC date", () => {
    expect(reportFileName(Date.UTC(2026, 11, 31, 23, 30))).toBe("quendrial-gdpr-audit-2026-12-31.md");
  });
});

describe("ingest targets", () => {
  it("sends the first pick as the path and every pick as the paths, else the typed folders", () => {
    expect(ingestTargets(["/a", "/b", "/c"], "/typed")).toEqual({ path: "/a", paths: ["/a", "/b", "/c"] });
    // A typed path is one path, trimmed: a folder's name may hold a comma.
    expect(ingestTargets([], " /home/me/Smith, John ")).toEqual({ path: "/home/me/Smith, John", paths: [] });
    expect(ingestTargets([], "  ")).toBeNull();
  });
});

describe("document cards and the task hand-off", () => {
  it.each([
    ["restricted", "#DC2626"],
    ["confidential", "#D97706"],
    ["internal", "#2563EB"],
    ["public", "#2563EB"],
    ["", "#2563EB"],
  ])("a %j document has the edge %s", (level, colour) => {
    expect(cardEdgeColour(level)).toBe(colour);
  });
  it("shows the first 220 characters and hands the first 1200 to a task", () => {
    const text = "x".repeat(219) + "yz" + "w".repeat(2000);
    expect(cardExcerpt(text)).toBe("x".repeat(219) + "y");
    expect(cardExcerpt("short")).toBe("short");
    const handed = taskHandOver({ title: "Plan", source_uri: "local:///tmp/plan.md", markdown_anonymized: text });
    expect(handed).toEqual({
      name: "Plan",
      uri: "local:///tmp/plan.md",
      contentPreview: text.slice(0, 1200),
      source: "ysmerwood",
    });
    expect(handed.contentPreview).toHaveLength(1200);
  });
});
