// Says what the service did at its start with a damaged store (the `notices` of /api/health):
// which file it found damaged or emptied, where it set the file aside, and what came back. The
// user keeps the set-aside file; the notice stays until dismissed.
import { useState } from "react";
import { AlertTriangle, X } from "lucide-react";
import { useI18n } from "../i18n/I18nProvider";
import type { FormatArgs } from "../i18n/translate";
import { api } from "./api";
import { useLiveLoad } from "../components/useLiveLoad";

export interface StartupNotice {
  kind: "catalog_damaged" | "catalog_emptied" | "transfers_damaged" | "transfers_unavailable" | string;
  file: string;
  set_aside: string;
  reason?: string;
  rows_recovered: number;
  tables_recovered: number;
  jobs_recovered?: number;
  audit_rows_recovered?: number;
  message: string;
}

type Tr = (hu: string, en: string) => string;
type Trf = (hu: string, en: string, values: FormatArgs) => string;

// The heading and the sentence of one notice, in the page's language.
function noticeTexts(notice: StartupNotice, tr: Tr, trf: Trf): [string, string] {
  const values = {
    file: notice.file,
    copy: notice.set_aside,
    rows: notice.rows_recovered,
    tables: notice.tables_recovered,
    jobs: notice.jobs_recovered ?? 0,
    history: notice.audit_rows_recovered ?? 0,
    reason: notice.reason ?? "",
  };
  switch (notice.kind) {
    case "catalog_emptied":
      return [
        tr("A katalógus adatbázis üres volt", "The catalog database was empty"),
        trf(
          "A 0 bájtos fájlt ({file}) félretettük ide: {copy}; a szolgáltatás üres katalógussal indult. A félretett fájl megmarad.",
          "The 0-byte file ({file}) was set aside as {copy}; the service started with an empty catalog. The set-aside file is kept.",
          values,
        ),
      ];
    case "transfers_damaged":
      return [
        tr("A másolási napló sérült volt", "The transfer journal was damaged"),
        trf(
          "A sérült fájlt ({file}) félretettük ide: {copy}. Helyreállítva: {jobs} feladat és {history} előzménysor.",
          "The damaged file ({file}) was set aside as {copy}. Recovered: {jobs} jobs and {history} history rows.",
          values,
        ),
      ];
    case "transfers_unavailable":
      return [
        tr("A másolási napló nem nyitható meg", "The transfer journal could not be opened"),
        trf(
          "{file} ({reason}): a másolási feladatok csak a memóriában élnek, újraindítás után nem folytatódnak. A fájl érintetlen marad.",
          "{file} ({reason}): copy jobs live in memory only and do not survive a restart. The file is left as it is.",
          values,
        ),
      ];
    default:
      return [
        tr("A katalógus adatbázis sérült volt", "The catalog database was damaged"),
        trf(
          "A sérült fájlt ({file}) félretettük ide: {copy}. Helyreállítva: {rows} sor {tables} táblából.",
          "The damaged file ({file}) was set aside as {copy}. Recovered: {rows} rows from {tables} tables.",
          values,
        ),
      ];
  }
}

export function StartupNotices() {
  const { tr, trf } = useI18n();
  const [notices, setNotices] = useState<StartupNotice[]>([]);
  useLiveLoad(
    null,
    () => api.health(),
    (health: { notices?: StartupNotice[] }) => {
      if (Array.isArray(health?.notices)) setNotices(health.notices);
    },
  );
  if (notices.length === 0) return null;
  return (
    <>
      {notices.map((notice, index) => {
        const [heading, sentence] = noticeTexts(notice, tr, trf);
        return (
          <div className="service-banner startup-notice" role="alert" data-testid="startup-notice" key={index}>
            <AlertTriangle size={15} aria-hidden="true" />
            <strong>{heading}</strong>
            <span>{sentence}</span>
            <button
              type="button"
              className="icon-button"
              aria-label={tr("Bezárás", "Close")}
              onClick={() => setNotices((all) => all.filter((_, other) => other !== index))}
            >
              <X size={14} />
            </button>
          </div>
        );
      })}
    </>
  );
}
