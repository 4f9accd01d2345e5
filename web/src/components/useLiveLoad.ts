// A request a view makes when it is shown and again when what it asks for changes: the answer is
// taken only while the view is still shown and still asks for the same thing, so a slow answer to
// an earlier question never overwrites a later one.
import { useEffect, useRef } from "react";

/**
 * Runs `load` on mount and whenever `key` changes. `apply` gets the answer of the latest run while
 * the caller is mounted; `load` may return null to ask nothing (a route the service lacks). A
 * failure goes to `onFailure` under the same condition, or leaves the view as it was.
 */
export function useLiveLoad<T>(
  key: string | number | boolean | null,
  load: () => Promise<T> | null,
  apply: (answer: T) => void,
  onFailure?: (failure: unknown) => void,
): void {
  // The latest callbacks, so that a new closure each render does not start a new request.
  const latest = useRef({ load, apply, onFailure });
  latest.current = { load, apply, onFailure };
  useEffect(() => {
    const pending = latest.current.load();
    if (!pending) return;
    let live = true;
    pending.then(
      (answer) => {
        if (live) latest.current.apply(answer);
      },
      (failure: unknown) => {
        if (live) latest.current.onFailure?.(failure);
      },
    );
    return () => {
      live = false;
    };
  }, [key]);
}
