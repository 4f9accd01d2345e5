// Smart copy's capacity plan on the page: which selected units fit the destination, the marks
// of the rows, the fill strategies and the leftovers.
import { TRANSFER_OPTION_DEFAULTS } from "../../shell/transfer-services";

export interface PlanItem {
  uri: string;
  name: string;
  path: string;
  is_dir: boolean;
  has_children: boolean;
  file_count: number;
  size_bytes: number;
  scan_truncated: boolean;
}

export type Mark = "fit" | "overflow" | "can_fit" | "too_big";
export type Strategy = "order" | "most_files" | "largest_first";

export interface FitResult {
  units: PlanItem[];
  marks: Map<string, Mark>;
  selectedBytes: number;
  selectedFiles: number;
  fittingBytes: number;
  overflowBytes: number;
  uncheckedCount: number;
  remainingFree: number;
  capacity: number;
}

type Children = ReadonlyMap<string, readonly PlanItem[]>;

export function computeFit(
  items: readonly PlanItem[],
  expanded: Children,
  selected: ReadonlySet<string>,
  destTotal: number,
  destFree: number,
): FitResult {
  const capacity = destTotal > 0 ? destFree : Number.POSITIVE_INFINITY;
  const units: PlanItem[] = [];
  const marks = new Map<string, Mark>();
  let running = 0;
  let selectedFiles = 0;
  let fittingBytes = 0;
  let overflowBytes = 0;
  let overflowed = false;
  const addUnit = (unit: PlanItem): Mark => {
    units.push(unit);
    running += unit.size_bytes;
    selectedFiles += unit.file_count;
    if (!overflowed && running <= capacity) {
      fittingBytes += unit.size_bytes;
      marks.set(unit.uri, "fit");
      return "fit";
    }
    overflowed = true;
    overflowBytes += unit.size_bytes;
    marks.set(unit.uri, "overflow");
    return "overflow";
  };
  for (const item of items) {
    const children = expanded.get(item.uri) ?? [];
    if (children.length > 0) {
      const chosen = children.filter((child) => selected.has(child.uri));
      if (selected.has(item.uri) && chosen.length === children.length) {
        const mark = addUnit(item);
        for (const child of children) marks.set(child.uri, mark);
      } else if (chosen.length > 0) {
        for (const child of chosen) addUnit(child);
      } else if (selected.has(item.uri)) {
        addUnit(item);
      }
    } else if (selected.has(item.uri)) {
      addUnit(item);
    }
  }
  const room = Math.max(0, capacity - running);
  const markFree = (row: PlanItem) => {
    if (!marks.has(row.uri)) marks.set(row.uri, row.size_bytes <= room ? "can_fit" : "too_big");
  };
  for (const item of items) {
    markFree(item);
    for (const child of expanded.get(item.uri) ?? []) markFree(child);
  }
  let uncheckedCount = 0;
  for (const item of items) {
    const children = expanded.get(item.uri) ?? [];
    if (children.length > 0 ? children.some((child) => !selected.has(child.uri)) : !selected.has(item.uri))
      uncheckedCount += 1;
  }
  return {
    units,
    marks,
    selectedBytes: running,
    selectedFiles,
    fittingBytes,
    overflowBytes,
    uncheckedCount,
    remainingFree: destTotal > 0 ? Math.max(0, destFree - running) : 0,
    capacity,
  };
}

function withChildren(selection: Set<string>, item: PlanItem, expanded: Children) {
  selection.add(item.uri);
  for (const child of expanded.get(item.uri) ?? []) selection.add(child.uri);
}

export function autoFill(
  items: readonly PlanItem[],
  expanded: Children,
  strategy: Strategy,
  destTotal: number,
  destFree: number,
): Set<string> {
  const capacity = destTotal > 0 ? destFree : Number.POSITIVE_INFINITY;
  const ordered = [...items];
  if (strategy === "most_files") ordered.sort((a, b) => a.size_bytes - b.size_bytes);
  if (strategy === "largest_first") ordered.sort((a, b) => b.size_bytes - a.size_bytes);
  const selection = new Set<string>();
  let total = 0;
  for (const item of ordered) {
    if (total + item.size_bytes > capacity) continue;
    total += item.size_bytes;
    withChildren(selection, item, expanded);
  }
  return selection;
}

