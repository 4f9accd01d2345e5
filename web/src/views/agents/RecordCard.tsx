// A stored record of the agents' panels as a card: its name and what the head shows beside it, a
// delete button at the head's end, then the record's details.
import { Trash2 } from "lucide-react";
import type { ReactNode } from "react";
import { useI18n } from "../../i18n/I18nProvider";

export function RecordCard({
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
