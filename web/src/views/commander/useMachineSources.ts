// What the commander's machine picker and volume lists are built from: the catalogue volumes at
// start; the sync dashboard, the drive inventory and the device directory at start and every
// 5 s. Failures keep the previous data; routes the service does not offer are not asked. A slow
// round that answers after a later one is dropped, so older data never replaces newer.
import { useEffect, useMemo, useState } from "react";
import { api, hasRoute } from "../../shell/api";
import { useAnswerOrder } from "../../components/answer-order";
import { buildMachines, type Machine } from "./machines";
import type { VolumeInfo } from "./pane-rules";

export interface CatalogVolume {
  id: string;
  label?: string;
  mount_path?: string;
  file_count?: number;
  is_online?: boolean;
}

interface Sources {
  dashboard: Record<string, unknown> | null;
  drives: unknown[];
  devices: unknown[];
}

export function useMachineSources(shownVolumes: readonly VolumeInfo[], thisMachine: string) {
  const [catalogVolumes, setCatalogVolumes] = useState<CatalogVolume[]>([]);
  const [sources, setSources] = useState<Sources>({ dashboard: null, drives: [], devices: [] });
  const order = useAnswerOrder();
  useEffect(() => {
    if (hasRoute("catalog_volumes"))
      void api
        .catalogVolumes()
        .then((list) => Array.isArray(list) && setCatalogVolumes(list))
        .catch(() => {});
    const quiet = (offered: boolean, call: () => Promise<unknown>) =>
      offered ? call().catch(() => undefined) : Promise.resolve(undefined);
    const tick = async () => {
      const asked = order();
      const [dashboard, drives, devices] = await Promise.all([
        quiet(hasRoute("sync_dashboard"), () => api.syncDashboard()),
        quiet(hasRoute("drives_list"), () => api.drivesList()),
        quiet(hasRoute("devices_list"), () => api.devicesList()),
      ]);
      if (!asked.show()) return;
      setSources((before) => ({
        dashboard:
          dashboard && typeof dashboard === "object" ? (dashboard as Record<string, unknown>) : before.dashboard,
        drives: Array.isArray(drives) ? drives : before.drives,
        devices: Array.isArray(devices) ? devices : before.devices,
      }));
    };
    void tick();
    const timer = setInterval(() => void tick(), 5000);
    return () => clearInterval(timer);
  }, [order]);
  const machines: Machine[] = useMemo(
    () =>
      buildMachines(
        sources.dashboard as never,
        sources.drives as never,
        sources.devices as never,
        shownVolumes,
        thisMachine,
      ),
    [sources, shownVolumes, thisMachine],
  );
  const syncDir =
    typeof sources.dashboard?.sync_dir === "string" && sources.dashboard.sync_dir !== ""
      ? sources.dashboard.sync_dir
      : null;
  return { catalogVolumes, machines, syncDir };
}
