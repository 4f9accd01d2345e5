// For hook tests: a component that calls a hook and keeps what it answered at its last render,
// so that a test can call the functions the hook hands out. Never part of the page.
import { useEffect } from "react";

export function hookProbe<T>() {
  const seen: { current: T } = { current: undefined as T };
  function Probe({ hook }: { hook: () => T }) {
    const value = hook();
    useEffect(() => {
      seen.current = value;
    });
    return null;
  }
  return { Probe, seen };
}
