// The machine and drive dialogs of the drive inventory: names, colour, group, place, owner and
// description, saved to the device directory or the drive's metadata.
import { useState } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { Modal } from "../../components/Modal";
import type { OwnerOption } from "./drive-rules";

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
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const set = (change: Partial<EditFields>) => setFields((value) => ({ ...value, ...change }));
  const save = async () => {
    setBusy(true);
    setError(null);
    try {
      await onSave({ ...fields, color: fields.color.toUpperCase() });
      onClose();
    } catch (failure) {
      setError(String(failure));
    } finally {
      setBusy(false);
    }
  };
  return (
    <Modal
      title={title}
      testId={testId}
      busy={busy}
      onClose={onClose}
      footer={
        <>
          <button type="button" onClick={onClose} disabled={busy}>
            {tr("Mégse", "Cancel")}
          </button>
          <button
            type="button"
            className="primary"
            data-testid={`${testId}-save`}
            disabled={busy}
            onClick={() => void save()}
          >
            {tr("Mentés", "Save")}
          </button>
        </>
      }
    >
      <label className="fc-field">
        {tr("Egyedi név", "Custom name")}
        <input
          data-testid={`${testId}-name`}
          value={fields.custom_name}
          onChange={(event) => set({ custom_name: event.target.value })}
        />
      </label>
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
            value={fields.color || "#2563EB"}
            onChange={(event) => set({ color: event.target.value })}
          />
        </div>
      </div>
      <label className="fc-field">
        {tr("Csoport", "Group")}
        <input
          list={`${testId}-groups`}
          value={fields.group_name}
          onChange={(event) => set({ group_name: event.target.value })}
        />
        <datalist id={`${testId}-groups`}>
          {groups.map((group) => (
            <option key={group} value={group} />
          ))}
        </datalist>
      </label>
      <label className="fc-field">
        {tr("Fizikai hely", "Physical location")}
        <input value={fields.physical_location} onChange={(event) => set({ physical_location: event.target.value })} />
      </label>
      <label className="fc-field">
        {tr("Tulajdonos", "Owner")}
        <select
          data-testid={`${testId}-owner`}
          value={fields.owner_contact_id}
          onChange={(event) => {
            const chosen = owners.find((owner) => owner.value === event.target.value);
            // The chosen entry's label becomes the owner name, which stays editable.
            set({ owner_contact_id: event.target.value, ...(chosen ? { owner_name: chosen.label } : {}) });
          }}
        >
          <option value="">—</option>
          {owners.map((owner) => (
            <option key={owner.value} value={owner.value}>
              {owner.label}
            </option>
          ))}
        </select>
        <input
          data-testid={`${testId}-owner-name`}
          value={fields.owner_name}
          onChange={(event) => set({ owner_name: event.target.value })}
        />
      </label>
      <label className="fc-field">
        {tr("Leírás", "Description")}
        <textarea rows={3} value={fields.description} onChange={(event) => set({ description: event.target.value })} />
      </label>
      {error && <p className="fc-dialog-error">{error}</p>}
    </Modal>
  );
}
