// A row of the organisation chart's lists (outside companies, machines, suppliers, permissions):
// an optional icon, the name over its lines of detail, then the row's buttons.
import type { ReactNode } from "react";
import { factLine } from "../../helpers/format";

export function OrgRow({
  testId,
  id,
  icon,
  title,
  details,
  children,
}: {
  testId: string;
  id: string;
  icon?: ReactNode;
  title: ReactNode;
  details: ReactNode;
  /** The row's buttons. */
  children: ReactNode;
}) {
  return (
    <div className="og-device" data-testid={testId} data-id={id}>
      {icon}
      <span className="og-card-text">
        <strong>{title}</strong>
        {details}
      </span>
      {children}
    </div>
  );
}

/** A line of a row's or card's details: its known facts joined by " · ", or the fallback when
 *  none is known. */
export function OrgFacts({
  facts,
  fallback,
}: {
  facts: ReadonlyArray<string | null | undefined | false>;
  fallback?: string;
}) {
  return <span className="fc-muted">{factLine(facts) || fallback}</span>;
}
