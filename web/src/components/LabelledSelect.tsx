// A drop-down with its name before it, in one label: clicking the name focuses the drop-down.
// `labelClassName` styles the label; every other prop is the drop-down's own.
import type { ComponentProps, ReactNode } from "react";
import { Select } from "./Select";

export function LabelledSelect<T extends string>({
  label,
  labelClassName,
  ...select
}: { label: ReactNode; labelClassName?: string } & ComponentProps<typeof Select<T>>) {
  return (
    <label className={labelClassName}>
      {label}
      <Select {...select} />
    </label>
  );
}
