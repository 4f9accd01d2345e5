// One fact of a description list: its term and its value as a <dt> and <dd> pair, left out
// when there is no value to show (none, false or an empty text; a zero is shown).
import type { ReactNode } from "react";

export function Fact({ term, value }: { term: ReactNode; value: ReactNode }) {
  if (value === null || value === undefined || value === false || value === "") return null;
  return (
    <>
      <dt>{term}</dt>
      <dd>{value}</dd>
    </>
  );
}
