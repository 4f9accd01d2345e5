// Smart copy's icon-only buttons (remove, delete, close): the name is both the accessible name and
// the tooltip, and the button keeps the view's plain button look.
import type { ReactNode } from "react";
import { IconButton } from "../../components/IconButton";

export function NamedIconButton({
  name,
  testId,
  onClick,
  children,
}: {
  name: string;
  testId?: string;
  onClick?: () => void;
  children: ReactNode;
}) {
  return (
    <IconButton className="" testId={testId} label={name} title={name} onClick={onClick}>
      {children}
    </IconButton>
  );
}
