// The cloud sync centre: a sign-in card while signed out, the set-up wizard (presets, size
// estimate, first push) while cloud sync is off, else the active centre (usage, push and pull,
// the sync scope, a refused push's conflict with its counts, and the checkpoint timeline).
import { serviceText } from "../../helpers/service-texts";
import "../../helpers/service-text-tables/profile-history";
import { useCallback, useEffect, useRef, useState } from "react";
import { api } from "../../shell/api";
import { readLocal, writeLocal } from "../../shell/storage";
import { useI18n } from "../../i18n/I18nProvider";
import { formatDateTime } from "../../helpers/format";
import { BackupPanel } from "./BackupPanel";
import {
  applyPreset,
  difference,
  effectiveMask,
  estimateKb,
  kDismissKey,
  kSyncCategories,
  kWifiOnlyKey,
  showStayLocal,
  type Preset,
  splitImportAnswer,
  wifiOnlyStart,
} from "./sync-centre-rules";
import { conflictOf, runProfileRequest } from "./profile-rules";
import { saveProfilePatch } from "../../shell/profile-document";
import { withMaskEdits } from "./working-profile";
import { errorText } from "../../components/error-text";
import { Checkbox } from "../../components/Checkbox";
import { EnterInput } from "../../components/EnterInput";
import { keptSlot, useKeptState } from "../../helpers/kept-state";
import { RestoreDeleteButtons } from "./RestoreDeleteButtons";
import { RestorePointList } from "./RestorePointList";
// The centre is drawn in the control deck too, where the settings dialog's styles are not loaded.
import "./settings.css";

type Doc = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any

export type SyncState = "conflict" | "syncing" | "local" | "ready";

export interface SyncCentreProps {
  authenticated: boolean;
  desktop: boolean;
  /** The phone layout: the wizard also offers the Wi-Fi-only switch. */
  phone?: boolean;
  cloudTotalBytes: number;
  cloudUsedBytes: number;
  onSignIn: () => void;
  onOpenSettings?: () => void;
  onState?: (state: SyncState) => void;
  /** Applies a pulled or restored profile document to the interface (theme, language, layout). */
  onApplyProfile?: (profile: Record<string, unknown>) => void;
  /** The frame's toast: each outcome is told there too, so it is seen after the deck closes. */
  onToast?: (text: string) => void;
}

const kRows: Array<[string, string, string]> = [
  ["workspaces", "Munkaterek", "Workspaces"],
  ["projects", "Projektek", "Projects"],
  ["notes", "Jegyzetek", "Notes"],
  ["drives", "Meghajtók", "Drives"],
  ["agents", "Ügynökök", "Agents"],
  ["total_items", "Összes elem", "Total items"],
];
/** The push conflict the centre last met, kept for the window's life: the centre is drawn only
 *  while the control deck shows its tab, and the conflict waits there, and in the header's sync
 *  state, until a later push, pull or restore resolves it. */
const keptConflict = keptSlot<Doc | null>("sync-centre-conflict", () => null);

const mib = (bytes: number) => bytes / 1_048_576;

