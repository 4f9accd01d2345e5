// A row of a text box filling the width and a button that acts on what was typed (a new name, a
// new folder): the button stays disabled while the box holds only blanks, and while `busy` (its
// request is on its way). Enter in the box presses the button (and is then no dialog's Enter).
import type { ReactNode } from "react";
import { isComposing } from "../helpers/keyboard";
import { TextInput } from "./TextInput";

export function TextActionRow({
  value,
  onValue,
  placeholder,
  testId,
  buttonTestId,
  primary,
  busy = false,
  onAct,
  children,
}: {
  value: string;
  onValue: (value: string) => void;
  placeholder?: string;
  testId?: string;
  buttonTestId?: string;
  /** Shows the button as the place's main action. */
  primary?: boolean;
  /** The action runs: a second press would send it again. */
  busy?: boolean;
  onAct: () => void;
  /** The button's label. */
  children: ReactNode;
}) {
  const enabled = !busy && value.trim() !== "";
  return (
    <div className="pj-row">
      <TextInput
        className="pj-input pj-grow"
        testId={testId}
        placeholder={placeholder}
        value={value}
        onValue={onValue}
        onKeyDown={(event) => {
          if (event.key !== "Enter" || isComposing(event) || !enabled) return;
          event.preventDefault();
          onAct();
        }}
      />
      <button
        className={primary ? "pj-btn primary" : "pj-btn"}
        data-testid={buttonTestId}
        disabled={!enabled}
        onClick={onAct}
      >
        {children}
      </button>
    </div>
  );
}
