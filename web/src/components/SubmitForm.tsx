// A form that runs its action when submitted (Enter in one of its fields, or its submit button)
// and keeps the page where it is instead of letting the browser send it.
import type { FormHTMLAttributes, ReactNode } from "react";

export function SubmitForm({
  onSubmit,
  children,
  ...rest
}: {
  onSubmit: () => void;
  children: ReactNode;
} & Omit<FormHTMLAttributes<HTMLFormElement>, "onSubmit">) {
  return (
    <form
      {...rest}
      onSubmit={(event) => {
        event.preventDefault();
        onSubmit();
      }}
    >
      {children}
    </form>
  );
}
