// A switch of the chat's bars: a low button that is pressed ("on") while its switch is on.
import type { ReactNode } from "react";

export function SwitchButton(props: {
  on: boolean;
  testId?: string;
  title?: string;
  onClick: () => void;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      className={`low${props.on ? " on" : ""}`}
      data-testid={props.testId}
      aria-pressed={props.on}
      title={props.title}
      onClick={props.onClick}
    >
      {props.children}
    </button>
  );
}
