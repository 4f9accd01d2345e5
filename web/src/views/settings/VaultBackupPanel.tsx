// "Back up now": a whole copy of the vault (every module's data and the wrapped key) written by
// the service into the folder chosen here, taken while the program runs. While a backup runs the
// panel shows how much of the database is copied.
import { useEffect, useState } from "react";
import { api } from "../../shell/api";
import { useI18n } from "../../i18n/I18nProvider";
import { LabelledTextInput } from "../../components/LabelledText";
import type { CatalogBackupStatusDto } from "../../generated/records";
import { useReportedAction } from "./useReportedAction";
import { ActionOutcome } from "./ActionOutcome";

/** How often the progress is asked for while a backup runs. */
const kProgressPollMs = 400;

const megabytes = (bytes: number) => (bytes / (1024 * 1024)).toFixed(1);

export function VaultBackupPanel() {
  const { tr, trf } = useI18n();
  const [status, setStatus] = useState<CatalogBackupStatusDto | null>(null);
  const [folder, setFolder] = useState("");
  const [backingUp, setBackingUp] = useState(false);
  const { busy, message, error, run } = useReportedAction();

  useEffect(() => {
    let live = true;
    void api.vaultBackupGet().then(
      (read) => {
        if (!live) return;
        setStatus(read);
        setFolder(read.folder ?? "");
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);

  // The copy's progress, asked for while the backup's own request waits.
  useEffect(() => {
    if (!backingUp) return;
    const timer = setInterval(() => {
      void api.vaultBackupGet().then(setStatus, () => undefined);
    }, kProgressPollMs);
    return () => clearInterval(timer);
  }, [backingUp]);

  const saveFolder = () =>
    run(async () => {
      const saved = await api.vaultBackupPut({ body: { folder: folder.trim() || null } });
      setStatus(saved);
      setFolder(saved.folder ?? "");
      return saved.folder
        ? tr("A biztonsági mentések mappája mentve.", "Backup folder saved.")
        : tr("A biztonsági mentések mappája törölve.", "Backup folder cleared.");
    });

  const backUpNow = () =>
    run(async () => {
      setBackingUp(true);
      try {
        const made = await api.vaultBackupNow();
        setStatus(await api.vaultBackupGet().catch(() => null));
        return trf("Biztonsági mentés elkészült: {0} ({1} MB)", "Vault backup made: {0} ({1} MB)", [
          made.path,
          megabytes(made.size_bytes),
        ]);
      } finally {
        setBackingUp(false);
      }
    });

  const running = backingUp ? status?.running : null;
  const percent =
    running && running.total_pages > 0 ? Math.floor((100 * running.copied_pages) / running.total_pages) : null;
  const chosen = Boolean(status?.folder);

  return (
    <section className="settings-section" data-testid="vault-backup">
      <h3>{tr("A vault biztonsági mentése", "Vault backup")}</h3>
      <p className="settings-note">
        {tr(
          "A jegyzetek, névjegyek, feladatok és minden modul adata egy mappába, működés közben is ép másolatként.",
          "Notes, contacts, tasks and every module's data copied whole into a folder, even while the program runs.",
        )}
      </p>
      <LabelledTextInput
        label={tr("Mentések mappája", "Backup folder")}
        value={folder}
        placeholder="/media/backup/quendrial"
        testId="vault-backup-folder"
        onValue={setFolder}
      />
      <div className="settings-actions">
        <button type="button" disabled={busy} onClick={saveFolder} data-testid="vault-backup-save-folder">
          {tr("Mappa mentése", "Save folder")}
        </button>
        <button type="button" disabled={busy || !chosen} onClick={backUpNow} data-testid="vault-backup-now">
          {tr("Biztonsági mentés most", "Back up now")}
        </button>
      </div>
      {!chosen && (
        <p className="settings-note" data-testid="vault-backup-hint">
          {tr("Előbb add meg a mentések mappáját.", "Choose the backup folder first.")}
        </p>
      )}
      {backingUp && (
        <p className="settings-note" role="status" data-testid="vault-backup-progress">
          {percent === null
            ? tr("Mentés folyamatban…", "Backing up…")
            : trf("Mentés folyamatban: {0}%", "Backing up: {0}%", [String(percent)])}
        </p>
      )}
      {/* Right after a backup its own line says where it went. */}
      {!backingUp && !message && status?.last && (
        <p className="settings-note" data-testid="vault-backup-last">
          {trf("Utolsó mentés: {0}", "Last backup: {0}", [status.last.path])}
        </p>
      )}
      <ActionOutcome
        message={message}
        error={error}
        messageClassName="settings-note"
        messageTestId="vault-backup-status"
        errorTestId="vault-backup-error"
      />
    </section>
  );
}
