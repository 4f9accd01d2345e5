// A drop-down with its name before it, in one label: clicking the name focuses the drop-down.
// `labelClassName` styles the label; every other prop is the drop-down's own. The drop-down keeps
// its own value type, which `labelled` would lose.
import type { ComponentProps } from "react";
import { LabelledControl, type LabelProps } from "./LabelledControl";
import { Select } from "./Select";

export function LabelledSelect<T extends string>({
  label,
  labelClassName,
  ...select
}: LabelProps & ComponentProps<typeof Select<T>>) {
  return (
    <LabelledControl label={label} labelClassName={labelClassName}>
      <Select {...select} />
    </LabelledControl>
  );
}
