// The settings' updates tab: the installed version and a check, installing a release with its
// progress, another OS user's warning, the update preferences, the local rollback archive
// (back up the running version, roll back, delete), the host's compatibility with the platform
// packages, and the release history with its notes.
import { useAnswerOrder } from "../../components/answer-order";
import { useCallback, useEffect, useState } from "react";
import { api } from "../../shell/api";
import { useI18n } from "../../i18n/I18nProvider";
import { serviceText } from "../../helpers/service-texts";
import { fillPlaceholders } from "../../i18n/translate";
import { isStoreManagedMobileInstall, openExternal } from "../../shell/bridge/commands";
import { ANDROID_LATEST_APK_URL, ANDROID_STORE_URL, RELEASE_REPOSITORY } from "../../shell/build-settings";
import { formatDateTime } from "../../helpers/format";
import { CompatibilityCard, OtherUsersWarning } from "./CompatibilityCard";
import { ReleaseList } from "./ReleaseList";
import { UpdateProgressCard } from "./UpdateProgressCard";
import { errorText } from "../../components/error-text";
import { installTarget, megabytes, offeredRelease, type Release, type UpdateProgress } from "./update-rules";
import { Checkbox } from "../../components/Checkbox";
import { Select } from "../../components/Select";
import { useReportedAction } from "./useReportedAction";
import { ActionOutcome } from "./ActionOutcome";
import { RestoreDeleteButtons } from "./RestoreDeleteButtons";
import { RestorePointList } from "./RestorePointList";

interface UpdateStatus {
  current_version: string;
  repo?: string;
  target?: string;
  latest_version?: string | null;
  update_available?: boolean;
  staged_version?: string | null;
  last_error?: string | null;
  releases?: Release[];
}
interface UpdatePrefs {
  mode: string;
  check_interval_hours: number;
  keep_rollback_count: number;
  auto_backup_before_update: boolean;
  damaged_file_notice?: string;
}
interface Rollback {
  version: string;
  kind: string;
  size_bytes: number;
  saved_at_ms: number;
}

const kDefaultPrefs: UpdatePrefs = {
  mode: "notify",
  check_interval_hours: 6,
  keep_rollback_count: 3,
  auto_backup_before_update: true,
};

export interface UpdatesTabProps {
  /** Told every update state the service answers (the navigation shows the version from it). */
  onStatus?: (status: UpdateStatus) => void;
}

