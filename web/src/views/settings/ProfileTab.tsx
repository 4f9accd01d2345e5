// The settings' profile tab: what the profile document synchronises (the sync mask), the
// end-to-end key, saving, pushing and pulling the profile (a refused push shows the overwrite
// conflict and can be forced), the version history, and the zero-knowledge backup file.
import { useCallback, useEffect, useState } from "react";
import { api } from "../../shell/api";
import { RequestFailure } from "../../shell/connection";
import { useI18n } from "../../i18n/I18nProvider";
import { formatBytes, formatDateTime } from "../../helpers/format";
import { BackupPanel } from "./BackupPanel";
import { DriveCloudRules } from "./DriveCloudRules";
import { failureText } from "./settings-shared";
import { splitImportAnswer } from "./sync-centre-rules";

type Doc = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any

// Settings are synchronised only when their flag is true; module data unless it is false.
const kSettingsParts = ["general", "workspaces", "hotlist", "locales", "sync_prefs", "editor_prefs", "app_settings"];
const kDataParts = [
  "projects",
  "notes",
  "automations",
  "murrowen",
  "contacts",
  "drives",
  "agents",
  "remote_hosts",
  "shares_tickets",
];
const kSources: Record<string, [string, string]> = {
  "manual-save": ["Mentés", "Save"],
  "manual-snapshot": ["Manuális", "Manual"],
  "pre-cloud-pull": ["Letöltés előtti", "Pre-Pull"],
  "pre-push-cloud-backup": ["Felhő másolat", "Cloud Backup"],
  "cloud-push": ["Feltöltés", "Push"],
  "pre-import": ["Import előtti", "Pre-Import"],
  "pre-restore": ["Visszaállítás előtti", "Pre-Restore"],
};

export function maskChecked(mask: Doc | undefined, part: string): boolean {
  return kSettingsParts.includes(part) ? mask?.[part] === true : mask?.[part] !== false;
}

