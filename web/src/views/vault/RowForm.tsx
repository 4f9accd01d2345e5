// A one-line form of the vault view: a text field filling the row and its buttons after it
// (Enter submits).
import type { ComponentProps, ReactNode } from "react";
import { TextInput } from "../../components/TextInput";
import { SubmitForm } from "../../components/SubmitForm";

export function RowForm({
  onSubmit,
  children,
  ...field
}: { onSubmit: () => void; children: ReactNode } & Omit<ComponentProps<typeof TextInput>, "className">) {
  return (
    <SubmitForm className="st-row" onSubmit={onSubmit}>
      <TextInput {...field} className="st-grow" />
      {children}
    </SubmitForm>
  );
}
