// The machine dialog of the system monitor: a machine's display name, colour, group, place,
// owner (a company, a contact or a typed name), the contacts allowed on it and notes. A machine
// of this installation is saved into the device directory; a peer reachable on the LAN is
// updated remotely (the directory entry here, then pushed to that machine).
import { useState } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import { Modal } from "../../components/Modal";
import { errorText } from "../../components/error-text";
import { kMachineColors, machineOwnerName, type MachineForm, type NamedEntry } from "./monitor-rules";
import "../../styles/commander.css";

export interface MachineDialogProps {
  initial: MachineForm;
  contacts: NamedEntry[];
  companies: NamedEntry[];
  onClose: () => void;
  onSaved: () => void;
  toast: (text: string) => void;
}

export function MachineDialog({ initial, contacts, companies, onClose, onSaved, toast }: MachineDialogProps) {
  const { tr } = useI18n();
  const [form, setForm] = useState<MachineForm>(initial);
  const [busy, setBusy] = useState(false);
  const change = (next: Partial<MachineForm>) => setForm((f) => ({ ...f, ...next }));
  const toggleAllowed = (id: string) =>
    change({
      allowed_contact_ids: form.allowed_contact_ids.includes(id)
        ? form.allowed_contact_ids.filter((known) => known !== id)
        : [...form.allowed_contact_ids, id],
    });

  const save = async () => {
    const fields = {
      device_name: form.device_name,
      custom_name: form.custom_name,
      color: form.color,
      group_name: form.group_name,
      physical_location: form.physical_location,
      owner_company_id: form.owner_company_id,
      owner_contact_id: form.owner_contact_id,
      owner_name: machineOwnerName(form, contacts, companies),
      allowed_contact_ids: form.allowed_contact_ids,
      notes: form.notes,
    };
    const saved = tr("Gép beállításai elmentve", "Machine settings saved");
    setBusy(true);
    try {
      if (form.remote && form.peerId) {
        const answer = (await api.monitorPeerRemoteUpdate(form.peerId, {
          body: { ...fields, is_lan: true, ...(form.id ? { device_id: form.id } : {}) },
        })) as { delivered_p2p?: boolean; note?: string };
        toast(
          answer.delivered_p2p
            ? tr(
                "A távoli LAN gép beállításai frissítve a P2P kapcsolaton.",
                "Remote LAN machine updated over the peer-to-peer link.",
              )
            : answer.note || saved,
        );
      } else {
        await api.devicesSave({ body: { id: form.id, ...fields, description: form.notes } });
        toast(saved);
      }
      onSaved();
      onClose();
    } catch (failure) {
      toast(errorText(failure));
    } finally {
      setBusy(false);
    }
  };

  return (
    <Modal
      title={
        form.remote ? tr("Távoli gép szerkesztése", "Edit remote machine") : tr("Gép szerkesztése", "Edit machine")
      }
      testId="mon-machine-dialog"
      busy={busy}
      onClose={onClose}
      footer={
        <>
          <button type="button" onClick={onClose} disabled={busy}>
            {tr("Mégse", "Cancel")}
          </button>
          <button type="button" className="primary" data-testid="mon-machine-save" disabled={busy} onClick={save}>
            {tr("Mentés", "Save")}
          </button>
        </>
      }
    >
      <div className="mon-form">
        <label>
          {tr("Eszköznév", "Device name")}
          <input value={form.device_name} readOnly data-testid="mon-machine-device-name" />
        </label>
        <label>
          {tr("Megjelenített név", "Display name")}
          <input
            data-testid="mon-machine-custom-name"
            value={form.custom_name}
            onChange={(e) => change({ custom_name: e.target.value })}
          />
        </label>
        <div className="mon-swatches" role="radiogroup" aria-label={tr("Szín", "Colour")}>
          {kMachineColors.map((color) => (
            <button
              key={color}
              type="button"
              role="radio"
              aria-checked={form.color.toUpperCase() === color}
              aria-label={color}
              className={form.color.toUpperCase() === color ? "mon-swatch on" : "mon-swatch"}
              style={{ background: color }}
              onClick={() => change({ color })}
            />
          ))}
        </div>
        <label>
          {tr("Csoport", "Group")}
          <input
            data-testid="mon-machine-group"
            value={form.group_name}
            onChange={(e) => change({ group_name: e.target.value })}
          />
        </label>
        <label>
          {tr("Fizikai hely", "Physical location")}
          <input
            data-testid="mon-machine-location"
            value={form.physical_location}
            onChange={(e) => change({ physical_location: e.target.value })}
          />
        </label>
        <label>
          {tr("Tulajdonos cég", "Owner company")}
          <select
            data-testid="mon-machine-company"
            value={form.owner_company_id}
            onChange={(e) => change({ owner_company_id: e.target.value })}
          >
            <option value="">—</option>
            {companies.map((company) => (
              <option key={company.id} value={company.id}>
                {company.name}
              </option>
            ))}
          </select>
        </label>
        <label>
          {tr("Tulajdonos kapcsolat", "Owner contact")}
          <select
            data-testid="mon-machine-contact"
            value={form.owner_contact_id}
            onChange={(e) => change({ owner_contact_id: e.target.value })}
          >
            <option value="">—</option>
            {contacts.map((contact) => (
              <option key={contact.id} value={contact.id}>
                {contact.name}
              </option>
            ))}
          </select>
        </label>
        <label>
          {tr("Tulajdonos neve", "Owner name")}
          <input
            data-testid="mon-machine-owner-name"
            value={form.owner_name}
            onChange={(e) => change({ owner_name: e.target.value })}
          />
        </label>
        {contacts.length > 0 && (
          <fieldset className="mon-allowed" data-testid="mon-machine-allowed">
            <legend>{tr("Engedélyezett felhasználók", "Authorized users")}</legend>
            {contacts.map((contact) => (
              <label key={contact.id} className="mon-check">
                <input
                  type="checkbox"
                  checked={form.allowed_contact_ids.includes(contact.id)}
                  onChange={() => toggleAllowed(contact.id)}
                />
                {contact.name}
              </label>
            ))}
          </fieldset>
        )}
        <label>
          {tr("Jegyzet", "Notes")}
          <textarea
            data-testid="mon-machine-notes"
            value={form.notes}
            onChange={(e) => change({ notes: e.target.value })}
          />
        </label>
      </div>
    </Modal>
  );
}
