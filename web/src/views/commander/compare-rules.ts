// The folder compare dialog's plan: default actions by preset, the badge cycle and the totals.

export type SyncAction = "left_to_right" | "right_to_left" | "delete_left" | "delete_right";
export type Preset = "bidirectional" | "mirror_lr" | "only_lr" | "only_rl";

export interface CompareItem {
  rel_path: string;
  is_dir: boolean;
  status: string;
  left_size?: number | null;
  right_size?: number | null;
  left_uri?: string | null;
  right_uri?: string | null;
}

/** Whether a row can be diffed: a file present on both sides. For a file on one side only the
 *  service gives the other side's folder as its URI, which is nothing to diff against. */
export function diffable(item: CompareItem): boolean {
  if (item.is_dir || item.status === "only_left" || item.status === "only_right") return false;
  return Boolean(item.left_uri && item.right_uri);
}

export function defaultAction(item: CompareItem, preset: Preset): SyncAction | null {
  if (item.is_dir || item.status === "equal") return null;
  const s = item.status;
  switch (preset) {
    case "bidirectional":
      if (s === "only_left" || s === "newer_left" || s === "different") return "left_to_right";
      if (s === "only_right" || s === "newer_right") return "right_to_left";
      return null;
    case "mirror_lr":
      return s === "only_right" ? "delete_right" : "left_to_right";
    case "only_lr":
      return s === "only_left" || s === "newer_left" || s === "different" ? "left_to_right" : null;
    case "only_rl":
      return s === "only_right" || s === "newer_right" || s === "different" ? "right_to_left" : null;
  }
}

export function buildPlan(items: readonly CompareItem[], preset: Preset): Map<string, SyncAction> {
  const plan = new Map<string, SyncAction>();
  for (const item of items) {
    const action = defaultAction(item, preset);
    if (action) plan.set(item.rel_path, action);
  }
  return plan;
}

/** The action after a click on an item's badge; null is "skip". */
export function nextAction(status: string, current: SyncAction | null): SyncAction | null {
  const cycle: Array<SyncAction | null> =
    status === "only_left"
      ? ["left_to_right", "delete_left", null]
      : status === "only_right"
        ? ["right_to_left", "delete_right", null]
        : ["left_to_right", "right_to_left", null];
  const at = cycle.indexOf(current);
  return cycle[(at + 1) % cycle.length];
}

export interface PlanTotals {
  leftToRight: number;
  rightToLeft: number;
  deletes: number;
  bytes: number;
}

export function planTotals(items: readonly CompareItem[], plan: ReadonlyMap<string, SyncAction>): PlanTotals {
  const totals = { leftToRight: 0, rightToLeft: 0, deletes: 0, bytes: 0 };
  for (const item of items) {
    const action = plan.get(item.rel_path);
    if (action === "left_to_right") {
      totals.leftToRight += 1;
      totals.bytes += item.left_size ?? 0;
    } else if (action === "right_to_left") {
      totals.rightToLeft += 1;
      totals.bytes += item.right_size ?? 0;
    } else if (action === "delete_left" || action === "delete_right") {
      totals.deletes += 1;
    }
  }
  return totals;
}

/** Paths below the two folders of the URIs selected in each pane, left first, no repeats. */
export function selectedRelPaths(
  leftUri: string,
  rightUri: string,
  left: readonly string[],
  right: readonly string[],
): string[] {
  const paths: string[] = [];
  const take = (root: string, uris: readonly string[]) => {
    const prefix = `${root.replace(/\/+$/, "")}/`;
    for (const uri of uris) {
      if (!uri.startsWith(prefix)) continue;
      const rel = uri.slice(prefix.length);
      if (!paths.includes(rel)) paths.push(rel);
    }
  };
  take(leftUri, left);
  take(rightUri, right);
  return paths;
}

export function badgeOf(action: SyncAction | null): string {
  if (action === "left_to_right") return "→";
  if (action === "right_to_left") return "←";
  if (action === "delete_left" || action === "delete_right") return "🗑";
  return "⊘";
}

export function hexOffset(offset: number): string {
  return `0x${offset.toString(16).padStart(4, "0")}`;
}
