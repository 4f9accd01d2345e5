// The control deck's storage tab: the local volume's and the cloud's rings with their figures,
// the Zozuz tokens, and on a desktop with peer sync the sync mesh's peers.
import { useEffect, useState } from "react";
import { Cloud, HardDrive } from "lucide-react";
import { useI18n } from "../../i18n/I18nProvider";
import type { VolumeInfo } from "../../views/commander/pane-rules";
import type { CloudQuota } from "../cloud-quota";
import type { EcosystemEntry } from "../web-apps";
import { cloudFigures, deckBytes, localFigures } from "./deck-rules";
import { primaryVolume } from "../header-rules";
import type { DeckCapabilities, DeckTabBase } from "./deck-types";
import { cloudRingColour, localRingColour, RING_SIZES, RingGauge } from "./RingGauge";

const CLOUD_NAME = "Quendrial";

export interface DeckStorageTabProps extends DeckTabBase {
  capabilities: DeckCapabilities;
  volumes: readonly VolumeInfo[];
  cloudQuota: CloudQuota | null;
  authenticated: boolean;
  storeEdition: boolean;
  /** The first shop of the web lists: where more storage is bought. */
  storageShop: EcosystemEntry | undefined;
  onSignIn: () => void;
}

export function DeckStorageTab(props: DeckStorageTabProps) {
  const { tr, bcp47 } = useI18n();
  const { capabilities, storeEdition, storageShop, market, launch, close } = props;
  const [dashboard, setDashboard] = useState<{ peers?: Array<Record<string, unknown>> } | null>(null);

  useEffect(() => {
    if (!capabilities.p2pSync) return;
    let stopped = false;
    void import("../api").then(({ api, hasRoute }) => {
      if (!hasRoute("sync_dashboard")) return;
      void api
        .syncDashboard()
        .then((answer) => !stopped && setDashboard(answer))
        .catch(() => !stopped && setDashboard(null));
    });
    return () => {
      stopped = true;
    };
  }, [capabilities.p2pSync]);

  const primary = primaryVolume(props.volumes);
  const local = localFigures(primary);
  const cloud = cloudFigures(props.cloudQuota);
  const peers = (dashboard?.peers ?? []) as Array<{ device_name?: string; online?: boolean; endpoint_id?: string }>;

  return (
    <div className="deck-storage" data-testid="deck-storage">
      {capabilities.localDisk && (
        <div className="deck-card">
          <RingGauge
            percent={local.percent}
            colour={localRingColour(local.percent, primary?.available_bytes)}
            size={RING_SIZES.hero}
            icon={<HardDrive size={20} />}
          />
          <div>
            <h4>
              <HardDrive size={14} /> {tr("Helyi tárhely", "Local storage")}
            </h4>
            {primary ? (
              <p>
                {deckBytes(local.used)} / {deckBytes(local.total)} · {deckBytes(local.free)} {tr("szabad", "free")}
              </p>
            ) : (
              <p>{tr("Nincs felismert helyi kötet", "No local volume detected")}</p>
            )}
            <div className="deck-card-actions">
              <button type="button" onClick={() => launch("drives")}>
                Drives
              </button>
              <button type="button" onClick={() => launch("brindlet")}>
                Brindlet
              </button>
            </div>
            <ul className="deck-volumes">
              {props.volumes.slice(0, 5).map((v) => {
                const total = v.total_bytes ?? 0;
                const free = v.available_bytes ?? 0;
                const pct = total > 0 ? Math.round((Math.max(0, total - free) / total) * 100) : 0;
                return (
                  <li key={v.uri}>
                    <span>{v.label || v.mount_path || v.uri}</span>
                    <span>
                      {deckBytes(free)} · {pct}%
                    </span>
                  </li>
                );
              })}
            </ul>
          </div>
        </div>
      )}
      <div className="deck-card">
        <RingGauge
          percent={cloud.percent}
          colour={cloudRingColour(cloud.percent)}
          size={RING_SIZES.hero}
          icon={<Cloud size={20} />}
        />
        <div>
          <h4>
            <Cloud size={14} /> {CLOUD_NAME} ({props.cloudQuota?.planLabel || "Cloud"})
          </h4>
          <p data-testid="deck-cloud-figure">
            {props.authenticated
              ? `${deckBytes(cloud.used)} / ${deckBytes(cloud.total)}`
              : tr(
                  "Lépj be Quendrial ID-vel a felhőtárhely eléréséhez",
                  "Sign in with Quendrial ID to view cloud quota",
                )}
          </p>
          <p className="deck-tokens" data-testid="deck-tokens">
            {new Intl.NumberFormat(bcp47).format(cloud.tokens)} Zozuz Token
          </p>
          <div className="deck-card-actions">
            {!props.authenticated && (
              <button type="button" className="primary" onClick={props.closeThen(props.onSignIn)}>
                {tr("Bejelentkezés", "Sign in")}
              </button>
            )}
            {props.authenticated && !storeEdition && storageShop && (
              <button
                type="button"
                onClick={() => {
                  market.onOpenWebApp(storageShop, "external");
                  close();
                }}
              >
                {tr("Tárhely bővítése", "Get more storage")}
              </button>
            )}
            <button type="button" onClick={() => launch("astrevina")}>
              Astrevina
            </button>
          </div>
        </div>
      </div>
      {capabilities.p2pSync && dashboard && (
        <div className="deck-card">
          <div>
            <h4>Sync mesh</h4>
            <p>
              {peers.filter((p) => p.online).length} / {peers.length} online
            </p>
            <ul className="deck-volumes">
              {peers.slice(0, 4).map((p, i) => (
                <li key={p.endpoint_id ?? i}>
                  <span>{p.device_name}</span>
                  <span>{p.online ? "Online" : "Offline"}</span>
                </li>
              ))}
            </ul>
          </div>
        </div>
      )}
    </div>
  );
}
