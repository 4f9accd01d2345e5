// The zero-knowledge backup of the profile document: exported encrypted with a passphrase typed
// here, imported by decrypting a chosen file and saving the document through the service (or
// through the save action of the view that shows the panel, so that view keeps the restored
// document instead of saving its older copy over it later).
import { useState } from "react";
import { api } from "../../shell/api";
import { flushProfilePatches } from "../../shell/profile-document";
import { useI18n } from "../../i18n/I18nProvider";
import { backupFileName, decryptBackup, encryptBackup, ZkBackupError, type ZkFailure } from "./zk-backup";
import { LabelledTextInput } from "../../components/LabelledText";
import { downloadText } from "../../helpers/saveFile";
import { useReportedAction } from "./useReportedAction";
import { ActionOutcome } from "./ActionOutcome";
import { errorText } from "../../components/error-text";

export interface BackupPanelProps {
  /** The surrounding view runs an action: both buttons wait. */
  busy?: boolean;
  /** Saves a decrypted document; the service's profile route by default. */
  onSave?: (document: unknown) => Promise<unknown>;
  /** Starts folded, behind its heading. */
  collapsible?: boolean;
}

const saveThroughService = (document: unknown) => api.profilePut({ body: document });

export function BackupPanel({
  busy: outerBusy = false,
  onSave = saveThroughService,
  collapsible = false,
}: BackupPanelProps) {
  const { tr } = useI18n();
  const [passphrase, setPassphrase] = useState("");
  const [open, setOpen] = useState(!collapsible);

  const describe = (failure: unknown): string => {
    const texts: Record<ZkFailure, [string, string]> = {
      short_passphrase: [
        "Adj meg legalább 6 karakteres jelszót a Zero-Knowledge titkosításhoz.",
        "Enter a passphrase of at least 6 characters for Zero-Knowledge encryption.",
      ],
      no_webcrypto: [
        "WebCrypto (crypto.subtle) nem érhető el ebben a környezetben.",
        "WebCrypto (crypto.subtle) is unavailable in this environment.",
      ],
      empty_passphrase: ["Add meg a visszafejtési jelszót.", "Enter the decryption passphrase."],
      not_json: ["Érvénytelen JSON mentési fájl.", "Invalid JSON backup file."],
      unknown_format: [
        "Nem felismert Quendrial Zero-Knowledge mentési formátum.",
        "Unrecognized Quendrial Zero-Knowledge backup format.",
      ],
      decrypt: ["Sikertelen visszafejtés — ellenőrizd a jelszót.", "Decryption failed — check your passphrase."],
    };
    if (failure instanceof ZkBackupError) return tr(...texts[failure.code]);
    return errorText(failure);
  };
  const { busy: ownBusy, message: status, error, run } = useReportedAction(describe);
  const busy = ownBusy || outerBusy;

  const exportBackup = () =>
    run(async () => {
      // The document as this window has it: the changes still waiting to be written go first.
      await flushProfilePatches();
      const text = await encryptBackup(await api.profileGet(), passphrase);
      downloadText(backupFileName(JSON.parse(text).created_at), text, "application/json");
      return tr("Titkosított Zero-Knowledge mentés letöltve!", "Encrypted Zero-Knowledge backup downloaded!");
    });

  const importBackup = async (file: File | undefined) => {
    if (!file) return;
    await run(async () => {
      await onSave(await decryptBackup(await file.text(), passphrase));
      return tr(
        "Zero-Knowledge mentés sikeresen visszafejtve és betöltve!",
        "Zero-Knowledge backup decrypted and restored!",
      );
    });
  };

  return (
    <section className="settings-section" data-testid="zk-backup">
      {collapsible ? (
        <h3>
          <button
            type="button"
            className="link-button"
            aria-expanded={open}
            data-testid="zk-toggle"
            onClick={() => setOpen(!open)}
          >
            {tr("Zero-Knowledge mentés", "Zero-Knowledge backup")}
          </button>
        </h3>
      ) : (
        <h3>{tr("Zero-Knowledge mentés", "Zero-Knowledge backup")}</h3>
      )}
      {open && (
        <>
          <LabelledTextInput
            label={tr("Jelszó", "Passphrase")}
            type="password"
            value={passphrase}
            testId="zk-passphrase"
            onValue={setPassphrase}
          />
          <div className="settings-actions">
            <button type="button" disabled={busy} onClick={exportBackup} data-testid="zk-export">
              {tr("Titkosított mentés letöltése", "Download encrypted backup")}
            </button>
            <label className="settings-file">
              {tr("Mentés visszatöltése", "Restore a backup")}
              <input
                type="file"
                accept=".json,.qvvault.json"
                disabled={busy}
                data-testid="zk-import"
                onChange={(event) => {
                  const chosen = event.target.files?.[0];
                  event.target.value = "";
                  void importBackup(chosen);
                }}
              />
            </label>
          </div>
          <ActionOutcome
            message={status}
            error={error}
            messageClassName="settings-note"
            messageTestId="zk-status"
            errorTestId="zk-error"
          />
        </>
      )}
    </section>
  );
}
