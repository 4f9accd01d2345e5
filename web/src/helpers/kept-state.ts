// State kept for the window's life under a key: a module view is unmounted while another module
// shows, and a form the user half filled in there (a pasted text, a rule's name) is there again
// when the view comes back. Only in memory: a reload starts afresh, and nothing reaches storage
// (a secret or a picked file may be kept here).
import { useEffect, useState, type Dispatch, type SetStateAction } from "react";

/** One value kept for the window's life: read, written, and forgotten back to a fresh one. */
export interface KeptSlot<T> {
  read(): T;
  write(value: T): void;
  forget(): void;
}

const kept = new Map<string, unknown>();
const slots = new Map<string, KeptSlot<unknown>>();

/** The slot kept under `key`, made once (a second call with the key returns the same slot);
 *  `fresh` makes the value a window starts with, and the one a forget goes back to. */
export function keptSlot<T>(key: string, fresh: () => T): KeptSlot<T> {
  const existing = slots.get(key);
  if (existing) return existing as KeptSlot<T>;
  let value = fresh();
  const slot: KeptSlot<T> = {
    read: () => value,
    write: (next) => {
      value = next;
    },
    forget: () => {
      value = fresh();
    },
  };
  slots.set(key, slot as KeptSlot<unknown>);
  return slot;
}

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

/** For tests: every window starts with nothing kept (every slot and every `useKeptState` value). */
export function forgetKeptState(): void {
  kept.clear();
  for (const slot of slots.values()) slot.forget();
}