export function UpdatesTab({ onStatus }: UpdatesTabProps = {}) {
  const { t, tr, trf, bcp47 } = useI18n();
  const store = isStoreManagedMobileInstall();
  const android = /android/i.test(navigator.userAgent);
  const [status, setStatus] = useState<UpdateStatus | null>(null);
  const [prefs, setPrefs] = useState<UpdatePrefs>(kDefaultPrefs);
  const [progress, setProgress] = useState<UpdateProgress | null>(null);
  const [rollbacks, setRollbacks] = useState<Rollback[]>([]);
  const [compatibility, setCompatibility] = useState<Record<string, unknown> | null>(null);
  const [installing, setInstalling] = useState<string | null>(null);
  const [checking, setChecking] = useState(false);
  const { busy, message, error, setMessage, setError, run } = useReportedAction();
  useEffect(() => {
    if (status) onStatus?.(status);
  }, [status, onStatus]);

  // The progress is asked on opening, every 300 ms while an install runs and once the install
  // answered: each answer is current when it arrives, but one asked earlier and answering after a
  // later one shown (a finished install's "done") is dropped.
  const progressOrder = useAnswerOrder();
  const askProgress = useCallback(async () => {
    const asked = progressOrder();
    const answer = await api.updatesProgress().catch(() => undefined);
    if (answer !== undefined && asked.show()) setProgress(answer);
  }, [progressOrder]);
  const reloadArchive = useCallback(async () => {
    const [p, r] = await Promise.all([api.updatesPrefsGet(), api.updatesRollbacksList()]);
    setPrefs({ ...kDefaultPrefs, ...(p ?? {}) });
    setRollbacks(Array.isArray(r) ? r : []);
    // A damaged preferences file was set aside: the defaults shown are not the user's.
    if ((p as UpdatePrefs | null)?.damaged_file_notice) setError((p as UpdatePrefs).damaged_file_notice ?? null);
  }, [setError]);
  useEffect(() => {
    void api.updatesStatus().then(setStatus, () => undefined);
    if (store) return;
    void reloadArchive().catch(() => undefined);
    void askProgress();
    void api.systemCompatibility().then(setCompatibility, () => undefined);
  }, [reloadArchive, store, askProgress]);
  useEffect(() => {
    if (installing === null && !progress?.active) return;
    const timer = window.setInterval(() => void askProgress(), 300);
    return () => window.clearInterval(timer);
  }, [installing, progress?.active, askProgress]);

  const check = async () => {
    setChecking(true);
    setError(null);
    try {
      setStatus(await api.updatesCheck());
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setChecking(false);
    }
  };

  const install = (release: Release) => {
    setError(null);
    setMessage(null);
    if (store) {
      setMessage(
        tr(
          "Mobil áruházi kiadásban a frissítéseket a Google Play / Apple App Store kezeli.",
          "In mobile store builds, updates are managed by Google Play / Apple App Store.",
        ),
      );
      return;
    }
    const { url, asset } = installTarget(release, status?.repo || RELEASE_REPOSITORY, status?.target);
    if (!url) return;
    if (android) {
      openExternal(/\.apk(\?|$)/i.test(url) ? url : ANDROID_LATEST_APK_URL);
      setMessage(
        tr(
          "Hitelesített .apk telepítő letöltése megnyitva a böngészőben. Koppints a letöltött fájlra a frissítéshez!",
          "Opened verified .apk installer in system browser. Tap the downloaded file to update!",
        ),
      );
      return;
    }
    setInstalling(release.tag);
    void run(async () => {
      try {
        const answer = await api.updatesInstall({
          body: { download_url: url, asset_name: asset, tag: release.tag, silent: true },
        });
        await reloadArchive().catch(() => undefined);
        return answer?.detail || trf("Frissítés telepítve ({0}).", "Update installed ({0}).", [answer?.path ?? ""]);
      } finally {
        setInstalling(null);
        const asked = progressOrder();
        const last = await api.updatesProgress().catch(() => null);
        if (asked.show()) setProgress(last);
      }
    });
  };

  const savePrefs = (next: UpdatePrefs, said?: string) =>
    run(async () => {
      setPrefs({ ...kDefaultPrefs, ...(await api.updatesPrefsPut({ body: next })) });
      return said ?? null;
    });

  const offered = offeredRelease(status?.releases);
  const modes: Array<[string, string, string]> = [
    ["auto", "Automatikus", "Automatic"],
    ["notify", "1 kattintásos", "1-Click"],
    ["manual", "Kézi", "Manual"],
  ];
  const percent = Math.round(progress?.percent ?? 0);
  // An install runs when this tab started one, or when the service says one is under way (one
  // started before a visit to another tab, or in another window): no second one is offered.
  const updating = installing !== null || progress?.active === true;
  return (
    <section className="settings-section" data-testid="settings-updates">
      <h3>{tr("Frissítések", "Updates")}</h3>
      {status && (
        <div className="settings-card" data-testid="updates-status">
          <p data-testid="updates-current">
            {fillPlaceholders(t("settings.updates.current"), [`v${status.current_version}`])}
          </p>
          <p data-testid="updates-latest">
            {status.last_error
              ? `${tr("Hiba", "Error")}: ${serviceText(status.last_error, tr)}`
              : status.update_available
                ? fillPlaceholders(t("settings.updates.available"), [status.latest_version ?? ""])
                : t("settings.updates.up_to_date")}
          </p>
          <div className="settings-actions">
            <button type="button" disabled={checking} onClick={() => void check()} data-testid="updates-check">
              {checking ? t("settings.updates.checking") : t("settings.updates.check")}
            </button>
            {status.staged_version && (
              <button
                type="button"
                disabled={busy}
                data-testid="updates-apply-staged"
                onClick={() => void run(async () => (await api.updatesApplyStaged())?.detail ?? null)}
              >
                {tr("Telepítés és újraindítás", "Install and restart")} ({status.staged_version})
              </button>
            )}
            {offered && status.update_available && (
              <button
                type="button"
                className="primary"
                disabled={busy || updating}
                data-testid="updates-install"
                onClick={() => install(offered)}
              >
                {updating
                  ? trf("Folyamatban ({0}%)…", "Updating ({0}%)…", [percent])
                  : trf("Frissítés telepítése ({0})", "Install Update ({0})", [
                      status.latest_version || tr("új", "new"),
                    ])}
              </button>
            )}
          </div>
        </div>
      )}
      <OtherUsersWarning compatibility={compatibility} />
      {(installing !== null || (progress && progress.phase !== "idle")) && (
        <UpdateProgressCard progress={progress} tag={installing} />
      )}
      <ActionOutcome message={message} error={error} messageTestId="updates-message" errorTestId="updates-error" />
      {store ? (
        <div className="settings-card" data-testid="updates-store">
          <p>
            {tr(
              "Mobil áruházi kiadásban a frissítéseket a Google Play / Apple App Store kezeli.",
              "In mobile store builds, updates are managed by Google Play / Apple App Store.",
            )}
          </p>
          {android && (
            <button type="button" onClick={() => openExternal(ANDROID_STORE_URL)}>
              Google Play
            </button>
          )}
        </div>
      ) : (
        <>
          <div className="settings-card">
            <h4>{tr("Frissítési mód", "Update mode")}</h4>
            <div className="settings-actions" data-testid="updates-mode">
              {modes.map(([mode, hu, en]) => (
                <button
                  key={mode}
                  type="button"
                  data-mode={mode}
                  className={prefs.mode === mode ? "primary" : ""}
                  disabled={busy}
                  onClick={() =>
                    void savePrefs(
                      { ...prefs, mode },
                      trf("Frissítési mód mentve: {0}", "Update mode saved: {0}", [tr(hu, en)]),
                    )
                  }
                >
                  {tr(hu, en)}
                </button>
              ))}
            </div>
            <div className="settings-form">
              <Checkbox
                className="settings-check"
                checked={prefs.auto_backup_before_update}
                disabled={busy}
                onChange={(checked) => void savePrefs({ ...prefs, auto_backup_before_update: checked })}
                label={tr("Biztonsági mentés frissítés előtt", "Back up before updating")}
              />
              <label>
                {tr("Megtartott verziók", "Versions kept")}{" "}
                <Select
                  value={String(prefs.keep_rollback_count)}
                  disabled={busy}
                  testId="updates-keep"
                  onChange={(value) =>
                    void run(async () => {
                      setPrefs({
                        ...kDefaultPrefs,
                        ...(await api.updatesPrefsPut({
                          body: { ...prefs, keep_rollback_count: Number(value) },
                        })),
                      });
                      await reloadArchive();
                    })
                  }
                  options={[1, 2, 3, 5].map((count) => ({ value: String(count), label: count }))}
                />
              </label>
            </div>
          </div>
          <div className="settings-card" data-testid="updates-archive">
            <h4>{tr("Helyi visszaállítási archívum", "Local rollback archive")}</h4>
            <button
              type="button"
              disabled={busy}
              data-testid="updates_backup_current"
              onClick={() =>
                void run(async () => {
                  const saved = await api.updatesBackupCurrent();
                  await reloadArchive();
                  return trf("Helyi mentés elkészült: {0} ({1} MB)", "Backup saved: {0} ({1} MB)", [
                    saved?.version ?? "",
                    megabytes(saved?.size_bytes),
                  ]);
                })
              }
            >
              {tr("Jelenlegi verzió mentése", "Backup Current Version")}
            </button>
            <RestorePointList
              empty={rollbacks.length === 0}
              note={tr(
                "Még nincs helyi mentés. Kattints a fenti gombra vagy telepíts egy frissítést az automatikus mentéshez.",
                "No local backups yet. Click Backup Current Version above or install an update.",
              )}
              noteTestId="updates-rollbacks-empty"
              testId="updates-rollbacks"
            >
              {rollbacks.map((rollback) => (
                <li key={rollback.version} data-version={rollback.version}>
                  <span>
                    <strong>{rollback.version}</strong> · {rollback.kind} · {megabytes(rollback.size_bytes)} MB ·{" "}
                    {formatDateTime(rollback.saved_at_ms, bcp47)}
                  </span>
                  <RestoreDeleteButtons
                    disabled={busy}
                    restoreLabel={tr("Visszaállás", "Roll back")}
                    restoreTestId="updates_rollback_apply"
                    deleteTestId="updates-rollback-delete"
                    onRestore={() =>
                      void run(async () => {
                        const answer = await api.updatesRollbackApply({ body: { version: rollback.version } });
                        return (
                          answer?.detail ||
                          trf("Visszaállás elindítva: {0}", "Rollback started: {0}", [rollback.version])
                        );
                      })
                    }
                    onDelete={() =>
                      void run(async () => {
                        await api.updatesRollbackDelete(rollback.version).catch(() => undefined);
                        await reloadArchive();
                      })
                    }
                  />
                </li>
              ))}
            </RestorePointList>
          </div>
        </>
      )}
      <CompatibilityCard compatibility={compatibility} />
      <h4>{tr("Kiadások", "Releases")}</h4>
      <ReleaseList releases={status?.releases ?? []} busy={busy || updating} onInstall={install} />
    </section>
  );
}