export function keepGreen(fit: FitResult, selected: ReadonlySet<string>): Set<string> {
  return new Set([...selected].filter((uri) => fit.marks.get(uri) === "fit"));
}

export function selectRemaining(
  items: readonly PlanItem[],
  expanded: Children,
  selected: ReadonlySet<string>,
): Set<string> {
  const next = new Set<string>();
  for (const item of items) {
    const children = expanded.get(item.uri) ?? [];
    if (children.length > 0) {
      const left = children.filter((child) => !selected.has(child.uri));
      for (const child of left) next.add(child.uri);
      if (!children.some((child) => selected.has(child.uri))) next.add(item.uri);
    } else if (!selected.has(item.uri)) {
      next.add(item.uri);
    }
  }
  return next;
}

/** The selection after a click on a row's box: children follow the row, and the parent is
 *  selected exactly when all its shown children are. */
export function toggleRow(
  selected: ReadonlySet<string>,
  uri: string,
  parent: string | null,
  expanded: Children,
): Set<string> {
  const next = new Set(selected);
  const children = expanded.get(uri) ?? [];
  if (next.has(uri)) {
    next.delete(uri);
    for (const child of children) next.delete(child.uri);
    if (parent) next.delete(parent);
  } else {
    next.add(uri);
    for (const child of children) next.add(child.uri);
    if (parent && (expanded.get(parent) ?? []).every((child) => next.has(child.uri))) next.add(parent);
  }
  return next;
}

export type CopyOptions = typeof TRANSFER_OPTION_DEFAULTS;

/** A preset's options as the view applies them: every missing, null or mistyped field takes its
 *  default (a preset saved elsewhere may leave `concurrency` null, meaning the default). */
export function presetOptions(options: unknown): CopyOptions {
  const given = (options && typeof options === "object" ? options : {}) as Record<string, unknown>;
  const number = (key: "concurrency" | "max_retries" | "bandwidth_limit_mbps") =>
    typeof given[key] === "number" && Number.isFinite(given[key])
      ? (given[key] as number)
      : TRANSFER_OPTION_DEFAULTS[key];
  const flag = (key: "stop_on_error" | "preserve_timestamps" | "skip_hidden_system" | "sync_state_to_cloud") =>
    typeof given[key] === "boolean" ? (given[key] as boolean) : TRANSFER_OPTION_DEFAULTS[key];
  return {
    concurrency: number("concurrency"),
    max_retries: number("max_retries"),
    stop_on_error: flag("stop_on_error"),
    preserve_timestamps: flag("preserve_timestamps"),
    skip_hidden_system: flag("skip_hidden_system"),
    exclude_patterns: Array.isArray(given.exclude_patterns)
      ? given.exclude_patterns.filter((p): p is string => typeof p === "string")
      : [],
    bandwidth_limit_mbps: number("bandwidth_limit_mbps"),
    sync_state_to_cloud: flag("sync_state_to_cloud"),
  };
}

/** The destination of a start: one expanded source that is not itself a unit sends its chosen
 *  children into a folder of its name. */
export function startDestination(
  dest: string,
  sources: readonly string[],
  expanded: Children,
  units: readonly PlanItem[],
): string {
  const trimmed = dest.trim();
  if (sources.length !== 1) return trimmed;
  const only = sources[0];
  if (!expanded.has(only) || units.some((unit) => unit.uri === only)) return trimmed;
  const name = only.replace(/\/+$/, "").split("/").pop() ?? "";
  if (name === "" || trimmed.endsWith(`/${name}`)) return trimmed;
  return `${trimmed.replace(/\/+$/, "")}/${name}`;
}

export function barSegments(
  total: number,
  free: number,
  fitting: number,
  overflow: number,
): { used: number; fit: number; overflow: number } {
  if (total <= 0) return { used: 0, fit: 0, overflow: 0 };
  const used = ((total - free) / total) * 100;
  const fit = Math.min(100 - used, (fitting / total) * 100);
  return { used, fit, overflow: Math.min(Math.max(0, 100 - used - fit), (overflow / total) * 100) };
}
