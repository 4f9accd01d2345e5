// Lazy parts a view is likely to open soon, fetched at the user's first press or key while the
// view is shown rather than with its first drawing: the first load stays small, and a part opened
// after that first input is drawn at once (so it takes the keys typed right after opening it).
import { useEffect } from "react";
import type { LazyPart } from "./lazy-part";

export function useFetchAhead(...parts: Array<Pick<LazyPart<never>, "preload">>): void {
  useEffect(() => {
    const fetchAhead = () => {
      stop();
      for (const part of parts) void part.preload();
    };
    const stop = () => {
      window.removeEventListener("pointerdown", fetchAhead, true);
      window.removeEventListener("keydown", fetchAhead, true);
    };
    window.addEventListener("pointerdown", fetchAhead, true);
    window.addEventListener("keydown", fetchAhead, true);
    return stop;
    // the parts are fixed for the view's life (module-level constants)
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
}
