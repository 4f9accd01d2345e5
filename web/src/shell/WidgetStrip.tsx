// The strip of pinned widgets under the header: the storage meter, the BLAKE3 quick check and the
// sync pulse, each shown when the active workspace pins it.
import { useI18n } from "../i18n/I18nProvider";
import { serviceText } from "../helpers/service-texts";
import "./widget-strip.css";
import { formatBytes } from "../helpers/format";
import type { VolumeInfo } from "../views/commander/pane-rules";

export const WIDGET_IDS = ["storage-meter", "blake3-quickcheck", "sync-pulse"] as const;

const kActiveStatuses = new Set(["running", "queued", "paused"]);

/** The number of volumes and the free space of the first one whose size is known. */
export function storageMeter(volumes: readonly VolumeInfo[]): { count: number; free: number | null } {
  const sized = volumes.find((v) => typeof v.total_bytes === "number" && v.total_bytes > 0);
  return { count: volumes.length, free: sized ? (sized.available_bytes ?? 0) : null };
}

export function activeTransferCount(transfers: ReadonlyArray<{ status?: unknown }>): number {
  return transfers.filter((job) => kActiveStatuses.has(String(job.status ?? ""))).length;
}

export interface SyncPeersSummary {
  online: number;
  total: number;
}

/** The online and all peers of a sync dashboard; null before one arrives. */
export function syncPeersSummary(dashboard: unknown): SyncPeersSummary | null {
  const peers = (dashboard as { peers?: Array<{ online?: boolean }> } | null)?.peers;
  if (!Array.isArray(peers)) return null;
  return { online: peers.filter((peer) => peer?.online === true).length, total: peers.length };
}

export interface WidgetStripProps {
  pinned: readonly string[];
  volumes: readonly VolumeInfo[];
  transfers: ReadonlyArray<{ status?: unknown }>;
  verifyAfterCopy: boolean;
  workspaceName: string | null;
  peers: SyncPeersSummary | null;
  onOpenSync: () => void;
}

export function WidgetStrip(props: WidgetStripProps) {
  const { tr } = useI18n();
  const shown = WIDGET_IDS.filter((id) => props.pinned.includes(id));
  if (shown.length === 0) return null;
  const meter = storageMeter(props.volumes);
  return (
    <div className="widget-strip" data-testid="widget-strip">
      {shown.map((id) => {
        if (id === "storage-meter")
          return (
            <span key={id} className="widget-pill" data-testid="widget-storage-meter">
              {tr("Kötetek", "Volumes")}: {meter.count}
              {meter.free !== null && ` · ${formatBytes(meter.free)} ${tr("szabad", "free")}`}
            </span>
          );
        if (id === "blake3-quickcheck")
          return (
            <span key={id} className="widget-pill" data-testid="widget-blake3-quickcheck">
              Brisquell:{" "}
              {props.verifyAfterCopy
                ? tr("BLAKE3 Visszaolvasás BE", "BLAKE3 Read-Back ON")
                : tr("Gyors On-the-Fly BLAKE3", "Fast On-the-Fly BLAKE3")}{" "}
              · {activeTransferCount(props.transfers)}
            </span>
          );
        return (
          <button
            key={id}
            type="button"
            className="widget-pill"
            data-testid="widget-sync-pulse"
            onClick={props.onOpenSync}
          >
            {serviceText(props.workspaceName ?? "", tr) || "Default"} ·{" "}
            {props.peers ? `P2P: ${props.peers.online}/${props.peers.total} online` : "Daemon Online"}
          </button>
        );
      })}
    </div>
  );
}
