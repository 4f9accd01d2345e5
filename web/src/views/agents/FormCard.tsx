// A framed block of the agents' and models' panels: its heading (an icon before it where given),
// then a form or what it shows. Enter typed in one of its one-line fields runs the block's primary
// button (save, connect, dispatch) while that is enabled, as a form's submit button would.
import type { KeyboardEvent, ReactNode } from "react";
import { isComposing } from "../../helpers/keyboard";

// Input types in which Enter is the user's way to say "done with this form".
const kNotOneLine = new Set(["checkbox", "radio", "button", "submit", "reset", "file", "range", "color"]);

/** Clicks the enabled primary button of the block the event's field is in, on Enter typed into a
 *  one-line field; leaves every other key, and Enter elsewhere, alone. */
export function enterRunsPrimary(event: KeyboardEvent<HTMLElement>): void {
  const field = event.target as HTMLElement;
  if (event.key !== "Enter" || event.defaultPrevented || isComposing(event)) return;
  if (event.shiftKey || event.altKey || event.ctrlKey || event.metaKey) return;
  if (!(field instanceof HTMLInputElement) || kNotOneLine.has(field.type)) return;
  const primary = event.currentTarget.querySelector<HTMLButtonElement>("button.primary:not(:disabled)");
  if (!primary) return;
  event.preventDefault();
  primary.click();
}

export function FormCard({
  title,
  icon,
  testId,
  children,
}: {
  title: ReactNode;
  icon?: ReactNode;
  testId?: string;
  children: ReactNode;
}) {
  return (
    <div className="ag-form" data-testid={testId} onKeyDown={enterRunsPrimary}>
      <h4>
        {icon && <>{icon} </>}
        {title}
      </h4>
      {children}
    </div>
  );
}
