// Tab panels that stay mounted once opened: the panel of a tab left is hidden, not removed, so
// what was typed in it and not saved yet (a form, a list, a name) is there again on coming back.
import { useEffect, useState, type ReactNode } from "react";

/** For the shown `tab`, a function that draws a tab's panel: the shown one, and every one opened
 *  before hidden; a tab never opened draws nothing. */
export function useKeptTabs<T extends string>(tab: T) {
  const [opened, setOpened] = useState<ReadonlySet<T>>(() => new Set([tab]));
  useEffect(() => {
    setOpened((seen) => (seen.has(tab) ? seen : new Set([...seen, tab])));
  }, [tab]);
  return (id: T, content: () => ReactNode, testId?: string): ReactNode =>
    id === tab || opened.has(id) ? (
      <div key={id} hidden={id !== tab} data-testid={testId}>
        {content()}
      </div>
    ) : null;
}
