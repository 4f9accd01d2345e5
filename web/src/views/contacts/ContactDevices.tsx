// The dossier's machines: the devices of the entry's activity record (name, OS, group or place,
// owner) and a picker over the device directory that assigns one to the entry.
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import { useToastedAction } from "../../components/useToastedAction";
import { AssignPicker, usePickList } from "./AssignPicker";
import { deviceLabel, type Device } from "../organigram/organigram-rules";
import { kOpenableApps, type OpenModule } from "./ContactActivity";
import { factLine } from "../../helpers/format";
import { MonitorButton } from "./ContactButtons";

export function ContactDevices({
  devices,
  allowedPrograms,
  kind,
  id,
  name,
  companyId,
  onChanged,
  onOpen,
  showToast,
}: {
  onOpen?: OpenModule;
  devices: Device[];
  allowedPrograms: string[];
  kind: "person" | "company" | "agent";
  id: string;
  name: string;
  /** The owning company a device assigned here gets: the company itself, the person's company. */
  companyId: string;
  onChanged: () => void;
  showToast: (text: string) => void;
}) {
  const { tr, trf } = useI18n();
  const pick = usePickList(() => api.devicesList());
  // One assignment at a time: Assign waits disabled until the running one is answered.
  const { busy, run } = useToastedAction(showToast);
  const assign = (device: NonNullable<typeof pick.picked>) =>
    void run(async () => {
      await api.organigramAssignDevice({
        body: {
          id: device.id,
          device_name: device.device_name,
          owner_contact_id: kind === "person" ? id : "",
          owner_company_id: companyId,
          // An agent is neither a person nor a company: the device keeps its owner's name.
          owner_name: (kind !== "agent" && name) || device.owner_name,
        },
      });
      showToast(trf("Gép hozzárendelve: {0}", "Device assigned: {0}", [deviceLabel(device)]));
      onChanged();
    });
  return (
    <section data-testid="dossier-devices">
      <h4>
        {tr("Gépek", "Devices")} ({devices.length})
      </h4>
      <AssignPicker
        pick={pick}
        label={(device) => (
          <>
            {deviceLabel(device)} ({device.os || "OS"})
          </>
        )}
        testId="dossier-device-pick"
        assignTestId="dossier-device-assign"
        onAssign={assign}
        busy={busy}
      />
      <ul className="ct-history">
        {devices.map((device) => (
          <li key={device.id} data-testid="dossier-device">
            <strong>{deviceLabel(device)}</strong>{" "}
            <span className="fc-muted">
              {factLine([
                device.os || "OS",
                device.group_name || device.physical_location || tr("Helyi gép", "Host"),
                device.owner_name,
              ])}
            </span>{" "}
            {onOpen && (
              <MonitorButton deviceName={device.device_name} testId="dossier-device-monitor" onOpen={onOpen} />
            )}
          </li>
        ))}
      </ul>
      {allowedPrograms.length > 0 && (
        <div className="ct-chips" data-testid="dossier-allowed-programs">
          {allowedPrograms.map((program) => (
            <button
              key={program}
              type="button"
              className="ct-chip"
              onClick={() => kOpenableApps.has(program) && onOpen?.(program)}
            >
              {program}
            </button>
          ))}
        </div>
      )}
    </section>
  );
}
