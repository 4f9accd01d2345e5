// Whether the editor holds unsaved edits, for the frame's rail badge. The editor's tabs tell it
// each change, so the frame follows it without loading the editor: the tabs start empty, so
// nothing is unsaved until the editor has loaded.
import { useSyncExternalStore } from "react";

let unsaved = false;
const listeners = new Set<() => void>();

/** Called by the editor's tabs with whether any of them is dirty. */
export function tellUnsavedEdits(value: boolean): void {
  if (value === unsaved) return;
  unsaved = value;
  for (const listener of listeners) listener();
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function useUnsavedEdits(): boolean {
  return useSyncExternalStore(subscribe, () => unsaved);
}
