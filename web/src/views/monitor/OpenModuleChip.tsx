// A chip that opens another module, shown only where the frame lets the monitor open one.
import type { ReactNode } from "react";
import type { ModuleViewProps } from "../../shell/views";

export function OpenModuleChip({
  onOpenModule,
  moduleId,
  testId,
  children,
}: {
  onOpenModule: ModuleViewProps["onOpenModule"] | undefined;
  moduleId: string;
  testId: string;
  children: ReactNode;
}) {
  if (!onOpenModule) return null;
  return (
    <button type="button" className="mon-chip" data-testid={testId} onClick={() => onOpenModule(moduleId)}>
      {children}
    </button>
  );
}
