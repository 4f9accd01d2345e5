// The catalogue's scan form and its run: the location (the commander's active folder until the
// user types or browses one), the label, the cloud-mirror switch, and the running scan with its
// elapsed seconds. Only one scan runs at a time; every scan button waits for it.
import { useEffect, useRef, useState } from "react";
import { api } from "../../shell/api";
import type { FormatArgs } from "../../i18n/translate";
import { keepVaultForms, keptVaultForms } from "./vault-forms-kept";

export interface ScanDeps {
  /** Runs an action of the view, its failure shown as the view's error. */
  act: (action: () => Promise<void>) => Promise<void>;
  loadAll: () => Promise<void>;
  setNotice: (text: string | null) => void;
  trf: (hu: string, en: string, args: FormatArgs) => string;
}

export function useCatalogScan(activeLocalUri: string | undefined, deps: ScanDeps) {
  const [typedScanUri, setScanUri] = useState<string | null>(() => keptVaultForms().scanUri);
  const scanUri = typedScanUri ?? activeLocalUri ?? "local:///";
  const [scanLabel, setScanLabel] = useState(() => keptVaultForms().scanLabel);
  const [cloudMirror, setCloudMirror] = useState(() => keptVaultForms().cloudMirror);
  useEffect(() => {
    keepVaultForms({ scanUri: typedScanUri, scanLabel, cloudMirror });
  }, [typedScanUri, scanLabel, cloudMirror]);
  const [scanStarted, setScanStarted] = useState<number | null>(null);
  const [elapsed, setElapsed] = useState(0);
  // Two clicks within one render would both see the scan as not started yet.
  const running = useRef(false);

  useEffect(() => {
    if (scanStarted === null) return;
    const timer = window.setInterval(() => setElapsed(Math.floor((Date.now() - scanStarted) / 1000)), 100);
    return () => window.clearInterval(timer);
  }, [scanStarted]);

  const { act, loadAll, setNotice, trf } = deps;
  const scan = (uri: string, label: string, isCloud: boolean) => {
    if (running.current) return;
    running.current = true;
    setScanStarted(Date.now());
    setElapsed(0);
    void act(async () => {
      try {
        const result = await api.catalogScan({
          body: { uri: uri.trim() || "local:///", label: label.trim() || undefined, is_cloud: isCloud },
        });
        setNotice(
          trf("Indexelve: {0} ({1} fájl, {2} új BLAKE3 hash)", "Indexed: {0} ({1} files, {2} newly hashed)", [
            result.label ?? label,
            result.scanned_files ?? 0,
            result.hashed_files ?? 0,
          ]),
        );
        await loadAll();
        window.dispatchEvent(new Event("quendrial:volumes-changed"));
      } finally {
        running.current = false;
        setScanStarted(null);
      }
    });
  };

  return {
    scanUri,
    setScanUri,
    scanLabel,
    setScanLabel,
    cloudMirror,
    setCloudMirror,
    scanning: scanStarted !== null,
    elapsed,
    scan,
  };
}

export type CatalogScan = ReturnType<typeof useCatalogScan>;
