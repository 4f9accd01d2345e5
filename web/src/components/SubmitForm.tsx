// A form that hands its submission (Enter in a field, a submit button) to `onSubmit` instead of
// letting the browser send the page anywhere.
import type { FormHTMLAttributes, ReactNode } from "react";

export function SubmitForm({
  onSubmit,
  testId,
  children,
  ...rest
}: {
  onSubmit: () => void;
  testId?: string;
  children: ReactNode;
} & Omit<FormHTMLAttributes<HTMLFormElement>, "onSubmit" | "children">) {
  return (
    <form
      {...rest}
      data-testid={testId}
      onSubmit={(event) => {
        event.preventDefault();
        onSubmit();
      }}
    >
      {children}
    </form>
  );
}
