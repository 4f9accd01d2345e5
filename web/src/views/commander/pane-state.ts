// The per-side state of the file commander, kept by the commander and passed to each pane.
import type { FileEntry } from "./pane-rules";

export type Side = "left" | "right";
export type ViewMode = "list" | "compact" | "grid";
export type LayoutMode = "dual" | "triple" | "focus";

export interface PaneTab {
  id: string;
  title: string;
  uri: string;
}

export interface PaneState {
  tabs: PaneTab[];
  activeTabId: string;
  entries: FileEntry[];
  parentUri: string | null;
  loading: boolean;
  error: string | null;
  cursor: number;
  selected: Set<string>;
  history: string[];
  historyIdx: number;
  filter: string;
}

export function initialPane(title: string, uri = "local:///"): PaneState {
  return {
    tabs: [{ id: "tab-1", title, uri }],
    activeTabId: "tab-1",
    entries: [],
    parentUri: null,
    loading: false,
    error: null,
    cursor: 0,
    selected: new Set(),
    history: [uri],
    historyIdx: 0,
    filter: "",
  };
}

export function currentUri(state: PaneState): string {
  return state.tabs.find((tab) => tab.id === state.activeTabId)?.uri ?? "local:///";
}

export function otherSide(side: Side): Side {
  return side === "left" ? "right" : "left";
}

export function withActiveTab(state: PaneState, uri: string, title: string): PaneTab[] {
  return state.tabs.map((tab) => (tab.id === state.activeTabId ? { ...tab, uri, title } : tab));
}
