// The startup notices' banners: each notice's heading and sentence in the page's language, with
// its close button.
import { AlertTriangle, X } from "lucide-react";
import { useI18n } from "../i18n/I18nProvider";
import type { FormatArgs } from "../i18n/translate";
import type { StartupNotice } from "./StartupNotices";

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

export default function StartupNoticeList({
  notices,
  onDismiss,
}: {
  notices: readonly StartupNotice[];
  onDismiss: (index: number) => void;
}) {
  const { tr, trf } = useI18n();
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
              onClick={() => onDismiss(index)}
            >
              <X size={14} />
            </button>
          </div>
        );
      })}
    </>
  );
}