export function ProfileTab() {
  const { tr, trf, lang } = useI18n();
  const [doc, setDoc] = useState<Doc | null>(null);
  const [keyStatus, setKeyStatus] = useState<Doc | null>(null);
  const [history, setHistory] = useState<Doc[]>([]);
  const [conflict, setConflict] = useState<Doc | null>(null);
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [passphrase, setPassphrase] = useState("");
  const [label, setLabel] = useState("");

  const reloadHistory = useCallback(() => {
    void api.profileHistoryList().then(
      (answer: Doc) => setHistory(Array.isArray(answer) ? answer : (answer?.entries ?? answer?.items ?? [])),
      () => undefined,
    );
  }, []);

  useEffect(() => {
    void api.profileGet().then(setDoc, () => undefined);
    void api.vaultCloudSyncKeyGet().then(setKeyStatus, () => undefined);
    reloadHistory();
  }, [reloadHistory]);

  const run = async (work: () => Promise<string | null>) => {
    setBusy(true);
    setMessage(null);
    setError(null);
    try {
      setMessage(await work());
    } catch (failure) {
      const payload = failure instanceof RequestFailure ? (failure.payload as Doc | undefined) : undefined;
      if (payload?.conflict) setConflict(payload.conflict);
      setError(failureText(failure));
    } finally {
      setBusy(false);
      reloadHistory();
    }
  };

  const mask: Doc = doc?.sync_mask ?? {};
  const setMask = (part: string, value: boolean) => doc && setDoc({ ...doc, sync_mask: { ...mask, [part]: value } });
  const save = () =>
    run(async () => {
      setDoc(await api.profilePut({ body: doc }));
      return tr("Profil elmentve.", "Profile saved.");
    });
  const push = (force: boolean) =>
    run(async () => {
      if (doc) await api.profilePut({ body: doc });
      const answer: Doc = await api.profileCloudPush({ body: force ? { force: true } : {} });
      setConflict(null);
      if (answer?.profile) setDoc(answer.profile);
      return tr("Profil feltöltve a felhőbe.", "Profile pushed to the cloud.");
    });
  const pull = () =>
    run(async () => {
      const { profile, notice } = splitImportAnswer(await api.profileCloudPull({ body: {} }), trf);
      setDoc((profile?.profile as Doc | undefined) ?? profile ?? null);
      return [tr("Profil letöltve a felhőből.", "Profile pulled from the cloud."), notice].filter(Boolean).join(" ");
    });

  const box = (part: string) => (
    <label key={part} className="settings-check">
      <input
        type="checkbox"
        data-testid={`settings-mask-${part}`}
        checked={maskChecked(mask, part)}
        disabled={!doc}
        onChange={(e) => setMask(part, e.target.checked)}
      />
      {part}
    </label>
  );

  return (
    <div data-testid="settings-profile">
      <section>
        <h3>{tr("Felhő szinkron", "Cloud sync")}</h3>
        <label className="settings-check">
          <input
            type="checkbox"
            data-testid="settings-cloud-sync"
            checked={mask.cloud_sync_enabled === true}
            disabled={!doc}
            onChange={(e) => setMask("cloud_sync_enabled", e.target.checked)}
          />
          {tr("Profil szinkron a felhővel", "Synchronise the profile with the cloud")}
        </label>
        <h4>{tr("Beállítások", "Settings and preferences")}</h4>
        <div className="settings-form">{kSettingsParts.map(box)}</div>
        <h4>{tr("Modulok adatai", "Module data")}</h4>
        <div className="settings-form">{kDataParts.map(box)}</div>
        <div className="settings-actions">
          <button type="button" data-testid="settings-profile-save" disabled={busy || !doc} onClick={() => void save()}>
            {tr("Mentés", "Save")}
          </button>
          <button
            type="button"
            data-testid="settings-profile-push"
            disabled={busy || !doc}
            onClick={() => void push(false)}
          >
            {tr("Feltöltés", "Push")}
          </button>
          <button type="button" disabled={busy} onClick={() => void pull()}>
            {tr("Letöltés", "Pull")}
          </button>
        </div>
        {conflict && (
          <div className="settings-conflict" data-testid="settings-conflict">
            <p>
              {trf(
                "A felhőben újabb profil van ({0}): helyi {1} elem, felhőben {2} elem.",
                "The cloud holds a newer profile ({0}): {1} items here, {2} in the cloud.",
                [
                  String(conflict.reason ?? conflict.code ?? ""),
                  String(conflict.local_summary?.total_items ?? 0),
                  String(conflict.remote_summary?.total_items ?? 0),
                ],
              )}
            </p>
            <button type="button" disabled={busy} onClick={() => void push(true)}>
              {tr("Felülírás mégis", "Overwrite anyway")}
            </button>
          </div>
        )}
        {message && <p data-testid="settings-profile-message">{message}</p>}
        {error && (
          <p className="settings-error" role="alert" data-testid="settings-profile-error">
            {error}
          </p>
        )}
      </section>

      <section data-testid="settings-e2e">
        <h3>{tr("Végponttól végpontig kulcs", "End-to-end key")}</h3>
        {keyStatus ? (
          <p>
            {trf(
              "Mód: {0} · Saját jelszó: {1} · Automatikus kulcs kész: {2}",
              "Mode: {0} · Own passphrase: {1} · Automatic key ready: {2}",
              [
                String(keyStatus.mode ?? "-"),
                keyStatus.custom_passphrase_set ? tr("igen", "yes") : tr("nem", "no"),
                keyStatus.auto_e2e_ready ? tr("igen", "yes") : tr("nem", "no"),
              ],
            )}
            {keyStatus.vault_unlocked === false && ` · ${tr("A széf zárva", "The vault is locked")}`}
          </p>
        ) : (
          <p className="settings-note">{tr("Kulcsállapot nem érhető el.", "Key status unavailable.")}</p>
        )}
        <div className="settings-actions">
          <input
            type="password"
            value={passphrase}
            placeholder={tr("Saját szinkron jelszó", "Own sync passphrase")}
            onChange={(e) => setPassphrase(e.target.value)}
          />
          <button
            type="button"
            disabled={busy || !passphrase}
            onClick={() =>
              void run(async () => {
                setKeyStatus(await api.vaultCloudSyncKeyPost({ body: { passphrase } }));
                setPassphrase("");
                return tr("Szinkron jelszó beállítva.", "Sync passphrase set.");
              })
            }
          >
            {tr("Beállítás", "Set")}
          </button>
        </div>
      </section>

      <section data-testid="settings-history">
        <h3>{tr("Profil előzmények", "Profile history")}</h3>
        <div className="settings-actions">
          <input value={label} placeholder={tr("Címke", "Label")} onChange={(e) => setLabel(e.target.value)} />
          <button
            type="button"
            data-testid="settings-history-snapshot"
            disabled={busy}
            onClick={() =>
              void run(async () => {
                await api.profileHistoryCreate({ body: { label: label.trim() } });
                setLabel("");
                return tr("Pillanatkép elmentve.", "Snapshot saved.");
              })
            }
          >
            {tr("Pillanatkép", "Snapshot")}
          </button>
        </div>
        <ul className="settings-list" data-testid="settings-history-list">
          {history.map((entry) => (
            <li key={String(entry.id)}>
              <span>
                <span className="settings-badge">
                  {tr(...(kSources[entry.source] ?? [entry.source, entry.source]))}
                </span>{" "}
                {entry.label} · {formatDateTime(entry.created_at_ms, lang)} ·{" "}
                {formatBytes(Number(entry.size_bytes ?? 0))}
              </span>
              <span>
                <button
                  type="button"
                  disabled={busy}
                  onClick={() =>
                    void run(async () => {
                      const restored = splitImportAnswer(await api.profileHistoryRestore(entry.id), trf);
                      setDoc(restored.profile ?? (await api.profileGet()));
                      return [tr("Visszaállítva.", "Restored."), restored.notice].filter(Boolean).join(" ");
                    })
                  }
                >
                  {tr("Visszaállítás", "Restore")}
                </button>{" "}
                <button
                  type="button"
                  disabled={busy}
                  onClick={() =>
                    void run(async () => {
                      await api.profileHistoryDelete(entry.id);
                      return null;
                    })
                  }
                >
                  {tr("Törlés", "Delete")}
                </button>
              </span>
            </li>
          ))}
        </ul>
      </section>

      <section>
        <DriveCloudRules />
      </section>

      <section>
        <BackupPanel />
      </section>
    </div>
  );
}
