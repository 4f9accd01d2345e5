// The commander's context menu: placed at the pointer inside the window with an 8 px margin,
// closed by a press outside, Escape, a resize or after an item ran.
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