export function SyncCentre(props: SyncCentreProps) {
  const { tr, trf, bcp47 } = useI18n();
  const [profile, setStoredProfile] = useState<Doc | null>(null);
  const [history, setHistory] = useState<Doc[]>([]);
  const [conflict, setShownConflict] = useState<Doc | null>(keptConflict.read);
  const setConflict = useCallback((found: Doc | null) => {
    keptConflict.write(found);
    setShownConflict(found);
  }, []);
  const [edited, setEdited] = useState<Record<string, boolean> | null>(null);
  // A profile document that arrives (loaded, saved, pushed, pulled or restored) carries the mask
  // the boxes show from then on: a mask edited before it would otherwise stay ticked and be
  // written back over the arrived one by the next change of the scope.
  const setProfile = useCallback((doc: Doc | null) => {
    setStoredProfile(doc);
    setEdited(null);
  }, []);
  const [busy, setBusy] = useState(false);
  const [notice, setNotice] = useState<string | null>(null);
  // The checkpoint's name as typed is there again when the deck is opened anew.
  const [checkpoint, setCheckpoint] = useKeptState("sync.checkpoint", "");
  const [showAll, setShowAll] = useState(false);
  const [scopeOpen, setScopeOpen] = useState(false);
  const [jsonOpen, setJsonOpen] = useState(false);
  const [developerView, setDeveloperView] = useState(false);
  const [wifiOnly, setWifiOnly] = useState(() => wifiOnlyStart(readLocal(kWifiOnlyKey), props.phone === true));
  const [stayLocal, setStayLocal] = useState(() => showStayLocal(localStorage.getItem(kDismissKey), Date.now()));

  const refreshHistory = useCallback(() => {
    void api.profileHistoryList().then(
      (list: unknown) => setHistory(Array.isArray(list) ? list : []),
      () => undefined,
    );
  }, []);
  useEffect(() => {
    void api.profileGet().then(setProfile, () => undefined);
    refreshHistory();
  }, [refreshHistory, setProfile]);

  const mask = edited ?? effectiveMask(profile?.sync_mask);
  // The face follows the stored profile's mask only: a wizard preset also ticks cloud sync in the
  // edited mask, which must not leave the wizard before the first push has saved it.
  const enabled =
    profile?.sync_mask && typeof profile.sync_mask === "object" && profile.sync_mask.cloud_sync_enabled === true;
  const { onState, authenticated } = props;
  // A conflict is the signed-in account's: signed out there is nothing left to resolve.
  useEffect(() => {
    if (!authenticated) setConflict(null);
  }, [authenticated, setConflict]);
  const settled: SyncState = conflict ? "conflict" : !authenticated && !enabled ? "local" : "ready";
  const settledRef = useRef(settled);
  settledRef.current = settled;
  useEffect(() => {
    onState?.(busy ? "syncing" : settled);
  }, [busy, settled, onState]);
  // Closed while a push runs: the header must not keep showing "syncing".
  useEffect(() => () => onState?.(settledRef.current), [onState]);

  // An outcome stays as a line in the centre and is a toast of the frame.
  const say = (text: string | null) => {
    setNotice(text);
    if (text) props.onToast?.(text);
  };
  const act = (work: () => Promise<string | null>) => {
    setNotice(null);
    return runProfileRequest(work, {
      setBusy,
      say,
      onConflict: (found) => {
        setConflict(found);
        say(tr("Verzióütközés — válassz megoldást a Szinkron fülön!", "Sync conflict — resolve in the Sync tab!"));
      },
      onFailure: (failure) => say(serviceText(errorText(failure), tr)),
      after: refreshHistory,
    });
  };
  // A checkpoint named as typed (else the manual name); the name field is cleared once it is made.
  const createCheckpoint = () =>
    act(async () => {
      await api.profileHistoryCreate({
        body: { label: checkpoint.trim() || tr("Kézi mentési pont", "Manual checkpoint") },
      });
      setCheckpoint("");
      return tr("Visszaállítási pont létrehozva.", "Restore checkpoint created.");
    });
  // The centre edits the sync mask only: it goes onto the service's current document, so what
  // the service or another window put there since the centre opened is kept.
  const save = async (doc: Doc) => {
    const saved: Doc = await saveProfilePatch((current) => withMaskEdits(current, { sync_mask: doc.sync_mask }));
    setProfile(saved);
    return saved;
  };
  // A decrypted backup replaces the document on purpose: the answer becomes the centre's profile
  // (a later push saves its mask, not the one from before) and the history follows.
  const restore = async (doc: unknown) => {
    const saved: Doc = await api.profilePut({ body: doc });
    setProfile(saved);
    refreshHistory();
    return saved;
  };
  // The conflict box hides while a push runs; a push that fails for another reason (the service
  // gone, the cloud refusing) puts the conflict back, so that it can still be resolved.
  const push = (doc: Doc, force = false) => {
    const pending = conflict;
    return act(async () => {
      setConflict(null);
      try {
        await save(doc);
        const answer: Doc = await api.profileCloudPush({ body: force ? { force: true } : {} });
        setProfile(answer?.profile ?? answer);
      } catch (failure) {
        if (!conflictOf(failure)) setConflict(pending);
        throw failure;
      }
      setConflict(null);
      return tr("Quendrial Zozuz felhőbe szinkronizálva!", "Synced to Quendrial Zozuz cloud!");
    });
  };
  // A pulled or restored document becomes the centre's profile and is applied to the interface.
  const adopt = (doc: Doc | null) => {
    setProfile(doc);
    if (doc) props.onApplyProfile?.(doc);
  };
  const pull = () =>
    act(async () => {
      if (profile) await save(profile);
      const { profile: pulled, notice } = splitImportAnswer(await api.profileCloudPull({ body: {} }), trf);
      adopt((pulled?.profile as Doc | undefined) ?? pulled ?? null);
      setConflict(null);
      return [tr("Beállítások letöltve a Quendrial Zozuz-ből!", "Settings pulled from Quendrial Zozuz!"), notice]
        .filter(Boolean)
        .join(" ");
    });

  const rows = kSyncCategories.filter((c) => props.desktop || c.key !== "drives");

  if (!props.authenticated) {
    return (
      <div className="sync-centre" data-testid="sync-centre-signin">
        <h3>{tr("Felhő szinkron", "Cloud sync")}</h3>
        <p>
          {tr(
            "Jelentkezz be a Quendrial ID fiókoddal a profil felhő szinkronjához.",
            "Sign in with your Quendrial ID to synchronise your profile with the cloud.",
          )}
        </p>
        <div className="settings-actions">
          <button type="button" onClick={props.onSignIn}>
            {tr("Bejelentkezés", "Sign in")}
          </button>
          {stayLocal && (
            <button
              type="button"
              data-testid="sync-stay-local"
              onClick={() => {
                localStorage.setItem(kDismissKey, String(Date.now()));
                setStayLocal(false);
              }}
            >
              {tr("Helyi módban maradok", "Stay in Local Mode")}
            </button>
          )}
        </div>
        {profile && <BackupPanel collapsible busy={busy} onSave={restore} />}
      </div>
    );
  }

  if (!enabled) {
    const kb = estimateKb(mask, props.desktop);
    const total = props.cloudTotalBytes > 0 ? Math.round(mib(props.cloudTotalBytes)) : 100;
    const preset = (name: Preset) => setEdited(applyPreset(mask, name));
    return (
      <div className="sync-centre" data-testid="sync-centre-wizard">
        <h3>{tr("Felhő szinkron beállítása", "Set up cloud sync")}</h3>
        <div className="settings-actions">
          <button type="button" data-testid="sync-preset-recommended" onClick={() => preset("recommended")}>
            {tr("Ajánlott", "Recommended")}
          </button>
          {props.desktop && (
            <button type="button" onClick={() => preset("drives_only")}>
              {tr("Csak meghajtók", "Drives only")}
            </button>
          )}
          <button type="button" data-testid="sync-preset-prefs" onClick={() => preset("prefs_only")}>
            {tr("Csak beállítások", "Preferences only")}
          </button>
        </div>
        <div className="settings-form">
          {rows.map((row) => (
            <Checkbox
              key={row.key}
              className="settings-check"
              checked={mask[row.key] === true}
              onChange={(checked) => setEdited({ ...mask, [row.key]: checked })}
              label={
                <>
                  {tr(row.hu, row.en)} <small>{row.kb} KB</small>
                </>
              }
            />
          ))}
        </div>
        {props.phone && (
          <Checkbox
            className="settings-check"
            testId="sync-wifi-only"
            checked={wifiOnly}
            onChange={(checked) => {
              setWifiOnly(checked);
              writeLocal(kWifiOnlyKey, String(checked));
            }}
            label={tr("Szinkron csak Wi-Fi-n", "Sync on Wi-Fi only")}
          />
        )}
        <p data-testid="sync-estimate">
          ~{(kb / 1024).toFixed(1)} MB / {total} MB
        </p>
        <button
          type="button"
          data-testid="sync-enable"
          disabled={busy || !profile}
          onClick={() => profile && void push({ ...profile, sync_mask: { ...mask, cloud_sync_enabled: true } })}
        >
          {busy ? tr("Szinkron indul…", "Syncing…") : tr("Szinkron bekapcsolása", "Turn on cloud sync")}
        </button>
        {notice && <p data-testid="sync-notice">{notice}</p>}
      </div>
    );
  }

  const etag = typeof profile?.etag === "string" ? profile.etag.replace(/"/g, "").slice(0, 8) : "";
  const shown = showAll ? history : history.slice(0, 8);
  return (
    <div className="sync-centre" data-testid="sync-centre-active">
      <p data-testid="sync-usage">
        {mib(props.cloudUsedBytes).toFixed(1)}MB / {Math.round(mib(props.cloudTotalBytes))}MB
        {etag && ` · ETag ${etag}`}
      </p>
      <div className="settings-actions">
        <button
          type="button"
          data-testid="sync-push"
          disabled={busy || !profile}
          onClick={() => profile && void push(profile)}
        >
          {tr("Mentés felhőbe", "Push Now")}
        </button>
        <button type="button" data-testid="sync-pull" disabled={busy || !profile} onClick={() => void pull()}>
          {tr("Frissítés felhőből", "Pull Now")}
        </button>
        <button type="button" data-testid="sync-scope-toggle" onClick={() => setScopeOpen(!scopeOpen)}>
          {tr("Szinkron hatóköre", "Sync scope")}
        </button>
        {props.onOpenSettings && (
          <button type="button" onClick={props.onOpenSettings}>
            {tr("Beállítások", "Settings")}
          </button>
        )}
      </div>
      {scopeOpen && (
        <div className="settings-form" data-testid="sync-scope">
          {rows.map((row) => (
            <Checkbox
              key={row.key}
              className="settings-check"
              checked={mask[row.key] === true}
              onChange={(checked) => {
                const next = { ...mask, [row.key]: checked };
                setEdited(next);
                if (profile) void save({ ...profile, sync_mask: next }).then(refreshHistory, () => undefined);
              }}
              label={tr(row.hu, row.en)}
            />
          ))}
        </div>
      )}
      {conflict && profile && (
        <div className="settings-conflict" data-testid="sync-conflict">
          <p>{String(conflict.reason ?? "")}</p>
          <table>
            <thead>
              <tr>
                <th />
                <th>{tr("Helyi", "Local")}</th>
                <th>{tr("Felhő", "Cloud")}</th>
                <th>Δ</th>
              </tr>
            </thead>
            <tbody>
              {kRows.map(([key, hu, en]) => {
                const local = Number(conflict.local_summary?.[key] ?? 0);
                const cloud = Number(conflict.remote_summary?.[key] ?? 0);
                const cell = difference(local, cloud);
                return (
                  <tr key={key}>
                    <td>{tr(hu, en)}</td>
                    <td>{local}</td>
                    <td>{cloud}</td>
                    <td style={cell.color ? { color: cell.color } : undefined}>{cell.text}</td>
                  </tr>
                );
              })}
            </tbody>
          </table>
          <button type="button" className="link-button" onClick={() => setJsonOpen(!jsonOpen)}>
            JSON
          </button>
          {jsonOpen && (
            <pre className="settings-pre">
              {JSON.stringify(
                {
                  reason: conflict.reason,
                  local_summary: conflict.local_summary,
                  remote_summary: conflict.remote_summary,
                  local_etag: profile.etag ?? null,
                  local_updated_at_ms: profile.updated_at_ms,
                },
                null,
                2,
              )}
            </pre>
          )}
          <div className="settings-actions">
            <button type="button" data-testid="sync-keep-both" disabled={busy} onClick={() => void pull()}>
              {tr("Mindkettő megőrzése (Biztonságos összefésülés)", "Keep Both (Pull & Merge Safely)")}
            </button>
            <button
              type="button"
              data-testid="sync-force-push"
              disabled={busy}
              onClick={() => void push(profile, true)}
            >
              {tr("Helyi megtartása (Force Push)", "Keep Local (Force Push)")}
            </button>
          </div>
        </div>
      )}
      {notice && <p data-testid="sync-notice">{notice}</p>}

      <h4>{tr("Mentési pontok", "Checkpoints")}</h4>
      <div className="settings-actions">
        <EnterInput
          testId="sync-checkpoint-name"
          value={checkpoint}
          onValue={setCheckpoint}
          placeholder={tr("Név", "Name")}
          onEnter={() => {
            if (!busy) void createCheckpoint();
          }}
        />
        <button type="button" data-testid="sync-checkpoint" disabled={busy} onClick={() => void createCheckpoint()}>
          {tr("Mentési pont", "Checkpoint")}
        </button>
        <button type="button" onClick={refreshHistory}>
          {tr("Frissítés", "Refresh")}
        </button>
        <Checkbox
          className="settings-check"
          testId="sync-developer-view"
          checked={developerView}
          onChange={setDeveloperView}
          label={tr("Fejlesztői nézet", "Developer view")}
        />
      </div>
      <RestorePointList
        empty={history.length === 0}
        note={tr(
          "Még nincs mentési pont — kattints a 'Mentési pont' vagy 'Mentés felhőbe' gombra az első verzió rögzítéséhez.",
          "No snapshots yet — create a checkpoint or push to cloud to start version history.",
        )}
        ordered
        className="settings-list sync-timeline"
        testId="sync-timeline"
      >
        {shown.map((entry, index) => {
          const cloudLane = /cloud|push|pull/.test(String(entry.source ?? ""));
          const summary: Doc = entry.summary ?? {};
          return (
            <li key={String(entry.id)} className={cloudLane ? "lane-cloud" : "lane-local"}>
              <span>
                <span className="settings-badge">{cloudLane ? tr("Felhő", "Cloud") : tr("Helyi", "Local")}</span>
                {index === 0 && <span className="settings-badge">HEAD</span>} <strong>{entry.label}</strong> ·{" "}
                {entry.source} · {formatDateTime(entry.created_at_ms, bcp47)} ·{" "}
                {trf(
                  "{0} elem, {1} munkatér, {2} projekt, {3} jegyzet",
                  "{0} items, {1} workspaces, {2} projects, {3} notes",
                  [summary.total_items ?? 0, summary.workspaces ?? 0, summary.projects ?? 0, summary.notes ?? 0],
                )}
                {developerView && (
                  <code className="sync-entry-dev" data-testid="sync-entry-dev">
                    {" · "}
                    {String(entry.id ?? "").slice(0, 10)} · {(Number(entry.size_bytes ?? 0) / 1024).toFixed(1)} KB
                  </code>
                )}
              </span>
              <RestoreDeleteButtons
                disabled={busy}
                onRestore={() =>
                  void act(async () => {
                    const restored = splitImportAnswer(await api.profileHistoryRestore(entry.id), trf);
                    adopt(restored.profile ?? (await api.profileGet()));
                    setConflict(null);
                    return [tr("Korábbi verzió visszaállítva!", "Previous version restored!"), restored.notice]
                      .filter(Boolean)
                      .join(" ");
                  })
                }
                onDelete={() =>
                  void act(async () => {
                    await api.profileHistoryDelete(entry.id);
                    return null;
                  })
                }
              />
            </li>
          );
        })}
      </RestorePointList>
      {history.length > 8 && !showAll && (
        <button type="button" data-testid="sync-show-all" onClick={() => setShowAll(true)}>
          {trf("Összes ({0}) verzió mutatása", "Show all ({0})", [history.length])}
        </button>
      )}
      {profile && <BackupPanel collapsible busy={busy} onSave={restore} />}
    </div>
  );
}
