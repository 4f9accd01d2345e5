// The machine list of the drive bar's machine picker: this machine with its volumes, the sync
// peers, and the drives other machines published, each under the machine that last saw it.
import type { VolumeInfo } from "./pane-rules";

export interface MachineDrive {
  uri: string;
  label: string;
  available_bytes?: number;
  total_bytes?: number;
  online: boolean;
}

export interface Machine {
  key: string;
  name: string;
  self: boolean;
  online: boolean;
  connection: string;
  rtt_ms: number;
  drives: MachineDrive[];
}

interface Dashboard {
  device_name?: string;
  peers?: Array<{
    device_name?: string;
    endpoint_id?: string;
    online?: boolean;
    connection_kind?: string;
    rtt_ms?: number;
  }>;
}

interface Device {
  device_name?: string;
  custom_name?: string;
  peer_id?: string;
}

interface DriveSummary {
  id: string;
  label?: string;
  custom_name?: string;
  last_device_name?: string;
  is_online?: boolean;
  available_bytes?: number;
  total_bytes?: number;
}

const same = (a: string | undefined, b: string | undefined) =>
  (a ?? "").toLowerCase() === (b ?? "").toLowerCase() && (a ?? "") !== "";

const kOldDefaultName = "varmello-node";
const usableName = (name: string | undefined) => {
  const trimmed = (name ?? "").trim();
  return trimmed.toLowerCase() === kOldDefaultName ? "" : trimmed;
};

/**
 * The name this machine's drives carry: the dashboard's device name, or, while the dashboard has
 * none (sync off), the device name of this machine's first drive (online ones first; drives of
 * other machines have ids beginning "remote::"). Without it, this machine's own drives would be
 * listed a second time as a machine of their own.
 */
export function ownDriveHost(dashboard: Dashboard | null, drives: readonly DriveSummary[]): string {
  const fromDashboard = usableName(dashboard?.device_name);
  if (fromDashboard) return fromDashboard;
  const own = drives.filter((drive) => !drive.id.startsWith("remote::") && usableName(drive.last_device_name) !== "");
  return usableName((own.find((drive) => drive.is_online) ?? own[0])?.last_device_name);
}

export function buildMachines(
  dashboard: Dashboard | null,
  drives: readonly DriveSummary[],
  devices: readonly Device[],
  volumes: readonly VolumeInfo[],
  thisMachine: string,
): Machine[] {
  const ownName = dashboard?.device_name ?? "";
  const ownDevice = devices.find((device) => same(device.device_name, ownName));
  const machines: Machine[] = [
    {
      key: ownName.toLowerCase() || "self",
      name: ownDevice?.custom_name || ownName || thisMachine,
      self: true,
      online: true,
      connection: "local",
      rtt_ms: 0,
      drives: volumes.map((volume) => ({
        uri: volume.uri,
        label: volume.label ?? volume.uri,
        available_bytes: volume.available_bytes,
        total_bytes: volume.total_bytes,
        online: true,
      })),
    },
  ];
  for (const peer of dashboard?.peers ?? []) {
    const key = (peer.device_name ?? "").toLowerCase();
    const device = devices.find(
      (d) => (d.peer_id && d.peer_id === peer.endpoint_id) || same(d.device_name, peer.device_name),
    );
    const online = Boolean(peer.online);
    machines.push({
      key,
      name: device?.custom_name || peer.device_name || "Mesh Node",
      self: false,
      online,
      connection: peer.connection_kind || (online ? "lan" : "offline"),
      rtt_ms: peer.rtt_ms ?? 0,
      drives: [],
    });
  }
  const ownHost = ownDriveHost(dashboard, drives);
  for (const drive of drives) {
    if (!drive.last_device_name || same(drive.last_device_name, ownName) || same(drive.last_device_name, ownHost))
      continue;
    const key = drive.last_device_name.toLowerCase();
    let machine = machines.find((m) => m.key === key);
    if (!machine) {
      machine = {
        key,
        name: drive.last_device_name || "Mesh Node",
        self: false,
        online: Boolean(drive.is_online),
        connection: drive.is_online ? "lan" : "offline",
        rtt_ms: 0,
        drives: [],
      };
      machines.push(machine);
    }
    machine.drives.push({
      uri: `catalog://${drive.id}/`,
      label: drive.custom_name || drive.label || drive.id,
      available_bytes: drive.available_bytes,
      total_bytes: drive.total_bytes,
      online: Boolean(drive.is_online),
    });
  }
  return machines;
}
