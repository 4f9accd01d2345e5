import { describe, expect, it } from "vitest";
import {
  autoFill,
  barSegments,
  computeFit,
  keepGreen,
  presetOptions,
  selectRemaining,
  startDestination,
  toggleRow,
  type PlanItem,
} from "./fit-rules";
import { TRANSFER_OPTION_DEFAULTS } from "../../shell/transfer-services";

const GB = 1_000_000_000;
const item = (uri: string, size: number, files = 1, children = false): PlanItem => ({
  uri,
  name: uri,
  path: uri,
  is_dir: children,
  has_children: children,
  file_count: files,
  size_bytes: size,
  scan_truncated: false,
});
const items = [item("a", 60 * GB, 1), item("b", 30 * GB, 5), item("c", 20 * GB, 9)];
const all = new Set(["a", "b", "c"]);
const none = new Map<string, PlanItem[]>();

describe("fit", () => {
  it("marks units after the first overflow as overflowing", () => {
    const fit = computeFit(items, none, all, 500 * GB, 100 * GB);
    expect([fit.marks.get("a"), fit.marks.get("b"), fit.marks.get("c")]).toEqual(["fit", "fit", "overflow"]);
    expect(fit.fittingBytes).toBe(90 * GB);
    expect(fit.overflowBytes).toBe(20 * GB);
    expect(keepGreen(fit, all)).toEqual(new Set(["a", "b"]));
  });
  it.each([
    ["order", ["a", "b"]],
    ["largest_first", ["a", "b"]],
    ["most_files", ["b", "c"]],
  ] as const)("auto-fill by %s keeps %j", (strategy, expected) => {
    expect([...autoFill(items, none, strategy, 500 * GB, 100 * GB)].sort()).toEqual(expected);
  });
  it("never overflows an unknown destination and hides the bar", () => {
    const fit = computeFit(items, none, all, 0, 0);
    expect(fit.overflowBytes).toBe(0);
    expect(fit.remainingFree).toBe(0);
    expect(barSegments(0, 0, 1, 1)).toEqual({ used: 0, fit: 0, overflow: 0 });
  });
  it("copies half the children of an expanded folder into a folder of its name", () => {
    const folder = item("local:///src/photos", 10, 2, true);
    const children = [item("local:///src/photos/1.jpg", 4), item("local:///src/photos/2.jpg", 6)];
    const expanded = new Map([[folder.uri, children]]);
    const selected = new Set([children[0].uri]);
    const fit = computeFit([folder], expanded, selected, 100, 100);
    expect(fit.units.map((u) => u.uri)).toEqual([children[0].uri]);
    expect(fit.uncheckedCount).toBe(1);
    expect(startDestination("local:///dest", [folder.uri], expanded, fit.units)).toBe("local:///dest/photos");
    expect(startDestination("local:///dest/photos", [folder.uri], expanded, fit.units)).toBe("local:///dest/photos");
    expect(selectRemaining([folder], expanded, selected)).toEqual(new Set([children[1].uri]));
  });
  it("selects a parent when all its children are selected", () => {
    const expanded = new Map([["p", [item("p/1", 1), item("p/2", 1)]]]);
    let selected = toggleRow(new Set(), "p/1", "p", expanded);
    expect(selected.has("p")).toBe(false);
    selected = toggleRow(selected, "p/2", "p", expanded);
    expect(selected.has("p")).toBe(true);
    expect(toggleRow(selected, "p", null, expanded).size).toBe(0);
  });
});

describe("preset options", () => {
  // Every field given with a value of its own type: each is kept as it is.
  const fullSet = {
    concurrency: 6,
    max_retries: 3,
    stop_on_error: true,
    preserve_timestamps: false,
    skip_hidden_system: true,
    exclude_patterns: ["*.tmp", "node_modules"],
    bandwidth_limit_mbps: 50,
    sync_state_to_cloud: true,
  };
  it.each([
    ["none at all", undefined, TRANSFER_OPTION_DEFAULTS],
    [
      "the service's defaults, with concurrency null",
      { ...TRANSFER_OPTION_DEFAULTS, concurrency: null },
      TRANSFER_OPTION_DEFAULTS,
    ],
    ["a full set", fullSet, fullSet],
    [
      "mistyped fields",
      { concurrency: "6", stop_on_error: "yes", exclude_patterns: "*.tmp", bandwidth_limit_mbps: Number.NaN },
      TRANSFER_OPTION_DEFAULTS,
    ],
    [
      "only some",
      { max_retries: 0, exclude_patterns: ["a", 3] },
      { ...TRANSFER_OPTION_DEFAULTS, max_retries: 0, exclude_patterns: ["a"] },
    ],
  ])("%s", (_name, options, expected) => {
    expect(presetOptions(options)).toEqual(expected);
  });
});
