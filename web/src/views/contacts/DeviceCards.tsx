// The directory's devices tab: every machine as a card with its owner (a link to the person or
// company when one is named), buttons to the organisation chart and the system monitor, and an
// inline editor for its custom name, colour and notes.
import { Smartphone } from "lucide-react";
import { useState } from "react";
import { useToastedAction } from "../../components/useToastedAction";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import { deviceLabel, type Device } from "../organigram/organigram-rules";
import type { Directory } from "./contact-rules";
import type { EntryKind } from "./directory-rules";
import { EnterInput } from "../../components/EnterInput";
import { ColorInput } from "./EditorInputs";
import { ContactLink, MonitorButton } from "./ContactButtons";
import type { OpenModule } from "./ContactActivity";

export type DirectoryDevice = Device & { color?: string; notes?: string };

const isPhone = (os: string) => /android|ios/i.test(os);

function DeviceCard({
  device,
  directory,
  onSelect,
  onSaved,
  onFailed,
  onOpen,
}: {
  device: DirectoryDevice;
  directory: Directory;
  onSelect: (kind: EntryKind, id: string) => void;
  onSaved: () => void;
  onFailed: (text: string) => void;
  onOpen?: OpenModule;
}) {
  const { tr } = useI18n();
  const [form, setForm] = useState({
    custom_name: device.custom_name ?? "",
    color: device.color || "#1d6fe0",
    notes: device.notes ?? "",
  });
  const owner = directory.people.find((person) => person.id === device.owner_contact_id);
  const company = directory.companies.find((row) => row.id === device.owner_company_id);
  // One save at a time: Save waits disabled until the answer is in.
  const saving = useToastedAction(onFailed);
  const save = () =>
    saving.run(async () => {
      await api.devicesSave({ body: { id: device.id, device_name: device.device_name, ...form } });
      onSaved();
    });
  return (
    <li className="ct-card" data-testid="contacts-device" style={{ borderLeft: `3px solid ${form.color}` }}>
      <strong>
        {isPhone(device.os) && <Smartphone size={14} aria-label={tr("Telefon", "Phone")} />} {deviceLabel(device)}
      </strong>{" "}
      <span className="fc-muted">
        {device.device_name} · {device.os || "OS"}
      </span>
      <div data-testid="contacts-device-owner">
        {owner ? (
          <ContactLink kind="person" id={owner.id} onSelect={onSelect}>
            {owner.name}
          </ContactLink>
        ) : company ? (
          <ContactLink kind="company" id={company.id} onSelect={onSelect}>
            {company.name}
          </ContactLink>
        ) : (
          device.owner_name || device.owner_email || tr("Nincs kijelölt tulajdonos", "No owner assigned")
        )}
      </div>
      {onOpen && (
        <div className="ct-actions">
          <button type="button" data-testid="contacts-device-organigram" onClick={() => onOpen("tollevarmiquen")}>
            {tr("Organigram", "Org chart")}
          </button>
          <MonitorButton deviceName={device.device_name} testId="contacts-device-monitor" onOpen={onOpen} />
        </div>
      )}
      <div className="ct-dialog-row">
        <EnterInput
          testId="contacts-device-name"
          aria-label={tr("Egyedi név", "Custom name")}
          value={form.custom_name}
          onValue={(value) => setForm((old) => ({ ...old, custom_name: value }))}
          onEnter={() => !saving.busy && void save()}
        />
        <ColorInput value={form.color} onValue={(color) => setForm((old) => ({ ...old, color }))} />
        <EnterInput
          aria-label={tr("Jegyzet", "Notes")}
          placeholder={tr("Jegyzet", "Notes")}
          value={form.notes}
          onValue={(value) => setForm((old) => ({ ...old, notes: value }))}
          onEnter={() => !saving.busy && void save()}
        />
        <button type="button" data-testid="contacts-device-save" disabled={saving.busy} onClick={() => void save()}>
          {tr("Mentés", "Save")}
        </button>
      </div>
    </li>
  );
}

export function DeviceCards({
  devices,
  directory,
  onSelect,
  onSaved,
  showToast,
  onOpen,
}: {
  devices: DirectoryDevice[];
  directory: Directory;
  onSelect: (kind: EntryKind, id: string) => void;
  onSaved: () => void;
  showToast: (text: string) => void;
  onOpen?: OpenModule;
}) {
  const { tr } = useI18n();
  if (devices.length === 0) return <p className="fc-muted">{tr("Nincs gép.", "No devices.")}</p>;
  return (
    <ul className="ct-device-cards" data-testid="contacts-devices">
      {devices.map((device) => (
        <DeviceCard
          key={device.id}
          device={device}
          directory={directory}
          onSelect={onSelect}
          onSaved={() => {
            showToast(tr("Gép adatai mentve.", "Device updated."));
            onSaved();
          }}
          onFailed={showToast}
          onOpen={onOpen}
        />
      ))}
    </ul>
  );
}
