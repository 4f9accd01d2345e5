import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { keyLabel } from "./keyboard";
import { isLastOpenedBox } from "../components/dialog-focus";

export interface TipPosition {
  left: number;
  top: number;
  width: number;
  below: boolean;
}

/** Where the tip sits: centred on the button within the window, below it near the top of the
 *  window, else above it. `tipHeight` is the tip's measured height. */
export function helpTipPosition(
  button: { left: number; top: number; width: number; bottom: number },
  windowWidth: number,
  tipHeight: number,
): TipPosition {
  const width = Math.min(300, Math.max(220, windowWidth - 24));
  const centred = button.left + button.width / 2 - width / 2;
  const left = Math.max(12, Math.min(centred, windowWidth - width - 12));
  const below = button.top < 175;
  return { left, width, below, top: below ? button.bottom + 8 : button.top - 8 - tipHeight };
}

const kOpenDelayMs = 250;
const kCloseDelayMs = 120;

export function HelpTip({ text, shortcut }: { text: string; shortcut?: string }) {
  const [open, setOpen] = useState(false);
  const [position, setPosition] = useState<TipPosition | null>(null);
  const button = useRef<HTMLButtonElement>(null);
  const tip = useRef<HTMLDivElement>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const later = (fn: () => void, ms: number) => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(fn, ms);
  };
  const place = useCallback(() => {
    if (!button.current) return;
    setPosition(
      helpTipPosition(button.current.getBoundingClientRect(), window.innerWidth, tip.current?.offsetHeight ?? 0),
    );
  }, []);
  useLayoutEffect(() => {
    if (open) place();
  }, [open, place]);
  useEffect(() => {
    if (!open) return;
    // Escape is taken before anything else sees it, so a dialog the tip lies in stays open (a
    // dialog opened over the tip keeps its own).
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || !isLastOpenedBox(tip.current)) return;
      event.stopPropagation();
      event.preventDefault();
      setOpen(false);
    };
    const onPress = (event: MouseEvent) => {
      const target = event.target as Node;
      if (!button.current?.contains(target) && !tip.current?.contains(target)) setOpen(false);
    };
    window.addEventListener("keydown", onKey, true);
    window.addEventListener("mousedown", onPress);
    window.addEventListener("scroll", place, true);
    window.addEventListener("resize", place);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      window.removeEventListener("mousedown", onPress);
      window.removeEventListener("scroll", place, true);
      window.removeEventListener("resize", place);
    };
  }, [open, place]);
  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );
  return (
    <>
      <button
        ref={button}
        type="button"
        className="help-tip-button"
        aria-label={text}
        aria-expanded={open}
        onMouseEnter={() => later(() => setOpen(true), kOpenDelayMs)}
        onMouseLeave={() => later(() => setOpen(false), kCloseDelayMs)}
        onClick={() => {
          if (timer.current) clearTimeout(timer.current);
          setOpen(!open);
        }}
      >
        ?
      </button>
      {open && (
        <div
          ref={tip}
          role="tooltip"
          className="help-tip"
          style={
            position ? { left: position.left, top: position.top, width: position.width } : { visibility: "hidden" }
          }
          onMouseEnter={() => timer.current && clearTimeout(timer.current)}
          onMouseLeave={() => later(() => setOpen(false), kCloseDelayMs)}
        >
          {text}
          {shortcut && <kbd>{keyLabel(shortcut)}</kbd>}
        </div>
      )}
    </>
  );
}
