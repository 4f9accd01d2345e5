// A short-lived text, such as a status line: it shows for a while and then clears itself; a newer
// text replaces the older one and starts the wait again.
import { useCallback, useEffect, useRef, useState } from "react";

/** The text shown now ("" when none), and the function that shows a text for `ms` milliseconds. */
export function useFlashText(ms: number): [string, (text: string) => void] {
  const [text, setText] = useState("");
  const timer = useRef<number | undefined>(undefined);
  const flash = useCallback(
    (next: string) => {
      setText(next);
      window.clearTimeout(timer.current);
      timer.current = window.setTimeout(() => setText(""), ms);
    },
    [ms],
  );
  useEffect(() => () => window.clearTimeout(timer.current), []);
  return [text, flash];
}
