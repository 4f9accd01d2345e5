// A value kept for the tab's session in its session storage, under a key: leaving the view or
// reloading the page finds it again. It is stored as JSON; what a reload reads back is unknown
// (an older shape, a hand-edited or broken entry), so the slot's `parse` turns it into the value
// or null, and null reads as nothing kept. An empty value removes the entry. Only for what may
// reach storage: never a secret, nor a File.
import { readSession, removeSession, writeSession } from "../shell/storage";

export interface SessionSlot<T> {
  /** The stored value, or null when nothing (or nothing usable) is stored. */
  read(): T | null;
  /** Stores `value`, or removes the entry when it is null or empty. */
  write(value: T | null): void;
  forget(): void;
}

export function sessionSlot<T>(
  key: string,
  parse: (stored: unknown) => T | null,
  isEmpty: (value: T) => boolean = () => false,
): SessionSlot<T> {
  const forget = () => removeSession(key);
  return {
    read: () => {
      const text = readSession(key);
      if (text === null) return null;
      try {
        return parse(JSON.parse(text) as unknown);
      } catch {
        return null;
      }
    },
    write: (value) => {
      if (value === null || isEmpty(value)) forget();
      else writeSession(key, JSON.stringify(value));
    },
    forget,
  };
}

/** Whether `value` is a plain object (not null, not an array), as stored records are. */
export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}
