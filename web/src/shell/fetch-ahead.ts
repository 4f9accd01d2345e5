// Lazy parts a view is likely to open soon, fetched at the user's first sign of use while the view
// is shown (the pointer moving over the window, a press, a key, the wheel) rather than with its
// first drawing: the first load stays small, and a part opened after that is drawn at once (so it
// takes the keys typed right after opening it), also when the service has gone away meanwhile.
import { useEffect } from "react";
import type { LazyPart } from "./lazy-part";

export function useFetchAhead(...parts: Array<Pick<LazyPart<never>, "preload">>): void {
  useEffect(() => {
    const fetchAhead = () => {
      stop();
      for (const part of parts) void part.preload();
    };
    const events = ["pointermove", "pointerdown", "keydown", "wheel"] as const;
    const stop = () => {
      for (const event of events) window.removeEventListener(event, fetchAhead, true);
    };
    for (const event of events) window.addEventListener(event, fetchAhead, { capture: true, passive: true });
    return stop;
    // the parts are fixed for the view's life (module-level constants)
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
}
