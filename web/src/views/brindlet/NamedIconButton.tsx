// Smart copy's icon-only buttons (remove, delete, close): the name is both the accessible name and
// the tooltip, and the button keeps the view's plain button look.
import type { ReactNode } from "react";
import { IconButton } from "../../components/IconButton";

export function NamedIconButton({
  name,
  testId,
  onClick,
  disabled,
  children,
}: {
  name: string;
  testId?: string;
  onClick?: () => void;
  disabled?: boolean;
  children: ReactNode;
}) {
  return (
    <IconButton className="" testId={testId} label={name} title={name} onClick={onClick} disabled={disabled}>
      {children}
    </IconButton>
  );
}
