// A row of the organisation chart's lists (outside companies, machines, suppliers, permissions):
// an optional icon, the name over its line of known facts and any further lines of detail, then
// the row's buttons.
import type { ReactNode } from "react";
import { factLine } from "../../helpers/format";

/** The facts of a detail line; blank ones are left out. */
type Facts = ReadonlyArray<string | null | undefined | false>;

export function OrgRow({
  testId,
  id,
  icon,
  title,
  facts,
  factsFallback,
  details,
  children,
}: {
  testId: string;
  id: string;
  icon?: ReactNode;
  title: ReactNode;
  /** The first line under the name. */
  facts: Facts;
  /** Shown on that line when none of the facts is known. */
  factsFallback?: string;
  /** The lines after it. */
  details?: ReactNode;
  /** The row's buttons. */
  children: ReactNode;
}) {
  return (
    <div className="og-device" data-testid={testId} data-id={id}>
      {icon}
      <span className="og-card-text">
        <strong>{title}</strong>
        <OrgFacts facts={facts} fallback={factsFallback} />
        {details}
      </span>
      {children}
    </div>
  );
}

/** A line of a row's or card's details: its known facts joined by " · ", or the fallback when
 *  none is known. */
export function OrgFacts({ facts, fallback }: { facts: Facts; fallback?: string }) {
  return <span className="fc-muted">{factLine(facts) || fallback}</span>;
}
