// The machine dialog of the system monitor: a machine's display name, colour, group, place,
// owner (a company, a contact or a typed name), the contacts allowed on it and notes. A machine
// of this installation is saved into the device directory; a peer reachable on the LAN is
// updated remotely (the directory entry here, then pushed to that machine).
import { useState } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import { FormDialog } from "../../components/FormDialog";
import { LabelledSelect } from "../../components/LabelledSelect";
import { namedOptions } from "../../components/select-options";
import { LabelledTextArea, LabelledTextInput } from "../../components/LabelledText";
import { useToastedAction } from "../../components/useToastedAction";
import { CheckList } from "../../components/CheckList";
import { kMachineColors, machineOwnerName, type MachineForm, type NamedEntry } from "./monitor-rules";
import "../../styles/commander.css";
import "../../components/tick-group.css";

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
  const { busy, run } = useToastedAction(toast);
  const change = (next: Partial<MachineForm>) => setForm((f) => ({ ...f, ...next }));
  // A text field of the form: its value and where a change goes.
  const bind = (key: "custom_name" | "group_name" | "physical_location" | "owner_name") => ({
    value: form[key],
    onValue: (text: string) => change({ [key]: text }),
  });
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
    await run(async () => {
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
    });
  };

  return (
    <FormDialog
      title={
        form.remote ? tr("Távoli gép szerkesztése", "Edit remote machine") : tr("Gép szerkesztése", "Edit machine")
      }
      testId="mon-machine-dialog"
      busy={busy}
      onClose={onClose}
      unsaved={JSON.stringify(form) !== JSON.stringify(initial) ? initial.custom_name || initial.device_name : null}
      onSubmit={() => void save()}
      submitTestId="mon-machine-save"
    >
      <div className="mon-form">
        <label>
          {tr("Eszköznév", "Device name")}
          <input value={form.device_name} readOnly data-testid="mon-machine-device-name" />
        </label>
        <LabelledTextInput
          label={tr("Megjelenített név", "Display name")}
          testId="mon-machine-custom-name"
          {...bind("custom_name")}
        />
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
        <LabelledTextInput label={tr("Csoport", "Group")} testId="mon-machine-group" {...bind("group_name")} />
        <LabelledTextInput
          label={tr("Fizikai hely", "Physical location")}
          testId="mon-machine-location"
          {...bind("physical_location")}
        />
        {(
          [
            ["owner_company_id", tr("Tulajdonos cég", "Owner company"), "mon-machine-company", companies],
            ["owner_contact_id", tr("Tulajdonos kapcsolat", "Owner contact"), "mon-machine-contact", contacts],
          ] as const
        ).map(([key, label, testId, entries]) => (
          <LabelledSelect
            key={key}
            label={label}
            testId={testId}
            value={form[key]}
            onChange={(id) => change({ [key]: id })}
            options={withNone(entries)}
          />
        ))}
        <LabelledTextInput
          label={tr("Tulajdonos neve", "Owner name")}
          testId="mon-machine-owner-name"
          {...bind("owner_name")}
        />
        <CheckList
          className="tick-group mon-allowed"
          testId="mon-machine-allowed"
          legend={tr("Engedélyezett felhasználók", "Authorized users")}
          entries={contacts.map((contact) => ({ id: contact.id, label: contact.name }))}
          chosen={form.allowed_contact_ids}
          onToggle={toggleAllowed}
          entryClassName="mon-check"
        />
        <LabelledTextArea
          label={tr("Jegyzet", "Notes")}
          testId="mon-machine-notes"
          value={form.notes}
          onValue={(notes) => change({ notes })}
        />
      </div>
    </FormDialog>
  );
}

/** A drop-down's choices of named entries, led by "—" for none. */
const withNone = (entries: NamedEntry[]) => [{ value: "", label: "—" }, ...namedOptions(entries)];
