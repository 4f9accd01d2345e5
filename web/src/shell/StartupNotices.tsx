// Says what the service did at its start with a damaged store (the `notices` of /api/health):
// which file it found damaged or emptied, where it set the file aside, and what came back. The
// user keeps the set-aside file; the notice stays until dismissed.
import { useEffect, useState } from "react";
import { AlertTriangle, X } from "lucide-react";
import { useI18n } from "../i18n/I18nProvider";
import { api } from "./api";

export interface StartupNotice {
  kind: "catalog_damaged" | "catalog_emptied" | string;
  file: string;
  set_aside: string;
  rows_recovered: number;
  tables_recovered: number;
  message: string;
}

export function StartupNotices() {
  const { tr, trf } = useI18n();
  const [notices, setNotices] = useState<StartupNotice[]>([]);
  useEffect(() => {
    let live = true;
    api
      .health()
      .then((health: { notices?: StartupNotice[] }) => {
        if (live && Array.isArray(health?.notices)) setNotices(health.notices);
      })
      .catch(() => {});
    return () => {
      live = false;
    };
  }, []);
  if (notices.length === 0) return null;
  return (
    <>
      {notices.map((notice, index) => {
        const emptied = notice.kind === "catalog_emptied";
        const values = {
          file: notice.file,
          copy: notice.set_aside,
          rows: notice.rows_recovered,
          tables: notice.tables_recovered,
        };
        return (
          <div className="service-banner startup-notice" role="alert" data-testid="startup-notice" key={index}>
            <AlertTriangle size={15} aria-hidden="true" />
            <strong>
              {emptied
                ? tr("A katalógus adatbázis üres volt", "The catalog database was empty")
                : tr("A katalógus adatbázis sérült volt", "The catalog database was damaged")}
            </strong>
            <span>
              {emptied
                ? trf(
                    "A 0 bájtos fájlt ({file}) félretettük ide: {copy}; a szolgáltatás üres katalógussal indult. A félretett fájl megmarad.",
                    "The 0-byte file ({file}) was set aside as {copy}; the service started with an empty catalog. The set-aside file is kept.",
                    values,
                  )
                : trf(
                    "A sérült fájlt ({file}) félretettük ide: {copy}. Helyreállítva: {rows} sor {tables} táblából.",
                    "The damaged file ({file}) was set aside as {copy}. Recovered: {rows} rows from {tables} tables.",
                    values,
                  )}
            </span>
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
