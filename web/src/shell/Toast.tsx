import { createContext, useCallback, useContext, useEffect, useRef, useState, type ReactNode } from "react";

export const TOAST_MS = 2400;
type ShowToast = (text: string) => void;
const ToastContext = createContext<ShowToast>(() => {});

export function useToast(): ShowToast {
  return useContext(ToastContext);
}

/** One text at a time; a new one replaces the shown one and gets its full time. */
export function ToastHost({ children }: { children: ReactNode }) {
  const [text, setText] = useState<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const show = useCallback((next: string) => {
    setText(next);
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => setText((shown) => (shown === next ? null : shown)), TOAST_MS);
  }, []);
  useEffect(() => () => { if (timer.current) clearTimeout(timer.current); }, []);
  return (
    <ToastContext.Provider value={show}>
      {children}
      {text !== null && <div className="toast" role="status" data-testid="toast">{text}</div>}
    </ToastContext.Provider>
  );
}
