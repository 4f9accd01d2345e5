// A titled group of tick boxes, one an entry, ticked for the chosen ids; absent when there are no
// entries (a choice of channels, users, roles or agents).
import type { ReactNode } from "react";
import { Checkbox } from "./Checkbox";

export function CheckList({
  className,
  testId,
  legend,
  entries,
  chosen,
  onToggle,
  entryClassName = "",
  entryTestId,
}: {
  className: string;
  testId: string;
  legend: ReactNode;
  entries: ReadonlyArray<{ id: string; label: ReactNode }>;
  chosen: readonly string[];
  onToggle: (id: string) => void;
  entryClassName?: string;
  /** The test id of each tick box, which then carries its entry's id as data-id. */
  entryTestId?: string;
}) {
  if (entries.length === 0) return null;
  return (
    <fieldset className={className} data-testid={testId}>
      <legend>{legend}</legend>
      {entries.map((entry) => (
        <Checkbox
          key={entry.id}
          className={entryClassName}
          testId={entryTestId}
          data-id={entryTestId ? entry.id : undefined}
          checked={chosen.includes(entry.id)}
          onChange={() => onToggle(entry.id)}
          label={entry.label}
        />
      ))}
    </fieldset>
  );
}
