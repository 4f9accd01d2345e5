// The machine and drive dialogs of the drive inventory: names, colour, group, place, owner and
// description, saved to the device directory or the drive's metadata.
import { useState } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { Field } from "../../components/Field";
import { FormDialog } from "../../components/FormDialog";
import { useBusyAction } from "../../components/useBusyAction";
import { failureText } from "../../components/error-text";
import type { OwnerOption } from "./drive-rules";
import { Select } from "../../components/Select";
import { TextInput, TextArea } from "../../components/TextInput";

export const kSwatches = ["#2563EB", "#059669", "#EA580C", "#7C3AED", "#0891B2", "#DB2777", "#D97706", "#475569"];

export interface EditFields {
  custom_name: string;
  color: string;
  group_name: string;
  physical_location: string;
  owner_contact_id: string;
  owner_name: string;
  description: string;
}

export function EditDialog({
  title,
  testId,
  initial,
  groups,
  owners,
  onSave,
  onClose,
}: {
  title: string;
  testId: string;
  initial: EditFields;
  groups: readonly string[];
  owners: readonly OwnerOption[];
  onSave: (fields: EditFields) => Promise<void>;
  onClose: () => void;
}) {
  const { tr } = useI18n();
  const [fields, setFields] = useState(initial);
  const { busy, error, run } = useBusyAction();
  const set = (change: Partial<EditFields>) => setFields((value) => ({ ...value, ...change }));
  const save = async () => {
    if (await run(() => onSave({ ...fields, color: fields.color.toUpperCase() }))) onClose();
  };
  return (
    <FormDialog
      title={title}
      testId={testId}
      busy={busy}
      // a refused save reads in its text form ("Error: " and the service's message)
      error={error === null ? null : failureText(error)}
      onClose={onClose}
      // a press beside the box (a slip of the pointer) must not drop what was typed in it
      closeOnBackdrop={false}
      onSubmit={() => void save()}
      submitTestId={`${testId}-save`}
    >
      <Field label={tr("Egyedi név", "Custom name")}>
        <TextInput
          testId={`${testId}-name`}
          value={fields.custom_name}
          onValue={(value) => set({ custom_name: value })}
        />
      </Field>
      <div className="fc-field">
        {tr("Szín", "Colour")}
        <div className="fc-chips">
          {kSwatches.map((swatch) => (
            <button
              key={swatch}
              type="button"
              aria-label={swatch}
              className={fields.color.toUpperCase() === swatch ? "on" : ""}
              onClick={() => set({ color: swatch })}
            >
              <span className="st-swatch" style={{ background: swatch }} />
            </button>
          ))}
          <input
            type="color"
            aria-label={tr("Szín", "Colour")}
            value={fields.color || "#2563EB"}
            onChange={(event) => set({ color: event.target.value })}
          />
        </div>
      </div>
      <Field label={tr("Csoport", "Group")}>
        <TextInput
          list={`${testId}-groups`}
          value={fields.group_name}
          onValue={(value) => set({ group_name: value })}
        />
        <datalist id={`${testId}-groups`}>
          {groups.map((group) => (
            <option key={group} value={group} />
          ))}
        </datalist>
      </Field>
      <Field label={tr("Fizikai hely", "Physical location")}>
        <TextInput value={fields.physical_location} onValue={(value) => set({ physical_location: value })} />
      </Field>
      <Field label={tr("Tulajdonos", "Owner")}>
        <Select
          testId={`${testId}-owner`}
          value={fields.owner_contact_id}
          onChange={(value) => {
            const chosen = owners.find((owner) => owner.value === value);
            // The chosen entry's label becomes the owner name, which stays editable.
            set({ owner_contact_id: value, ...(chosen ? { owner_name: chosen.label } : {}) });
          }}
          options={[{ value: "", label: "—" }, ...owners.map((owner) => ({ value: owner.value, label: owner.label }))]}
        />
        <TextInput
          testId={`${testId}-owner-name`}
          value={fields.owner_name}
          onValue={(value) => set({ owner_name: value })}
        />
      </Field>
      <Field label={tr("Leírás", "Description")}>
        <TextArea rows={3} value={fields.description} onValue={(value) => set({ description: value })} />
      </Field>
    </FormDialog>
  );
}
