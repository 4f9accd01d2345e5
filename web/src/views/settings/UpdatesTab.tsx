// The settings' updates section: the running and latest version, a check, the download with its
// progress, the staged package and its install, the preferences and the rollback points.
import { useCallback, useEffect, useState } from "react";
import { api } from "../../shell/api";
import { useI18n } from "../../i18n/I18nProvider";

interface ReleaseAsset {
  name: string;
  download_url: string;
  sha256?: string | null;
}
interface Release {
  tag: string;
  is_newer: boolean;
  assets: ReleaseAsset[];
  recommended_download_url?: string | null;
  recommended_asset_name?: string | null;
}
interface UpdateStatus {
  current_version: string;
  repo: string;
  latest_version?: string | null;
  update_available: boolean;
  staged_version?: string | null;
  last_error?: string | null;
  last_checked_ms: number;
  releases: Release[];
}
interface UpdatePrefs {
  mode: string;
  check_interval_hours: number;
  keep_rollback_count: number;
  auto_backup_before_update: boolean;
}
interface Progress {
  active: boolean;
  phase: string;
  percent: number;
  message: string;
  error?: string | null;
}
interface Rollback {
  version: string;
  kind: string;
  size_bytes: number;
  saved_at_ms: number;
}

export function UpdatesTab() {
  const { tr } = useI18n();
  const [status, setStatus] = useState<UpdateStatus | null>(null);
  const [prefs, setPrefs] = useState<UpdatePrefs | null>(null);
  const [progress, setProgress] = useState<Progress | null>(null);
  const [rollbacks, setRollbacks] = useState<Rollback[]>([]);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const reload = useCallback(async () => {
    const [s, p, r] = await Promise.all([api.updatesStatus(), api.updatesPrefsGet(), api.updatesRollbacksList()]);
    setStatus(s);
    setPrefs(p);
    setRollbacks(r);
    // A damaged preferences file was set aside: the defaults shown are not the user's.
    const notice = (p as { damaged_file_notice?: string } | null)?.damaged_file_notice;
    if (notice) setError(notice);
  }, []);
  useEffect(() => {
    void reload().catch((failure) => setError(String((failure as Error).message)));
  }, [reload]);
  useEffect(() => {
    if (!busy && !progress?.active) return;
    const timer = window.setInterval(() => void api.updatesProgress().then(setProgress), 300);
    return () => window.clearInterval(timer);
  }, [busy, progress?.active]);

  const run = async (work: () => Promise<unknown>) => {
    setBusy(true);
    setError(null);
    try {
      await work();
    } catch (failure) {
      setError(String((failure as Error).message));
    } finally {
      setProgress(await api.updatesProgress().catch(() => null));
      await reload().catch(() => {});
      setBusy(false);
    }
  };
  const newest = status?.releases.find((release) => release.is_newer);
  const savePrefs = (next: UpdatePrefs) => run(async () => setPrefs(await api.updatesPrefsPut({ body: next })));

  return (
    <section className="settings-section" data-testid="settings-updates">
      <h3>{tr("Frissítések", "Updates")}</h3>
      {status && (
        <dl className="settings-facts">
          <dt>{tr("Telepített verzió", "Installed version")}</dt>
          <dd data-testid="updates-current">{status.current_version}</dd>
          <dt>{tr("Legújabb kiadás", "Latest release")}</dt>
          <dd data-testid="updates-latest">{status.latest_version ?? "—"}</dd>
          <dt>{tr("Forrás", "Source")}</dt>
          <dd>{status.repo}</dd>
          <dt>{tr("Előkészítve", "Staged")}</dt>
          <dd data-testid="updates-staged">{status.staged_version ?? "—"}</dd>
        </dl>
      )}
      {status?.last_error && <p className="settings-note">{status.last_error}</p>}
      <div className="settings-actions">
        <button type="button" disabled={busy} onClick={() => run(() => api.updatesCheck())} data-testid="updates-check">
          {tr("Frissítés keresése", "Check for updates")}
        </button>
        {newest?.recommended_download_url && (
          <button
            type="button"
            disabled={busy}
            data-testid="updates-stage"
            onClick={() =>
              run(() =>
                api.updatesInstall({
                  body: {
                    download_url: newest.recommended_download_url,
                    asset_name: newest.recommended_asset_name ?? null,
                    tag: newest.tag,
                    stage_only: true,
                  },
                }),
              )
            }
          >
            {tr("Letöltés és ellenőrzés", "Download and verify")} {newest.tag}
          </button>
        )}
        {status?.staged_version && (
          <button type="button" className="primary" disabled={busy} onClick={() => run(() => api.updatesApplyStaged())}>
            {tr("Telepítés és újraindítás", "Install and restart")}
          </button>
        )}
      </div>
      {progress && progress.phase !== "idle" && (
        <div className="settings-progress" data-testid="updates-progress" data-phase={progress.phase}>
          <progress max={100} value={progress.percent} />
          <span>{progress.error ?? progress.message}</span>
        </div>
      )}
      {error && (
        <p className="settings-error" role="alert" data-testid="updates-error">
          {error}
        </p>
      )}
      {prefs && (
        <div className="settings-form">
          <label>
            {tr("Automatikus frissítés", "Automatic updates")}
            <select
              value={prefs.mode}
              data-testid="updates-mode"
              onChange={(event) => void savePrefs({ ...prefs, mode: event.target.value })}
            >
              <option value="notify">{tr("Értesítés és előkészítés", "Notify and stage")}</option>
              <option value="auto">{tr("Automatikus telepítés", "Install automatically")}</option>
              <option value="manual">{tr("Kézi", "Manual")}</option>
            </select>
          </label>
          <label>
            {tr("Ellenőrzés gyakorisága (óra)", "Check every (hours)")}
            <input
              type="number"
              min={1}
              max={168}
              value={prefs.check_interval_hours}
              onChange={(event) => void savePrefs({ ...prefs, check_interval_hours: Number(event.target.value) || 1 })}
            />
          </label>
          <label>
            {tr("Megtartott visszaállítási pontok", "Rollback points kept")}
            <input
              type="number"
              min={1}
              max={10}
              value={prefs.keep_rollback_count}
              onChange={(event) => void savePrefs({ ...prefs, keep_rollback_count: Number(event.target.value) || 1 })}
            />
          </label>
          <label className="settings-check">
            <input
              type="checkbox"
              checked={prefs.auto_backup_before_update}
              onChange={(event) => void savePrefs({ ...prefs, auto_backup_before_update: event.target.checked })}
            />
            {tr("Mentés a frissítés előtt", "Back up before updating")}
          </label>
        </div>
      )}
      <h4>{tr("Visszaállítási pontok", "Rollback points")}</h4>
      {rollbacks.length === 0 ? (
        <p className="settings-note">{tr("Nincs tárolt verzió.", "No stored versions.")}</p>
      ) : (
        <ul className="settings-list" data-testid="updates-rollbacks">
          {rollbacks.map((rollback) => (
            <li key={rollback.version}>
              <span>
                {rollback.version} · {rollback.kind} · {(rollback.size_bytes / 1048576).toFixed(1)} MiB
              </span>
              <button
                type="button"
                disabled={busy}
                onClick={() => run(() => api.updatesRollbackDelete(rollback.version))}
              >
                {tr("Törlés", "Delete")}
              </button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
