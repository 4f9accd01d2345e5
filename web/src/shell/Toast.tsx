// Short notices ("copy started", "drive connected"). The frame shows them in a line of their own
// between the module and the bottom bars, so a notice never lies over a button (the transfer
// strip's Pause and Cancel, the function keys); a page without that line (the pop-ups) shows
// them floating.
import { createContext, useCallback, useContext, useEffect, useRef, useState, type ReactNode } from "react";

export const TOAST_MS = 2400;
type ShowToast = (text: string) => void;
const ToastContext = createContext<ShowToast>(() => {});
const ToastTextContext = createContext<{ text: string | null; claimLine: () => () => void }>({
  text: null,
  claimLine: () => () => {},
});

export function useToast(): ShowToast {
  return useContext(ToastContext);
}

/** One text at a time; a new one replaces the shown one and gets its full time. */
export function ToastHost({ children }: { children: ReactNode }) {
  const [text, setText] = useState<string | null>(null);
  const [lines, setLines] = useState(0);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const show = useCallback((next: string) => {
    setText(next);
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => setText((shown) => (shown === next ? null : shown)), TOAST_MS);
  }, []);
  const claimLine = useCallback(() => {
    setLines((count) => count + 1);
    return () => setLines((count) => count - 1);
  }, []);
  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );
  return (
    <ToastContext.Provider value={show}>
      <ToastTextContext.Provider value={{ text, claimLine }}>
        {children}
        {text !== null && lines === 0 && (
          <div className="toast" role="status" data-testid="toast">
            {text}
          </div>
        )}
      </ToastTextContext.Provider>
    </ToastContext.Provider>
  );
}

/** The frame's line for notices: it takes room in the layout only while a notice shows. */
export function ToastLine() {
  const { text, claimLine } = useContext(ToastTextContext);
  useEffect(() => claimLine(), [claimLine]);
  if (text === null) return null;
  return (
    <div className="toast-line" role="status" data-testid="toast">
      <span className="toast-text">{text}</span>
    </div>
  );
}
