// The startup notices' banners: each notice's heading and sentence in the page's language, with
// its close button; a missing catalog's banner also offers to start with an empty one.
import { useState } from "react";
import { AlertTriangle, X } from "lucide-react";
import { useI18n } from "../i18n/I18nProvider";
import type { FormatArgs } from "../i18n/translate";
import type { StartupNotice } from "./StartupNotices";
import { errorText } from "../components/error-text";

type Tr = (hu: string, en: string) => string;
type Trf = (hu: string, en: string, values: FormatArgs) => string;

// Whether the notice counts the rows found in the damaged catalog: one written by an earlier
// version does not, and then only what came back is said.
function knowsFound(notice: StartupNotice): boolean {
  const found = notice.rows_found ?? 0;
  return found > 0 && found >= notice.rows_recovered;
}

// The heading and the sentence of one notice, in the page's language.
function noticeTexts(notice: StartupNotice, tr: Tr, trf: Trf): [string, string] {
  const values = {
    file: notice.file,
    copy: notice.set_aside,
    rows: notice.rows_recovered,
    tables: notice.tables_recovered,
    found: notice.rows_found ?? 0,
    jobs: notice.jobs_recovered ?? 0,
    history: notice.audit_rows_recovered ?? 0,
    reason: notice.reason ?? "",
  };
  switch (notice.kind) {
    case "catalog_missing":
      return [
        tr("A katalógus adatbázis hiányzik", "The catalog database is missing"),
        trf(
          "A fájl ({file}) nincs meg, pedig a széf kulcsai és más tárolói megvannak: a jegyzetek, a névjegyek és a titkok addig nem érhetők el. Ha van mentése, tegye vissza, és indítsa újra a programot; ha nincs, indítson üres katalógussal.",
          "The file ({file}) is not there although the vault's keys and other stores are: notes, contacts and secrets are unavailable until then. If you have a backup, put it back and restart the program; if not, start with an empty catalog.",
          values,
        ),
      ];
    case "vault_key_file_missing":
      return [
        tr("A széf kulcsfájlja hiányzik", "The vault's key file is missing"),
        trf(
          "A fájl ({file}) nincs meg, pedig a széf titkosított adatokat őriz, amelyeket csak az ő kulcsa nyit: új széf nem hozható létre fölöttük. Tegye vissza egy mentésből, és indítsa újra a programot.",
          "The file ({file}) is not there although the vault holds encrypted data that only its key opens: no new vault can be set up over them. Put it back from a backup and restart the program.",
          values,
        ),
      ];
    case "catalog_check_pending":
      return [
        tr("A katalógus adatbázis sérült", "The catalog database is damaged"),
        trf(
          "Az SQLite sérülést talált a fájlban ({file}): a következő indításkor a szolgáltatás félreteszi, és táblánként helyreállítja, ami olvasható. Indítsa újra a programot.",
          "SQLite found damage in the file ({file}): at the next start the service sets it aside and recovers what reads, table by table. Restart the program.",
          values,
        ),
      ];
    case "catalog_emptied":
      if ((notice.log_pages ?? 0) > 0) {
        return [
          tr("A katalógus adatbázis üres volt", "The catalog database was empty"),
          knowsFound(notice)
            ? trf(
                "A 0 bájtos fájlt ({file}) félretettük ide: {copy}; a mellette maradt naplóból helyreállítva {rows} sor {tables} táblából, a naplóban talált {found} sorból. A félretett fájl megmarad.",
                "The 0-byte file ({file}) was set aside as {copy}; from the log left beside it, {rows} of the {found} rows found were recovered, from {tables} tables. The set-aside file is kept.",
                values,
              )
            : trf(
                "A 0 bájtos fájlt ({file}) félretettük ide: {copy}; a mellette maradt naplóból helyreállítva {rows} sor {tables} táblából. A félretett fájl megmarad.",
                "The 0-byte file ({file}) was set aside as {copy}; from the log left beside it, {rows} rows were recovered, from {tables} tables. The set-aside file is kept.",
                values,
              ),
        ];
      }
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
    case "cloud_sync_key_damaged":
      return [
        tr("A Szinkron jelmondat kulcsfájlja sérült", "The sync passphrase's key file is damaged"),
        notice.set_aside
          ? trf(
              "A(z) {file} nem ad kulcsot ({reason}); tartalmát félretettük ide: {copy}. Amíg a Szinkron jelmondatot újra meg nem adod vagy ki nem törlöd, semmi sem kerül titkosítva a felhőbe.",
              "{file} gives no key ({reason}); its bytes were set aside as {copy}. Nothing is sealed for the cloud until you set the sync passphrase again or clear it.",
              values,
            )
          : trf(
              "A(z) {file} nem ad kulcsot ({reason}). Amíg a Szinkron jelmondatot újra meg nem adod vagy ki nem törlöd, semmi sem kerül titkosítva a felhőbe.",
              "{file} gives no key ({reason}). Nothing is sealed for the cloud until you set the sync passphrase again or clear it.",
              values,
            ),
      ];
    case "partners_damaged":
      return [
        tr("A partnerlista fájlja sérült volt", "The partner list file was damaged"),
        trf(
          "A sérült fájlt ({file}) félretettük ide: {copy}. A partnerlista üres, amíg újat nem adsz hozzá; a régi megosztások a félretett fájlban vannak.",
          "The damaged file ({file}) was set aside as {copy}. The partner list is empty until you add to it; the old grants are in the set-aside file.",
          values,
        ),
      ];
    case "lan_bridge_damaged":
      return [
        tr("A LAN Web-Híd beállításai sérültek voltak", "The LAN bridge settings were damaged"),
        trf(
          "A sérült fájlt ({file}) félretettük ide: {copy}. A híd ki van kapcsolva, alapbeállításokkal, amíg újra be nem kapcsolod; a régi beállítások a félretett fájlban vannak.",
          "The damaged file ({file}) was set aside as {copy}. The bridge is off, with its default settings, until you turn it on again; the old settings are in the set-aside file.",
          values,
        ),
      ];
    case "record_files_skipped":
      return [
        tr("Sérült fájlok kimaradtak", "Damaged files left out"),
        trf(
          "A(z) {file} mappa sérült fájljai kimaradtak: {reason}. A fájlok változatlanok maradnak; minden lista megnevezi őket, amíg újra olvashatók nem lesznek vagy el nem távolítod őket.",
          "Damaged files left out of {file}: {reason}. They are left as they are; each list names them until they read again or are removed.",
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
        knowsFound(notice)
          ? trf(
              "A sérült fájlt ({file}) félretettük ide: {copy}. Helyreállítva: {rows} sor {tables} táblából, a fájlban talált {found} sorból.",
              "The damaged file ({file}) was set aside as {copy}. Recovered: {rows} of the {found} rows found in the file, from {tables} tables.",
              values,
            )
          : trf(
              "A sérült fájlt ({file}) félretettük ide: {copy}. Helyreállítva: {rows} sor {tables} táblából.",
              "The damaged file ({file}) was set aside as {copy}. Recovered: {rows} rows from {tables} tables.",
              values,
            ),
      ];
  }
}

// The missing catalog's one action: a new, empty catalog, made only when the user asks.
function EmptyCatalogButton({ onCreate }: { onCreate: () => Promise<void> }) {
  const { tr, trf } = useI18n();
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState("");
  const create = () => {
    setBusy(true);
    setFailure("");
    onCreate().then(
      () => setBusy(false),
      (error: unknown) => {
        setBusy(false);
        setFailure(errorText(error));
      },
    );
  };
  return (
    <>
      <button type="button" className="button" disabled={busy} onClick={create} data-testid="empty-catalog">
        {tr("Indítás üres katalógussal", "Start with an empty catalog")}
      </button>
      {failure && (
        <span role="status">
          {trf("Az üres katalógus nem jött létre: {error}", "The empty catalog was not created: {error}", {
            error: failure,
          })}
        </span>
      )}
    </>
  );
}

export default function StartupNoticeList({
  notices,
  onDismiss,
  onCreateEmptyCatalog,
}: {
  notices: readonly StartupNotice[];
  onDismiss: (index: number) => void;
  onCreateEmptyCatalog: (index: number) => Promise<void>;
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
            {notice.kind === "catalog_missing" && <EmptyCatalogButton onCreate={() => onCreateEmptyCatalog(index)} />}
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
