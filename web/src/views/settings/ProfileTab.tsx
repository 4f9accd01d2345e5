// The settings' profile tab: what the profile document synchronises (the sync mask), the
// end-to-end key with a custom passphrase, the account the cloud sync uses, saving, pushing,
// pulling, exporting and importing the profile (a refused push shows the overwrite protection),
// the restore points, the drives' cloud rules, the zero-knowledge backup file and the legal pages.
import { useCallback, useEffect, useState } from "react";
import { api } from "../../shell/api";
import { useI18n } from "../../i18n/I18nProvider";
import { CLOUD_SYNC_ENDPOINT } from "../../shell/build-settings";
import { readNetworkMode } from "../../shell/network-mode";
import { BackupPanel } from "./BackupPanel";
import { VaultBackupPanel } from "./VaultBackupPanel";
import { DriveCloudRules } from "./DriveCloudRules";
import { LegalCard } from "./LegalCard";
import { ProfileHistory } from "./ProfileHistory";
import {
  DATA_PARTS,
  keyLine,
  maskChecked,
  maskPartLabel,
  profileFileDocument,
  runProfileRequest,
  SETTINGS_PARTS,
} from "./profile-rules";
import { errorText } from "../../components/error-text";
import { downloadText } from "../../helpers/saveFile";
import { splitImportAnswer } from "./sync-centre-rules";
import { saveProfilePatch } from "../../shell/profile-document";
import { withAppSettingsEdits, withMaskEdits } from "./working-profile";
import { Checkbox } from "../../components/Checkbox";
import { TextInput } from "../../components/TextInput";
import { ActionOutcome } from "./ActionOutcome";
import { FileImportButton } from "./FileImportButton";

type Doc = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any

export interface ProfileTabProps {
  authenticated?: boolean;
  authUserLabel?: string | null;
  onOpenQuendrialAuth?: () => void;
  onApplyProfile?: (profile: Doc) => void;
  /** Told the working profile whenever it changes (the navigation shows its cloud sync switch). */
  onWorkingProfile?: (profile: Doc) => void;
  /** The settings dialog's working profile, kept while the user moves between its tabs, with its
   *  setter and what takes each document the service answered (the one the tab loads on opening,
   *  the one a save stored), which the dialog holds the working profile's edits against; without
   *  them the tab keeps a working profile of its own. */
  workingProfile?: Doc | null;
  onWorkingChange?: (profile: Doc) => void;
  onProfileLoaded?: (profile: Doc) => void;
}

const summaryLine = (summary: Doc | undefined) =>
  `${summary?.total_items ?? 0} · ${summary?.workspaces ?? 0} / ${summary?.notes ?? 0} / ${summary?.projects ?? 0}`;

