// The notes' small controls: the small bar button, the delete button of a row, the pin switch, a
// row that adds an entry, and a checklist row (its tick box, its text, its delete button) with the
// list of such rows.
import { Pin, Plus, Trash2 } from "lucide-react";
import type { ButtonHTMLAttributes, ReactNode, Ref } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { EnterInput } from "../../components/EnterInput";
import { toggledItem, type NoteChecklistItem } from "./notes-rules";

/** A small button of the notes' bars; `className` adds to "pj-btn small". */
export function SmallButton({
  className,
  testId,
  buttonRef,
  ...rest
}: ButtonHTMLAttributes<HTMLButtonElement> & { testId?: string; buttonRef?: Ref<HTMLButtonElement> }) {
  return (
    <button
      {...rest}
      ref={buttonRef}
      className={className ? `pj-btn small ${className}` : "pj-btn small"}
      data-testid={testId}
    />
  );
}

export function DeleteButton({ onClick }: { onClick: () => void }) {
  const { tr } = useI18n();
  return (
    <SmallButton aria-label={tr("Törlés", "Delete")} onClick={onClick}>
      <Trash2 size={11} />
    </SmallButton>
  );
}

/** The pin switch of a note. */
export function PinButton({
  pinned,
  testId,
  onClick,
}: {
  pinned: boolean;
  testId: string;
  onClick: ButtonHTMLAttributes<HTMLButtonElement>["onClick"];
}) {
  const { tr } = useI18n();
  return (
    <SmallButton
      className={pinned ? "active" : ""}
      testId={testId}
      aria-pressed={pinned}
      aria-label={tr("Kitűzés", "Pin")}
      onClick={onClick}
    >
      <Pin size={12} />
    </SmallButton>
  );
}

/** A row that adds an entry: its text box (Enter adds) and its plus button, named `addLabel`. */
export function AddRow({
  testId,
  addTestId,
  addLabel,
  placeholder,
  value,
  onValue,
  onAdd,
  busy = false,
}: {
  testId: string;
  addTestId: string;
  addLabel: string;
  placeholder: string;
  value: string;
  onValue: (text: string) => void;
  onAdd: () => void;
  /** Whether the add runs: its button waits. */
  busy?: boolean;
}) {
  return (
    <div className="pj-row">
      <EnterInput
        className="pj-input pj-grow"
        testId={testId}
        placeholder={placeholder}
        value={value}
        onValue={onValue}
        onEnter={onAdd}
      />
      <SmallButton testId={addTestId} aria-label={addLabel} title={addLabel} disabled={busy} onClick={onAdd}>
        <Plus size={12} />
      </SmallButton>
    </div>
  );
}

/** A checklist row: the tick box, the item's text (shown or edited), the delete button. */
function ChecklistRow({
  item,
  testId,
  onToggle,
  onRemove,
  children,
}: {
  item: NoteChecklistItem;
  testId: string;
  onToggle: () => void;
  onRemove: () => void;
  children: ReactNode;
}) {
  return (
    <div className="nt-check" data-testid={testId} data-text={item.text}>
      <input type="checkbox" checked={item.done} onChange={onToggle} />
      {children}
      <DeleteButton onClick={onRemove} />
    </div>
  );
}

/** A checklist's rows: a tick or a delete reports the changed list; `children` draws the text
 *  of the item at its index. */
export function ChecklistRows({
  items,
  testId,
  onChange,
  children,
}: {
  items: NoteChecklistItem[];
  testId: string;
  onChange: (items: NoteChecklistItem[]) => void;
  children: (item: NoteChecklistItem, index: number) => ReactNode;
}) {
  return (
    <>
      {items.map((item, index) => (
        <ChecklistRow
          key={item.id}
          item={item}
          testId={testId}
          onToggle={() => onChange(toggledItem(items, index))}
          onRemove={() => onChange(items.filter((_, k) => k !== index))}
        >
          {children(item, index)}
        </ChecklistRow>
      ))}
    </>
  );
}
