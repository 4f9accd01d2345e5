// A list of restore points (profile versions, saved program versions) in the settings' list
// style, or the settings' note that says why there is none yet in its place.
import type { ReactNode } from "react";

export function RestorePointList({
  empty,
  note,
  noteTestId,
  ordered = false,
  className = "settings-list",
  testId,
  children,
}: {
  /** True while there is no restore point: the note shows instead of the list. */
  empty: boolean;
  note: ReactNode;
  noteTestId?: string;
  /** A numbered list (a timeline, newest first) instead of a plain one. */
  ordered?: boolean;
  className?: string;
  testId: string;
  /** The list's items. */
  children: ReactNode;
}) {
  if (empty)
    return (
      <p className="settings-note" data-testid={noteTestId}>
        {note}
      </p>
    );
  const List = ordered ? "ol" : "ul";
  return (
    <List className={className} data-testid={testId}>
      {children}
    </List>
  );
}