export function ProfileTab(props: ProfileTabProps) {
  const { t, tr, trf } = useI18n();
  const signedIn = props.authenticated === true;
  const [ownDoc, setOwnDoc] = useState<Doc | null>(null);
  const shared = props.onWorkingChange !== undefined;
  const doc = shared ? (props.workingProfile ?? null) : ownDoc;
  const setDoc: (profile: Doc) => void = props.onWorkingChange ?? setOwnDoc;
  const takeLoaded: (profile: Doc) => void = props.onProfileLoaded ?? setOwnDoc;
  const [keyStatus, setKeyStatus] = useState<Doc | null>(null);
  const [history, setHistory] = useState<Doc[]>([]);
  const [conflict, setConflict] = useState<Doc | null>(null);
  const [busy, setBusy] = useState(false);
  const [historyBusy, setHistoryBusy] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [passphraseOpen, setPassphraseOpen] = useState(false);
  const [passphrase, setPassphrase] = useState("");
  const offline = readNetworkMode().mode === "local_only";
  const { onWorkingProfile } = props;
  useEffect(() => {
    if (doc) onWorkingProfile?.(doc);
  }, [doc, onWorkingProfile]);

  const reloadHistory = useCallback(() => {
    void api.profileHistoryList().then(
      (answer: Doc) => setHistory(Array.isArray(answer) ? answer : (answer?.entries ?? answer?.items ?? [])),
      () => undefined,
    );
  }, []);
  useEffect(() => {
    void api.profileGet().then(takeLoaded, () => undefined);
    void api.vaultCloudSyncKeyGet().then(setKeyStatus, () => undefined);
    reloadHistory();
  }, [reloadHistory, takeLoaded]);

  /** Profile and history actions: the previous lines cleared, their buttons disabled, the history
   *  reloaded; a version conflict is offered for resolving instead of told as an error. */
  const runFlagged = (setFlag: (on: boolean) => void) => (work: () => Promise<string | null>) => {
    setMessage(null);
    setError(null);
    return runProfileRequest(work, {
      setBusy: setFlag,
      say: setMessage,
      onConflict: setConflict,
      onFailure: (failure) => setError(errorText(failure)),
      after: reloadHistory,
    });
  };
  const run = runFlagged(setBusy);
  const working = (): Doc => ({ ...(doc ?? {}), cloud_endpoint_url: CLOUD_SYNC_ENDPOINT });
  const adopt = (answer: Doc | null | undefined) => {
    if (!answer) return;
    takeLoaded(answer);
    setDoc(answer);
    props.onApplyProfile?.(answer);
  };
  // Only the tab's own fields go onto the service's current document; the module settings the
  // apps tab changed and has not saved stay in the working profile as they were.
  const saveWorking = async () => {
    const edited = working();
    const saved: Doc = await saveProfilePatch((current) => withMaskEdits(current, edited));
    takeLoaded(saved);
    setDoc(withAppSettingsEdits(saved, doc));
    return saved;
  };

  const mask: Doc = doc?.sync_mask ?? {};
  const cloudOn = mask.cloud_sync_enabled === true;
  const setMask = (part: string, value: boolean) =>
    doc &&
    setDoc({
      ...doc,
      ...(part === "cloud_sync_enabled" ? { cloud_endpoint_url: CLOUD_SYNC_ENDPOINT } : {}),
      sync_mask: { ...mask, [part]: value },
    });

  const save = () =>
    run(async () => {
      const saved = await saveWorking();
      props.onApplyProfile?.(saved);
      return tr("Beállítások elmentve helyben.", "Profile saved locally.");
    });
  const push = (force: boolean) =>
    run(async () => {
      await saveWorking();
      const answer: Doc = await api.profileCloudPush({ body: force ? { force: true } : {} });
      setConflict(null);
      if (answer?.profile) adopt(answer.profile);
      return force
        ? tr(
            "Kényszerített feltöltés kész (a korábbi felhő állapot az Előzményekben megmaradt).",
            "Forced cloud push completed (previous cloud snapshot kept in History).",
          )
        : t("settings.sync.push_all");
    });
  const pull = (merged: boolean) =>
    run(async () => {
      await saveWorking();
      const { profile, notice } = splitImportAnswer(await api.profileCloudPull({ body: {} }), trf);
      adopt((profile?.profile as Doc | undefined) ?? profile ?? null);
      setConflict(null);
      const said = merged
        ? tr("Felhő adatok sikeresen letöltve és egyesítve!", "Cloud snapshot pulled and merged safely!")
        : t("settings.sync.pull_all");
      return [said, notice].filter(Boolean).join(" ");
    });
  const exportProfile = () =>
    run(async () => {
      await saveWorking();
      const snapshot = await api.profileExport();
      downloadText("quendrial-space-snapshot.json", JSON.stringify(snapshot, null, 2), "application/json");
      return t("settings.sync.export_json");
    });
  const importProfile = (file: File) =>
    run(async () => {
      // A file that is no profile document is refused here in the page's words (the parser's
      // own message quotes the file, and a list or a number would reach the service).
      const parsed = profileFileDocument(await file.text());
      if (!parsed)
        throw new Error(
          tr("A fájl nem érvényes profil-pillanatkép (JSON).", "The file is not a valid profile snapshot (JSON)."),
        );
      const { profile, notice } = splitImportAnswer(
        await api.profileImport({ body: { profile: parsed, apply_mask: mask } }),
        trf,
      );
      adopt((profile as Doc | null | undefined) ?? null);
      return [tr("Snapshot importálva és alkalmazva!", "Snapshot imported & applied!"), notice]
        .filter(Boolean)
        .join(" ");
    });

  const historyCall = runFlagged(setHistoryBusy);

  const box = (part: string) => (
    <Checkbox
      key={part}
      className="settings-check"
      testId={`settings-mask-${part}`}
      checked={maskChecked(mask, part)}
      disabled={!doc}
      onChange={(checked) => setMask(part, checked)}
      label={maskPartLabel(part, tr)}
    />
  );

  return (
    <div data-testid="settings-profile">
      <section>
        <h3>{cloudOn ? t("settings.sync.on") : t("settings.sync.off")}</h3>
        <p className="settings-note">{cloudOn ? t("settings.sync.on_desc") : t("settings.sync.off_desc")}</p>
        <Checkbox
          className="settings-check"
          testId="settings-cloud-sync"
          checked={cloudOn}
          disabled={!doc}
          onChange={(checked) => setMask("cloud_sync_enabled", checked)}
          label={t("settings.sync.enable")}
        />
        <p data-testid="settings-key-line">{keyLine(keyStatus, signedIn, tr)}</p>
        <button
          type="button"
          data-testid="settings-passphrase-toggle"
          onClick={() => setPassphraseOpen(!passphraseOpen)}
        >
          {tr("Saját szinkron jelmondat", "Custom sync passphrase")}
        </button>
        {passphraseOpen && (
          <div className="settings-actions" data-testid="settings-passphrase">
            <TextInput
              type="password"
              value={passphrase}
              placeholder={tr("Legalább 6 karakter", "At least 6 characters")}
              onValue={setPassphrase}
            />
            <button
              type="button"
              disabled={busy || passphrase.trim().length < 6}
              onClick={() =>
                void run(async () => {
                  setKeyStatus(await api.vaultCloudSyncKeyPost({ body: { passphrase: passphrase.trim() } }));
                  setPassphrase("");
                  return tr(
                    "Saját Zero-Knowledge szinkron jelmondat aktiválva.",
                    "Custom Zero-Knowledge sync passphrase activated.",
                  );
                })
              }
            >
              {tr("Bekapcsolás", "Enable")}
            </button>
            {keyStatus?.custom_passphrase_set && (
              <button
                type="button"
                disabled={busy}
                onClick={() =>
                  void run(async () => {
                    setKeyStatus(await api.vaultCloudSyncKeyPost({ body: { passphrase: "" } }));
                    return tr(
                      "Visszaállítva automatikus Quendrial ID E2E kulcsra.",
                      "Reset to automatic Quendrial ID E2E key.",
                    );
                  })
                }
              >
                {tr("Visszaállítás", "Reset")}
              </button>
            )}
          </div>
        )}
        {offline && (
          <p className="settings-warning" data-testid="settings-profile-offline">
            {tr(
              "Teljes Offline mód aktív: a felhőszinkron kéréseket a helyi tűzfal automatikusan blokkolja.",
              "Full Offline mode is active: outbound cloud sync calls are automatically blocked by the local firewall.",
            )}
          </p>
        )}
        <div className="settings-card" data-testid="settings-account-card">
          <p>
            {signedIn
              ? `${tr("Belépve (Quendrial ID):", "Signed in (Quendrial ID):")} ${props.authUserLabel || doc?.account_sub || ""}`
              : tr("Belépés szükséges a Quendrial Cloud feltöltéshez", "Sign in required for Quendrial Cloud sync")}
          </p>
          <p className="settings-note">{CLOUD_SYNC_ENDPOINT}</p>
          <button type="button" onClick={() => props.onOpenQuendrialAuth?.()}>
            Quendrial ID
          </button>
        </div>
        <h4>{t("settings.sync.section_prefs")}</h4>
        <div className="settings-form">{SETTINGS_PARTS.map(box)}</div>
        <h4>{t("settings.sync.section_data")}</h4>
        <div className="settings-form">{DATA_PARTS.map(box)}</div>
        <div className="settings-actions">
          <button type="button" data-testid="settings-profile-save" disabled={busy || !doc} onClick={() => void save()}>
            {t("settings.sync.save_local")}
          </button>
          {(
            [
              ["push", push, t("settings.sync.push_all")],
              ["pull", pull, t("settings.sync.pull_all")],
            ] as const
          ).map(([id, transfer, label]) => (
            <button
              key={id}
              type="button"
              data-testid={`settings-profile-${id}`}
              disabled={busy || !doc || !signedIn || !cloudOn}
              onClick={() => void transfer(false)}
            >
              {label}
            </button>
          ))}
          <button
            type="button"
            data-testid="settings-profile-export"
            disabled={busy || !doc}
            onClick={() => void exportProfile()}
          >
            {t("settings.sync.export_json")}
          </button>
          <FileImportButton
            label={t("settings.sync.import_json")}
            accept=".json,application/json"
            testId="settings-profile-import"
            disabled={busy}
            onFile={(file) => void importProfile(file)}
          />
        </div>
        {conflict && (
          <div className="settings-conflict" data-testid="settings-conflict">
            <strong>
              {tr(
                "Felülírás elleni védelem: a feltöltés automatikusan megállítva",
                "Overwrite Protection: Upload blocked automatically",
              )}
            </strong>
            <p>{String(conflict.reason ?? conflict.code ?? "")}</p>
            <p>
              {tr("Helyi", "Local")}: {summaryLine(conflict.local_summary)} · {tr("Felhő", "Cloud")}:{" "}
              {summaryLine(conflict.remote_summary)}
            </p>
            {conflict.saved_cloud_backup_id && (
              <p>
                {trf(
                  "A jelenlegi felhő állapotról helyi biztonsági másolat készült az Előzményekbe ({0}).",
                  "Archived a local backup of the current cloud snapshot in History ({0}).",
                  [String(conflict.saved_cloud_backup_id)],
                )}
              </p>
            )}
            <div className="settings-actions">
              <button type="button" className="primary" disabled={busy} onClick={() => void pull(true)}>
                {tr("Letöltés és egyesítés (ajánlott)", "Pull and merge (recommended)")}
              </button>
              <button type="button" disabled={busy} onClick={() => void push(true)}>
                {tr("Felülírás mégis", "Overwrite anyway")}
              </button>
              <button type="button" onClick={() => setConflict(null)}>
                {tr("Bezárás", "Dismiss")}
              </button>
            </div>
          </div>
        )}
        <ActionOutcome
          message={message}
          error={error}
          messageTestId="settings-profile-message"
          errorTestId="settings-profile-error"
        />
      </section>

      <ProfileHistory
        history={history}
        busy={historyBusy}
        saving={busy}
        onCheckpoint={() =>
          void historyCall(async () => {
            await api.profileHistoryCreate({ body: { label: tr("Kézi mentési pont", "Manual checkpoint") } });
            return tr("Új visszaállítási pont mentve!", "History checkpoint created!");
          })
        }
        onRestore={(entry) =>
          void historyCall(async () => {
            const restored = splitImportAnswer(await api.profileHistoryRestore(entry.id), trf);
            adopt((restored.profile as Doc | null | undefined) ?? (await api.profileGet()));
            return [
              trf("Visszaállítva erre az állapotra: {0}", "Restored checkpoint: {0}", [String(entry.label ?? "")]),
              restored.notice,
            ]
              .filter(Boolean)
              .join(" ");
          })
        }
        onDelete={(entry) =>
          void historyCall(async () => {
            await api.profileHistoryDelete(entry.id);
            return null;
          })
        }
      />

      <section>
        <DriveCloudRules />
      </section>

      <section>
        <BackupPanel />
      </section>

      <section>
        <VaultBackupPanel />
      </section>
      <LegalCard />
    </div>
  );
}
