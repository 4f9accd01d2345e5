// Says what the service did at its start with a damaged store (the `notices` of /api/health):
// which file it found damaged or emptied, where it set the file aside, and what came back. The
// user keeps the set-aside file; the notice stays until dismissed (a catalog's recovery is
// dismissed at the service too, so later starts no longer tell it). A missing catalog's notice
// offers a new, empty catalog. The notices' texts load only when the service has any to tell.
import { useState } from "react";
import { api } from "./api";
import { useLiveLoad } from "../components/useLiveLoad";
import { lazyPart } from "./lazy-part";

export interface StartupNotice {
  kind:
    | "catalog_damaged"
    | "catalog_emptied"
    | "catalog_missing"
    | "catalog_check_pending"
    | "vault_key_file_missing"
    | "transfers_damaged"
    | "transfers_unavailable"
    | "cloud_sync_key_damaged"
    | "partners_damaged"
    | "lan_bridge_damaged"
    | "record_files_skipped"
    | string;
  file: string;
  set_aside: string;
  reason?: string;
  rows_recovered: number;
  tables_recovered: number;
  /** The catalog's rows on the pages of the damaged file (or its log) that read. */
  rows_found?: number;
  /** Pages the recovery of an emptied catalog took from the log left beside it. */
  log_pages?: number;
  jobs_recovered?: number;
  audit_rows_recovered?: number;
  message: string;
}

// The notices the service keeps until the user dismisses them.
const kServiceDismissed = new Set(["catalog_damaged", "catalog_emptied"]);

// Fetched only when the service has a notice to tell.
const StartupNoticeList = lazyPart(() => import("./StartupNoticeList").then((module) => module.default));

export function StartupNotices() {
  const [notices, setNotices] = useState<StartupNotice[]>([]);
  useLiveLoad(
    null,
    () => api.health(),
    (health: { notices?: StartupNotice[] }) => {
      if (Array.isArray(health?.notices)) setNotices(health.notices);
    },
  );
  if (notices.length === 0) return null;
  const remove = (index: number) => setNotices((all) => all.filter((_, other) => other !== index));
  return (
    <StartupNoticeList
      notices={notices}
      onDismiss={(index) => {
        if (kServiceDismissed.has(notices[index]?.kind)) {
          void api.healthCatalogNoticeDismiss().catch(() => undefined);
        }
        remove(index);
      }}
      onCreateEmptyCatalog={async (index) => {
        await api.healthCatalogCreateEmpty();
        remove(index);
      }}
    />
  );
}
