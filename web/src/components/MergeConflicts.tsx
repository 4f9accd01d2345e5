// The choice a save refused for another window's change leaves to the user: for each field both
// windows changed, the two values side by side (long texts scroll in their box), each with the
// button that keeps it. The test ids: "merge-conflicts" around, "merge-conflict" per field (its
// `data-field`), "merge-mine" and "merge-theirs" for the values, "merge-keep-mine" and
// "merge-keep-theirs" for the buttons.
import type { FieldConflict, MergeSide } from "../helpers/record-merge";
import { useI18n } from "../i18n/I18nProvider";
import "./merge-conflicts.css";

type Translate = ReturnType<typeof useI18n>["tr"];

// An item of a list as one line: its text, name or title (a ticked item with its tick).
function itemText(item: unknown, tr: Translate): string {
  if (item === null || typeof item !== "object") return valueText(item, tr);
  const row = item as Record<string, unknown>;
  const named = [row.text, row.name, row.title, row.label, row.email].find(
    (part) => typeof part === "string" && part.trim() !== "",
  ) as string | undefined;
  const text = named ?? JSON.stringify(item);
  return typeof row.done === "boolean" ? `${row.done ? "☑" : "☐"} ${text}` : text;
}

/** A field's value as the choice shows it: texts as typed, lists one item a line. */
export function valueText(value: unknown, tr: Translate): string {
  if (value === undefined || value === null || value === "") return tr("(üres)", "(empty)");
  if (typeof value === "boolean") return value ? tr("Igen", "Yes") : tr("Nem", "No");
  if (typeof value === "string" || typeof value === "number") return String(value);
  if (Array.isArray(value))
    return value.length ? value.map((item) => itemText(item, tr)).join("\n") : tr("(üres)", "(empty)");
  return JSON.stringify(value, null, 2);
}

export interface MergeConflictsProps<T> {
  conflicts: ReadonlyArray<FieldConflict<T>>;
  /** The field's name as its editor labels it. */
  label: (field: keyof T) => string;
  /** A value as the choice shows it, where the plain rendering would not say enough. */
  show?: (field: keyof T, value: unknown) => string | undefined;
  onChoose: (conflict: FieldConflict<T>, side: MergeSide) => void;
}

export function MergeConflicts<T>({ conflicts, label, show, onChoose }: MergeConflictsProps<T>) {
  const { tr } = useI18n();
  if (!conflicts.length) return null;
  const text = (field: keyof T, value: unknown) => show?.(field, value) ?? valueText(value, tr);
  const side = (conflict: FieldConflict<T>, which: MergeSide) => (
    <div className="merge-side">
      <div className="merge-side-title">
        {which === "mine"
          ? tr("Az én változatom", "My version")
          : tr("A másik ablak változata", "The other window's version")}
      </div>
      <pre className="merge-value" data-testid={`merge-${which}`}>
        {text(conflict.field, which === "mine" ? conflict.mine : conflict.theirs)}
      </pre>
      <button
        type="button"
        className="merge-keep"
        data-testid={`merge-keep-${which}`}
        onClick={() => onChoose(conflict, which)}
      >
        {tr("Ezt tartom meg", "Keep this")}
      </button>
    </div>
  );
  return (
    <div className="merge-conflicts" data-testid="merge-conflicts" role="alert">
      <p className="merge-intro">
        {tr(
          "A másik ablak is módosította ezeket a mezőket. Válaszd ki, melyik változat maradjon.",
          "Another window changed these fields too. Choose which version to keep.",
        )}
      </p>
      {conflicts.map((conflict) => (
        <div
          key={String(conflict.field)}
          className="merge-conflict"
          data-testid="merge-conflict"
          data-field={String(conflict.field)}
        >
          <div className="merge-field">{label(conflict.field)}</div>
          <div className="merge-sides">
            {side(conflict, "mine")}
            {side(conflict, "theirs")}
          </div>
        </div>
      ))}
    </div>
  );
}
