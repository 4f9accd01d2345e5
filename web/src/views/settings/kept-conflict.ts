// The push conflict the cloud sync centre last met, kept for the window's life: the centre is
// drawn only while the control deck shows its tab, and the conflict waits there, and in the
// header's sync state, until a later push, pull or restore resolves it.
type Doc = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any

let kept: Doc | null = null;

export function keptConflict(): Doc | null {
  return kept;
}

export function keepConflict(conflict: Doc | null): void {
  kept = conflict;
}
