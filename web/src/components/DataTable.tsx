// A table of plain rows: a header cell a column, then one row a record with its cells in the
// columns' order.
import type { ReactNode } from "react";

export interface TableRow {
  key: string;
  cells: readonly ReactNode[];
}

export function DataTable({
  columns,
  rows,
  className,
  testId,
}: {
  columns: readonly ReactNode[];
  rows: readonly TableRow[];
  className?: string;
  testId?: string;
}) {
  return (
    <table className={className} data-testid={testId}>
      <thead>
        <tr>
          {columns.map((column, index) => (
            <th key={index}>{column}</th>
          ))}
        </tr>
      </thead>
      <tbody>
        {rows.map((row) => (
          <tr key={row.key}>
            {row.cells.map((cell, index) => (
              <td key={index}>{cell}</td>
            ))}
          </tr>
        ))}
      </tbody>
    </table>
  );
}
