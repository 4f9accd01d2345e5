// The commander's context menu: placed at the pointer inside the window with an 8 px margin,
// closed by a press outside, Escape, a resize or after an item ran. It takes the keyboard focus
// on its first item (the arrow keys move between items) and gives it back when it closes.
import { useEffect, useLayoutEffect, useRef, useState } from "react";

export interface MenuItem {
  id: string;
  label: string;
  group: string;
  run: () => void;
  danger?: boolean;
}

export function ContextMenu({
  x,
  y,
  items,
  title,
  phone,
  onClose,
}: {
  x: number;
  y: number;
  items: MenuItem[];
  title: string;
  phone: boolean;
  onClose: () => void;
}) {
  const box = useRef<HTMLDivElement | null>(null);
  const [place, setPlace] = useState({ left: x, top: y });
  useLayoutEffect(() => {
    const element = box.current;
    if (!element || phone) return;
    const width = element.offsetWidth;
    const height = element.offsetHeight;
    setPlace({
      left: Math.max(8, Math.min(x, window.innerWidth - width - 8)),
      top: Math.max(8, Math.min(y, window.innerHeight - height - 8)),
    });
  }, [x, y, phone]);
  // Read while the menu renders for the first time: the element the focus is to go back to.
  const [opener] = useState(() => document.activeElement as HTMLElement | null);
  const giveFocusBack = () => {
    if (opener && opener !== document.body && opener.isConnected) opener.focus({ preventScroll: true });
  };
  const latestGiveBack = useRef(giveFocusBack);
  latestGiveBack.current = giveFocusBack;
  useEffect(() => {
    const menu = box.current;
    menu?.querySelector<HTMLElement>("[role=menuitem]")?.focus({ preventScroll: true });
    return () => {
      const now = document.activeElement;
      if (now === null || now === document.body || menu?.contains(now)) latestGiveBack.current();
    };
  }, []);
  const moveFocus = (step: number) => {
    const items = [...(box.current?.querySelectorAll<HTMLElement>("[role=menuitem]") ?? [])];
    const at = items.indexOf(document.activeElement as HTMLElement);
    items[(at + step + items.length) % items.length]?.focus();
  };
  useEffect(() => {
    const onDown = (event: MouseEvent) => {
      if (box.current && !box.current.contains(event.target as Node)) onClose();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") onClose();
    };
    const onResize = () => {
      if (!phone) onClose();
    };
    window.addEventListener("mousedown", onDown, true);
    window.addEventListener("keydown", onKey);
    window.addEventListener("resize", onResize);
    return () => {
      window.removeEventListener("mousedown", onDown, true);
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("resize", onResize);
    };
  }, [onClose, phone]);
  return (
    <div
      ref={box}
      className={phone ? "fc-menu fc-sheet" : "fc-menu"}
      style={phone ? undefined : place}
      role="menu"
      data-testid="context-menu"
      onKeyDown={(event) => {
        if (event.key !== "ArrowDown" && event.key !== "ArrowUp") return;
        event.preventDefault();
        moveFocus(event.key === "ArrowDown" ? 1 : -1);
      }}
    >
      {phone && <div className="fc-menu-title">{title}</div>}
      {items.map((item, index) => {
        const separator = index > 0 && item.group !== items[index - 1].group;
        return (
          <div key={item.id}>
            {separator && <hr />}
            <button
              type="button"
              role="menuitem"
              className={item.danger ? "danger" : ""}
              data-testid={`menu-${item.id}`}
              onClick={() => {
                // the focus is back where it was before the item opens a dialog, which gives it
                // back there in turn when it closes
                giveFocusBack();
                onClose();
                item.run();
              }}
            >
              {item.label}
            </button>
          </div>
        );
      })}
    </div>
  );
}
