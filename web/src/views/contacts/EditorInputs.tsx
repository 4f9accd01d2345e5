// The small inputs of the contact editors: a chosen name with its remove button, a text box that
// adds what was typed on Enter and empties itself, and a colour well.
import { useState } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { TextInput } from "../../components/TextInput";

export function RemovableChip({ name, testId, onRemove }: { name: string; testId?: string; onRemove: () => void }) {
  return (
    <span className="ct-chip" data-testid={testId}>
      {name}{" "}
      <button type="button" className="icon-button" aria-label="×" onClick={onRemove}>
        ×
      </button>
    </span>
  );
}

export function AddOnEnter({
  testId,
  placeholder,
  onAdd,
}: {
  testId: string;
  placeholder: string;
  /** Gets the text as typed; the box is emptied after. */
  onAdd: (text: string) => void;
}) {
  const [value, setValue] = useState("");
  return (
    <TextInput
      testId={testId}
      value={value}
      placeholder={placeholder}
      onValue={setValue}
      onKeyDown={(event) => {
        if (event.key !== "Enter") return;
        event.preventDefault();
        onAdd(value);
        setValue("");
      }}
    />
  );
}

export function ColorInput({ value, onValue }: { value: string; onValue: (color: string) => void }) {
  const { tr } = useI18n();
  return (
    <input
      type="color"
      aria-label={tr("Szín", "Colour")}
      value={value}
      onChange={(event) => onValue(event.target.value)}
    />
  );
}
