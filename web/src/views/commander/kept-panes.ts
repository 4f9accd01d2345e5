// The commander's panes as it left them, kept for the life of the window: switching to another
// module unmounts the commander, and coming back shows the same folders, tabs, history, cursor
// and selection instead of the start folders.
import { keptSlot } from "../../helpers/kept-state";
import { currentUri, type PaneState, type Side } from "./pane-state";
import { actionTargets, filterEntries } from "./pane-rules";

export interface KeptPanes {
  panes: Record<Side, PaneState>;
  activeSide: Side;
  showHidden: boolean;
  /** Whether the user moved a pane (the workspace's folders then no longer replace them). */
  navigated: boolean;
  /** The workspace whose folders and switches were applied last. */
  appliedWorkspace: string | null;
}

const panes = keptSlot<KeptPanes | null>("varmello-panes", () => null);

export const keepPanes = (state: KeptPanes): void => panes.write(state);
export const keptPanes = (): KeptPanes | null => panes.read();

/** The location of the pane the commander left active, if it was mounted in this window. */
export function keptActiveUri(): string | null {
  const kept = panes.read();
  return kept ? currentUri(kept.panes[kept.activeSide]) : null;
}

/** Both panes' folders as the workspace record stores them, when the commander has applied that
 *  workspace in this window (before that its panes still show the start folders, which must not
 *  replace the stored ones). */
export function keptFolders(
  state: KeptPanes | null,
  workspaceId: string,
): { left_uri: string; right_uri: string } | null {
  if (!state || state.appliedWorkspace !== workspaceId) return null;
  return { left_uri: currentUri(state.panes.left), right_uri: currentUri(state.panes.right) };
}

/** The file commander's current targets and the right pane's folder, from the kept panes. */
export function keptTargets(state: KeptPanes | null): { targets: string[]; rightUri: string } | null {
  if (!state) return null;
  const pane = state.panes[state.activeSide];
  return {
    targets: actionTargets(filterEntries(pane.entries, pane.filter), pane.selected, pane.cursor),
    rightUri: currentUri(state.panes.right),
  };
}

let openRequest: string | null = null;

/** Another module asks the commander to show a location in its active pane when it mounts. */
export function askCommanderToOpen(uri: string): void {
  openRequest = uri;
}

export function takeCommanderOpenRequest(): string | null {
  const uri = openRequest;
  openRequest = null;
  return uri;
}
