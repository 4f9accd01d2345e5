// State kept for the window's life under a key: a module view is unmounted while another module
// shows, and a form the user half filled in there (a pasted text, a rule's name) is there again
// when the view comes back. Only in memory: a reload starts afresh, and nothing reaches storage.
import { useEffect, useState, type Dispatch, type SetStateAction } from "react";

const kept = new Map<string, unknown>();

export function useKeptState<T>(key: string, initial: T | (() => T)): [T, Dispatch<SetStateAction<T>>] {
  const [value, setValue] = useState<T>(() => {
    if (kept.has(key)) return kept.get(key) as T;
    return typeof initial === "function" ? (initial as () => T)() : initial;
  });
  useEffect(() => {
    kept.set(key, value);
  }, [key, value]);
  return [value, setValue];
}

/** For tests: every window starts with nothing kept. */
export function forgetKeptState(): void {
  kept.clear();
}
