import { describe, expect, it } from "vitest";
import { buildPlan, nextAction, planTotals, selectedRelPaths, type CompareItem } from "./compare-rules";
import { applyToken, numberOr, padWidth } from "./rename-rules";
import { caretStatus, countMatches, detectDelimiter, parseDelimited, viewerKind } from "./viewer-rules";
import { editorPrefsOf, profileWithPrefs } from "../editor/editor-prefs";

describe("viewer", () => {
  it("picks the delimiter from the whole first line", () => {
    expect(detectDelimiter("a;b,c;d\n1,2")).toBe(";");
    expect(detectDelimiter('"x,y";z\n')).toBe(",");
    expect(detectDelimiter("a\tb\tc;d\n")).toBe("\t");
    expect(detectDelimiter("")).toBe(",");
  });
  it("reads quotes, line ends and drops empty rows", () => {
    expect(parseDelimited('a,"b,""c"""\r\n\r\n,\n1,2', ",")).toEqual([
      ["a", 'b,"c"'],
      ["1", "2"],
    ]);
    expect(parseDelimited("x\ty\rz\tw\n", "\t")).toEqual([
      ["x", "y"],
      ["z", "w"],
    ]);
    expect(parseDelimited('"multi\nline",2', ",")).toEqual([["multi\nline", "2"]]);
  });
  it("counts non-overlapping matches and the caret position", () => {
    expect(countMatches("aaaa AAA", " aa ")).toBe(3);
    expect(countMatches("abc", "  ")).toBe(0);
    expect(caretStatus("one two\nthree", 10)).toEqual({ line: 2, column: 3, lines: 2, words: 3, chars: 13 });
    expect(caretStatus("", 0).words).toBe(0);
  });
  it.each([
    ["PNG", "image"],
    ["pdf", "pdf"],
    ["mkv", "video"],
    ["flac", "audio"],
    ["markdown", "markdown"],
    ["tsv", "table"],
    ["json", "json"],
    ["rs", "text"],
  ])("%s is %s", (ext, kind) => {
    expect(viewerKind(ext)).toBe(kind);
  });
});

describe("compare plan", () => {
  const items: CompareItem[] = [
    { rel_path: "a", is_dir: false, status: "only_left", left_size: 10 },
    { rel_path: "b", is_dir: false, status: "only_right", right_size: 20 },
    { rel_path: "c", is_dir: false, status: "newer_right", left_size: 1, right_size: 2 },
    { rel_path: "d", is_dir: false, status: "different", left_size: 5, right_size: 6 },
    { rel_path: "e", is_dir: false, status: "equal", left_size: 3, right_size: 3 },
    { rel_path: "f", is_dir: true, status: "only_right" },
  ];
  it.each([
    ["bidirectional", { a: "left_to_right", b: "right_to_left", c: "right_to_left", d: "left_to_right" }],
    ["mirror_lr", { a: "left_to_right", b: "delete_right", c: "left_to_right", d: "left_to_right" }],
    ["only_lr", { a: "left_to_right", d: "left_to_right" }],
    ["only_rl", { b: "right_to_left", c: "right_to_left", d: "right_to_left" }],
  ] as const)("%s", (preset, expected) => {
    expect(Object.fromEntries(buildPlan(items, preset))).toEqual(expected);
  });
  it("cycles a badge back after three clicks and totals the plan", () => {
    let action = nextAction("only_left", "left_to_right");
    expect(action).toBe("delete_left");
    action = nextAction("only_left", action);
    expect(action).toBeNull();
    expect(nextAction("only_left", action)).toBe("left_to_right");
    expect(nextAction("different", null)).toBe("left_to_right");
    expect(planTotals(items, buildPlan(items, "mirror_lr"))).toEqual({
      leftToRight: 3,
      rightToLeft: 0,
      deletes: 1,
      bytes: 16,
    });
  });
  it("takes selected paths under each folder once", () => {
    expect(
      selectedRelPaths(
        "local:///L/",
        "local:///R",
        ["local:///L/x", "local:///other/y"],
        ["local:///R/x", "local:///R/z"],
      ),
    ).toEqual(["x", "z"]);
  });
});

describe("multi-rename rule", () => {
  it("replaces the default mask and appends otherwise", () => {
    const once = applyToken("[N].[E]", "[C]");
    expect(once).toBe("[C].[E]");
    expect(applyToken(once, "[P]")).toBe("[C].[E][P]");
  });
  it("falls back for empty number fields", () => {
    expect(numberOr("", 0)).toBe(0);
    expect(numberOr("", 1)).toBe(1);
    expect(numberOr("7", 1)).toBe(7);
    expect([padWidth(""), padWidth("9"), padWidth("0"), padWidth("4")]).toEqual([1, 1, 1, 4]);
  });
});

describe("editor preferences in the profile document", () => {
  it("takes the editor workspace's own settings over the shared section and drops unusable values", () => {
    const document = {
      sections: {
        editor_prefs: { font_size: 30, autosave: false, editor_mode: "vim" },
        app_settings: { lintorve: { autosave: true, csv_colorize: "yes", editor_mode: "ide" } },
      },
    };
    expect(editorPrefsOf(document)).toEqual({ font_size: 22, autosave: true, editor_mode: "ide" });
    expect(editorPrefsOf(null)).toEqual({});
  });
  it("writes a change into both places and keeps the rest of the document", () => {
    const document = { etag: "e1", sections: { general: { theme: "dark" }, app_settings: { lintorve: { x: 1 } } } };
    expect(profileWithPrefs(document, { autosave: false })).toEqual({
      etag: "e1",
      sections: {
        general: { theme: "dark" },
        editor_prefs: { autosave: false },
        app_settings: { lintorve: { x: 1, autosave: false } },
      },
    });
  });
});
