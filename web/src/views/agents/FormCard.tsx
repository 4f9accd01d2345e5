// A framed block of the agents' and models' panels: its heading (an icon before it where given),
// then a form or what it shows.
import type { ReactNode } from "react";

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
    <div className="ag-form" data-testid={testId}>
      <h4>
        {icon && <>{icon} </>}
        {title}
      </h4>
      {children}
    </div>
  );
}
