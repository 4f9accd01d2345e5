// The vault's catalogue tab: the 3-2-1 coverage bar, the scan form (location, browse, label,
// cloud mirror), a welcome card before the first volume, and the indexed volumes with their
// rescan and browse buttons.
import { FolderOpen } from "lucide-react";
import { useI18n } from "../../i18n/I18nProvider";
import { Checkbox } from "../../components/Checkbox";
import { TextInput } from "../../components/TextInput";
import { SubmitForm } from "../../components/SubmitForm";
import { coverageShares, folderLabelOf, volumeScanUri } from "./vault-rules";
import type { CatalogScan } from "./useCatalogScan";

export interface Volume {
  id: string;
  label: string;
  mount_path?: string;
  is_cloud?: boolean;
  is_online?: boolean;
  file_count?: number;
}

export function VaultCatalog({
  counts,
  volumes,
  readFailed = false,
  scan,
  activeLocalUri,
  pickFolder,
  onOpenLocation,
}: {
  counts: { red: number; yellow: number; green: number };
  volumes: readonly Volume[];
  /** The volumes could not be read: no welcome to an empty catalogue. */
  readFailed?: boolean;
  scan: CatalogScan;
  activeLocalUri: string | undefined;
  pickFolder: (start: string, title?: string) => Promise<string | null>;
  /** Opens a location in the file commander; absent where the window has none. */
  onOpenLocation?: (uri: string) => void;
}) {
  const { tr, bcp47 } = useI18n();
  const shares = coverageShares(counts.red, counts.yellow, counts.green);
  const { scanUri, scanLabel, cloudMirror, scanning, elapsed } = scan;

  // The picker starts at the typed location; its choice becomes the location and, while the
  // label is blank, names the scan after the chosen folder.
  const browse = async () => {
    const chosen = await pickFolder(
      scanUri.trim() || activeLocalUri || "local:///",
      tr("Vizsgálandó mappa", "Folder to scan"),
    );
    if (!chosen) return;
    scan.setScanUri(chosen);
    if (!scanLabel.trim()) scan.setScanLabel(folderLabelOf(chosen, tr("Mappa", "Folder")));
  };

  return (
    <div className="st-form" data-testid="vv-catalog">
      {shares && (
        <div className="fc-bar st-coverage" data-testid="vv-coverage">
          <span className="st-green-bg" style={{ width: `${shares.green}%` }} />
          <span className="st-yellow-bg" style={{ width: `${shares.yellow}%` }} />
          <span className="st-red-bg" style={{ width: `${shares.red}%` }} />
        </div>
      )}
      {/* Enter in the location or the label scans, as the Scan button does. */}
      <SubmitForm
        noValidate
        className="st-row"
        testId="vv-scan-form"
        onSubmit={() => scan.scan(scanUri, scanLabel, cloudMirror)}
      >
        <TextInput
          className="st-grow"
          testId="vv-scan-uri"
          aria-label={tr("Vizsgálandó mappa", "Folder to scan")}
          value={scanUri}
          onValue={scan.setScanUri}
        />
        <button
          type="button"
          data-testid="vv-scan-browse"
          title={tr("Tallózás…", "Browse…")}
          onClick={() => void browse()}
        >
          <FolderOpen size={13} /> {tr("Tallózás…", "Browse…")}
        </button>
        <TextInput
          testId="vv-scan-label"
          value={scanLabel}
          placeholder={tr("Címke", "Label")}
          onValue={scan.setScanLabel}
        />
        <Checkbox checked={cloudMirror} onChange={scan.setCloudMirror} label={tr("Felhő tükör", "Cloud mirror")} />
        <button type="submit" className="primary" data-testid="vv-scan" disabled={scanning}>
          {scanning ? `${elapsed} s` : tr("Indexelés", "Scan")}
        </button>
      </SubmitForm>
      {volumes.length === 0 && !readFailed && (
        <div className="fc-card" data-testid="vv-welcome">
          <strong>{tr("Üdv a 3-2-1 katalógusban!", "Welcome to the 3-2-1 catalogue!")}</strong>
          <p className="fc-muted">
            {tr(
              "Indexelj egy mappát, és a Vault megmutatja, melyik fájlodnak hány másolata van.",
              "Index a folder and the vault shows how many copies each of your files has.",
            )}
          </p>
          <button
            type="button"
            data-testid="vv-first-scan"
            disabled={scanning}
            onClick={() =>
              scan.scan(
                scanUri.trim() || "local:///",
                scanLabel.trim() || tr("Aktív tároló", "Active Volume"),
                cloudMirror,
              )
            }
          >
            {tr("Első indexelés", "First scan")}
          </button>
        </div>
      )}
      {volumes.map((volume) => (
        <div key={volume.id} className="fc-card st-row" data-testid="vv-volume" data-id={volume.id}>
          <span className={`fc-dot ${volume.is_online ? "fc-dot-green" : "fc-dot-grey"}`} />
          <div className="st-grow">
            <strong>{volume.label}</strong> <span className="fc-muted fc-mono">{volume.id}</span>{" "}
            <span className="fc-badge" data-testid="vv-volume-state">
              {volume.is_online ? tr("elérhető", "online") : tr("offline", "offline")}
            </span>
            <div className="fc-muted">
              {volume.mount_path} · {(volume.file_count ?? 0).toLocaleString(bcp47)} {tr("fájl", "files")}
            </div>
          </div>
          {volume.is_online && (
            <button
              type="button"
              data-testid="vv-rescan"
              disabled={scanning}
              onClick={() => scan.scan(volumeScanUri(volume.mount_path), volume.label, !!volume.is_cloud)}
            >
              {tr("Újraindexelés", "Rescan")}
            </button>
          )}
          {onOpenLocation && (
            <button
              type="button"
              data-testid="vv-volume-browse"
              title={tr("Megnyitás a fájlkezelőben", "Open in the file commander")}
              onClick={() => onOpenLocation(`catalog://${volume.id}/`)}
            >
              <FolderOpen size={13} /> {tr("Böngészés", "Browse")}
            </button>
          )}
        </div>
      ))}
    </div>
  );
}
