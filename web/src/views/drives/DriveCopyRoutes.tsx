// The two routes of a whole-drive copy besides the cloud: to another machine (its first online
// drive is the destination) or to another online drive of this machine. Both hand the drive to
// smart copy, which plans and runs the copy.
import { useEffect, useState } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { Select } from "../../components/Select";
import { driveName, type DriveSummary, type Machine } from "./drive-rules";

interface Props {
  drive: DriveSummary;
  machines: readonly Machine[];
  busy: boolean;
  /** Whether the drive is an online drive of this machine with a mount path. */
  online: boolean;
  onOpenSmartCopy?: (source: string, destination?: string) => void;
}

export function DriveCopyRoutes({ drive, machines, busy, online, onOpenSmartCopy }: Props) {
  const { tr } = useI18n();
  const [machineKey, setMachineKey] = useState("");
  const [driveId, setDriveId] = useState("");
  useEffect(() => {
    setMachineKey("");
    setDriveId("");
  }, [drive.id]);

  const others = machines.filter((machine) => !machine.local);
  const mirrors = (machines.find((machine) => machine.local)?.drives ?? []).filter(
    (other) => other.id !== drive.id && other.is_online && !!other.last_mount_path,
  );
  const machine = others.find((row) => row.key === machineKey) ?? others[0];
  const mirror = mirrors.find((row) => row.id === driveId) ?? mirrors[0];
  const source = drive.last_mount_path ?? "";
  const usable = !busy && online && !!onOpenSmartCopy;

  return (
    <>
      {others.length > 0 && (
        <CopyRoute
          testId="dv-peer"
          title={tr("Másik gépre", "To another machine")}
          value={machine?.key ?? ""}
          onChange={setMachineKey}
          options={others.map((row) => ({
            value: row.key,
            label: `${row.name} (${row.online ? "Online" : "Offline"})`,
          }))}
          disabled={!usable || !machine}
          onStart={() =>
            onOpenSmartCopy?.(source, machine?.drives.find((other) => other.is_online)?.last_mount_path || undefined)
          }
          label={tr("Másolás Smart Copy-val", "Copy with Smart Copy")}
        />
      )}
      {mirrors.length > 0 && (
        <CopyRoute
          testId="dv-mirror"
          title={tr("Másik meghajtóra", "To another drive")}
          value={mirror?.id ?? ""}
          onChange={setDriveId}
          options={mirrors.map((row) => ({ value: row.id, label: `${driveName(row)} · ${row.last_mount_path}` }))}
          disabled={!usable || !mirror}
          onStart={() => mirror && onOpenSmartCopy?.(source, mirror.last_mount_path)}
          label={tr("Tükrözés Smart Copy-val", "Mirror with Smart Copy")}
        />
      )}
    </>
  );
}

/** One route: its name, the choice of target and the button that hands the drive over. */
function CopyRoute(props: {
  testId: string;
  title: string;
  value: string;
  onChange: (value: string) => void;
  options: Array<{ value: string; label: string }>;
  disabled: boolean;
  onStart: () => void;
  label: string;
}) {
  return (
    <div className="fc-chips" data-testid={`${props.testId}-copy`}>
      <span>{props.title}</span>
      <Select testId={`${props.testId}-target`} value={props.value} onChange={props.onChange} options={props.options} />
      <button
        type="button"
        data-testid={`${props.testId}-copy-start`}
        disabled={props.disabled}
        onClick={props.onStart}
      >
        {props.label}
      </button>
    </div>
  );
}
