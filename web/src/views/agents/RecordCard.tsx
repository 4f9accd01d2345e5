// A stored record of the agents' panels as a card: its name and what the head shows beside it, a
// delete button at the head's end, then the record's details; and a panel's records of one kind
// as such cards in the card grid.
import { ReadFailure } from "../../components/ReadFailure";
import { Trash2 } from "lucide-react";
import type { ReactNode } from "react";
import { useI18n } from "../../i18n/I18nProvider";

function RecordCard({
  name,
  testId,
  head,
  onDelete,
  deleteTestId,
  pushDelete = true,
  children,
}: {
  name: string;
  testId: string;
  /** Chips and buttons between the name and the delete button. */
  head?: ReactNode;
  onDelete: () => void;
  deleteTestId?: string;
  /** Whether the delete button moves to the head's end (false where a button of `head` does). */
  pushDelete?: boolean;
  children: ReactNode;
}) {
  const { tr } = useI18n();
  return (
    <div className="ag-form" data-testid={testId} data-name={name}>
      <div className="ag-card-head">
        <strong>{name}</strong>
        {head}
        <button
          className={pushDelete ? "low ag-push" : "low"}
          title={tr("Törlés", "Delete")}
          data-testid={deleteTestId}
          onClick={onDelete}
        >
          <Trash2 size={13} />
        </button>
      </div>
      {children}
    </div>
  );
}

/** The records as cards in the panels' card grid, each card's head and details drawn per record;
 *  `empty`, when given, stands in for a list without records, and `failure` (why the records
 *  could not be read) for an empty list that could not be read. */
export function RecordCards<T extends { id: string; name: string }>({
  records,
  testId,
  deleteTestId,
  pushDelete,
  head,
  onDelete,
  empty,
  failure = "",
  children,
}: {
  records: readonly T[];
  testId: string;
  deleteTestId?: string;
  pushDelete?: boolean;
  head: (record: T) => ReactNode;
  onDelete: (record: T) => void;
  empty?: string;
  failure?: string;
  children: (record: T) => ReactNode;
}) {
  return (
    <div className="ag-cards">
      {records.map((record) => (
        <RecordCard
          key={record.id}
          name={record.name}
          testId={testId}
          head={head(record)}
          deleteTestId={deleteTestId}
          pushDelete={pushDelete}
          onDelete={() => onDelete(record)}
        >
          {children(record)}
        </RecordCard>
      ))}
      {!records.length && failure && <ReadFailure error={failure} />}
      {!records.length && !failure && empty && <div className="ag-muted">{empty}</div>}
    </div>
  );
}
