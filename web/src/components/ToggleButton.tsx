// A button that stays pressed while its choice holds (a filter chip, a layout switch): marked
// pressed for assistive technology and by the pressed class ("active" unless told otherwise)
// beside its own. It never submits a form.
import type { ReactNode } from "react";

export function ToggleButton({
  pressed,
  onClick,
  testId,
  className,
  pressedClass = "active",
  children,
}: {
  pressed: boolean;
  onClick: () => void;
  testId?: string;
  className?: string;
  pressedClass?: string;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      className={[className, pressed && pressedClass].filter(Boolean).join(" ")}
      aria-pressed={pressed}
      data-testid={testId}
      onClick={onClick}
    >
      {children}
    </button>
  );
}
