// The folder-sync module (`sync`, Dunmerel): engine state, the sync key, peers and LAN/VPN
// pairing, partners, the folders with their visibility per peer, tracked files, the sync trash
// and the engine's settings. It refreshes every 2.5 s; the last answers stay in the view cache so
// an opened-again view shows them at once.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useAnswerOrder } from "../../components/answer-order";
import { ArrowDownUp, Copy, Eye, EyeOff, KeyRound, Pause, Play, RefreshCw } from "lucide-react";
import { useI18n } from "../../i18n/I18nProvider";
import { serviceText } from "../../helpers/service-texts";
import "../../helpers/service-text-tables/folder-sync";
import "../../helpers/service-text-tables/relay";
import { relayStatusLine } from "../../helpers/relay-status";
import { api, hasRoute } from "../../shell/api";
import type { ModuleViewProps } from "../../shell/views";
import { LoadingPlaceholder } from "../../shell/LoadingPlaceholder";
import { readViewCache, writeViewCache } from "../../helpers/viewCache";
import { formatBytes } from "../../helpers/format";
import { errorText } from "../../components/error-text";
import { ServiceUnreachable } from "../../shell/connection";
import { askCommanderToOpen } from "../commander/kept-panes";
import { usePicker } from "../picker/usePicker";
import {
  folderLocation,
  intervalSecs,
  intervalTooLarge,
  kBridgedMode,
  kMaxIntervalSecs,
  maskedKey,
  stateLabel,
  matchDevice,
  selfDeviceKey,
  submitText,
  transferPercent,
  type DeviceRecord,
  type MeshState,
  type PartnerState,
  type SyncDashboard,
} from "./sync-rules";
import { DrivesButton, FoldersTab, OverviewTab, PartnersTab, type SyncActions } from "./SyncTabs";
import { FilesTab, TrashTab } from "./SyncFileTabs";
import { SettingsTab, type SettingsForm } from "./SyncSettingsTab";
import "./sync.css";
import { SubmitForm } from "../../components/SubmitForm";
import { useKeptTabs } from "../../components/useKeptTabs";
import { TabStrip } from "../../components/TabStrip";
import { isRecord, sessionSlot } from "../../helpers/kept-session";
import { TextInput } from "../../components/TextInput";

export const kSyncCacheKey = "dunmerel_v1";
const kRefreshMs = 2500;
const kTickMs = 1800;

type Tab = "overview" | "partners" | "folders" | "files" | "trash" | "settings";

interface Cached {
  data: SyncDashboard;
  devices: DeviceRecord[];
  mesh: MeshState | null;
  partnerState: PartnerState | null;
}

/** The partner routes, when the service has them. */
const kPartnerRoutes = hasRoute("partners_list");

async function loadPartners(): Promise<PartnerState> {
  const answer = await api.partnersList();
  const notice = typeof answer?.damaged_file_notice === "string" ? answer.damaged_file_notice : undefined;
  return { grants: answer?.grants ?? [], incoming: answer?.incoming ?? [], damaged_file_notice: notice };
}

// The settings form as the user left it unsaved, for the tab's session.
const keptSettingsEdit = sessionSlot<SettingsForm>("dunmerel_settings_edit", (stored) =>
  isRecord(stored) ? (stored as unknown as SettingsForm) : null,
);

export default function SyncView(props: ModuleViewProps) {
  const { tr, trf } = useI18n();
  const [cached] = useState(() => readViewCache<Cached>(kSyncCacheKey));
  const [data, setData] = useState<SyncDashboard | null>(cached?.data ?? null);
  const [devices, setDevices] = useState<DeviceRecord[]>(cached?.devices ?? []);
  const [mesh, setMesh] = useState<MeshState | null>(cached?.mesh ?? null);
  const [partners, setPartners] = useState<PartnerState | null>(cached?.partnerState ?? null);
  const [tab, setTab] = useState<Tab>("overview");
  // A tab left keeps what was typed in it (a pairing invitation, the partner form, a new folder's
  // name or a rename under way): its panel stays mounted, hidden.
  const keptTabs = useKeptTabs(tab);
  const [revealed, setRevealed] = useState(false);
  const [keyFormOpen, setKeyFormOpen] = useState(false);
  const [keyText, setKeyText] = useState("");
  const [status, setStatus] = useState<string | null>(null);
  // What the service reports (its last error, or that it cannot be reached) follows every
  // refresh; an action's refusal stays until the next action, so a refresh never hides it.
  const [serviceError, setServiceError] = useState<string | null>(null);
  const [actionError, setActionError] = useState<string | null>(null);
  const error = actionError ?? serviceError;
  const [copied, setCopied] = useState<string | null>(null);
  const [keptEdit] = useState(keptSettingsEdit.read);
  const [form, setForm] = useState<SettingsForm>(
    () => keptEdit ?? { sync_dir: "", device_name: "", sync_interval_secs: "15" },
  );
  const dirty = useRef(keptEdit !== null);
  // Settings edited and not saved outlive a visit to another module and a reload of the page:
  // kept while unsaved, shown again (still unsaved, so refreshes leave them) when the view opens.
  useEffect(() => {
    keptSettingsEdit.write(dirty.current ? form : null);
  }, [form]);
  // Counts the edits of the settings form: one made while a save runs is not in that save.
  const edits = useRef(0);
  const { picker, pickFolder } = usePicker();

  // Refreshes overlap (the timer's and an action's): the answers of one asked before the newest
  // shown must not put back what a later change altered (a folder just made would vanish).
  const askRefresh = useAnswerOrder();
  const refresh = useCallback(async () => {
    const request = askRefresh();
    const [dashboard, deviceList, meshState, partnerState] = await Promise.allSettled([
      api.syncDashboard() as Promise<SyncDashboard>,
      api
        .devicesList()
        .then((list: unknown) => (Array.isArray(list) ? (list as DeviceRecord[]) : []))
        .catch(() => [] as DeviceRecord[]),
      api.networkMeshGet() as Promise<MeshState>,
      kPartnerRoutes ? loadPartners() : Promise.reject(new Error("no partner routes")),
    ]);
    if (!request.show()) return;
    if (dashboard.status === "rejected") {
      setServiceError(errorText(dashboard.reason));
      return;
    }
    const next = dashboard.value;
    const nextDevices = deviceList.status === "fulfilled" ? deviceList.value : [];
    setData(next);
    setDevices(nextDevices);
    let nextMesh: MeshState | null = null;
    let nextPartners: PartnerState | null = null;
    setMesh((old) => (nextMesh = meshState.status === "fulfilled" ? meshState.value : old));
    setPartners((old) => (nextPartners = partnerState.status === "fulfilled" ? partnerState.value : old));
    setServiceError(next.last_error ?? null);
    if (!dirty.current) {
      setForm({
        sync_dir: next.sync_dir ?? "",
        device_name: next.device_name ?? "",
        sync_interval_secs: String(intervalSecs(next.sync_interval_secs)),
      });
    }
    // the setters above ran their updaters synchronously, so the kept states are known here
    writeViewCache(kSyncCacheKey, {
      data: next,
      devices: nextDevices,
      mesh: nextMesh,
      partnerState: nextPartners,
    } satisfies Cached);
  }, [askRefresh]);

  // A hidden window asks nothing (the service then sleeps); it asks at once when shown again.
  useEffect(() => {
    const tick = () => {
      if (document.visibilityState !== "hidden") void refresh();
    };
    tick();
    const timer = setInterval(tick, kRefreshMs);
    document.addEventListener("visibilitychange", tick);
    return () => {
      clearInterval(timer);
      document.removeEventListener("visibilitychange", tick);
    };
  }, [refresh]);

  const run = useCallback(
    async (text: string, work: () => Promise<unknown>): Promise<boolean> => {
      setStatus(text);
      setActionError(null);
      try {
        await work();
        await refresh();
        return true;
      } catch (failure) {
        // A request that never reached the service tells the service's state, which the next
        // good refresh clears; a refusal of the service stays until the next action.
        if (failure instanceof ServiceUnreachable) setServiceError(errorText(failure));
        else setActionError(errorText(failure));
        return false;
      } finally {
        setStatus(null);
      }
    },
    [refresh],
  );

  const copy = useCallback((what: string, text: string) => {
    void navigator.clipboard
      ?.writeText(text)
      .then(() => {
        setCopied(what);
        setTimeout(() => setCopied((shown) => (shown === what ? null : shown)), kTickMs);
      })
      .catch(() => {});
  }, []);

  const openInCommander = useCallback(
    (path: string, folder?: string) => {
      askCommanderToOpen(folderLocation(path, folder));
      props.onHome();
    },
    [props],
  );

  const self = useMemo(() => matchDevice(devices, data?.status?.endpoint_id, data?.device_name), [devices, data]);
  // The drive inventory focused on a machine (its device record's id, else its own key).
  const openModule = props.onOpenModule;
  const openDrives = openModule ? (deviceKey: string) => openModule("drives", { deviceName: deviceKey }) : undefined;
  const actions: SyncActions = { run, copy, copied, openInCommander, openDrives, refresh };

  if (!data) {
    return (
      <div className="sync-view" data-testid="sync-view" data-loading="1">
        {error && (
          <div className="sync-error" role="alert" data-testid="sync-error">
            {serviceText(error, tr)}
          </div>
        )}
        <LoadingPlaceholder moduleId="sync" />
      </div>
    );
  }

  const bridged = data.engine_mode === kBridgedMode;
  const peers = data.peers ?? [];
  const online = peers.filter((peer) => peer.online).length;
  const paused = data.status?.paused === true;
  const selfName = self?.custom_name?.trim() || data.device_name || tr("Ez a gép", "This Device");
  const transfer = data.active_transfer;
  const relayLine = relayStatusLine(data.relay, tr);
  const partnerCount = (partners?.grants.length ?? 0) + (partners?.incoming.length ?? 0);
  const tabs: Array<[Tab, string]> = [
    ["overview", tr("Áttekintés", "Overview")],
    ["partners", trf("Partnerek ({0})", "Partners ({0})", [partnerCount])],
    ["folders", trf("Mappák ({0})", "Folders ({0})", [(data.folders ?? []).length])],
    ["files", trf("Fájlok ({0})", "Files ({0})", [(data.files ?? []).length])],
    ["trash", trf("Kuka ({0})", "Trash ({0})", [(data.trash ?? []).length])],
    ["settings", tr("Beállítások", "Settings")],
  ];

  const saveSettings = async () => {
    if (intervalTooLarge(form.sync_interval_secs)) {
      setActionError(
        trf("A ciklus legfeljebb {0} másodperc lehet.", "The cycle can be at most {0} seconds.", [kMaxIntervalSecs]),
      );
      return;
    }
    const editsSaved = edits.current;
    const ok = await run(tr("Beállítások mentése…", "Saving settings…"), () =>
      api.syncUpdateSettings({
        body: {
          sync_dir: form.sync_dir.trim(),
          device_name: form.device_name.trim(),
          sync_interval_secs: intervalSecs(form.sync_interval_secs),
        },
      }),
    );
    // typed while the save ran: kept (the refresh leaves the form) for the next save
    if (ok && edits.current === editsSaved) {
      dirty.current = false;
      keptSettingsEdit.write(null);
    }
  };

  return (
    <div className="sync-view" data-testid="sync-view" data-loading="0">
      <header className="sync-head">
        <div className="sync-self">
          <h2>{selfName}</h2>
          <span className="sync-muted" data-testid="sync-endpoint">
            {data.status?.endpoint_id ?? ""}
          </span>
          {openDrives && <DrivesButton onClick={() => openDrives(selfDeviceKey(self))} />}
        </div>
        <div className="sync-actions">
          <button
            type="button"
            data-testid="sync-now"
            disabled={status !== null}
            onClick={() => void run(tr("Szinkron…", "Syncing…"), () => api.syncNow())}
          >
            <RefreshCw size={14} /> {tr("Szinkronizálás most", "Sync now")}
          </button>
          <button
            type="button"
            data-testid="sync-pause"
            disabled={status !== null}
            onClick={() => void run(tr("Állapot…", "Updating…"), () => api.syncTogglePause())}
          >
            {paused ? <Play size={14} /> : <Pause size={14} />}{" "}
            {paused ? tr("Folytatás", "Resume") : tr("Szünet", "Pause")}
          </button>
          {bridged && (
            <button
              type="button"
              data-testid="sync-reload"
              disabled={status !== null}
              onClick={() => void run(tr("Átváltás…", "Switching…"), () => api.syncReload())}
            >
              {tr("Váltás a beépített motorra", "Switch to embedded engine")}
            </button>
          )}
        </div>
      </header>

      <section className="sync-figures" data-testid="sync-figures">
        <Figure
          label={tr("Állapot", "State")}
          value={stateLabel(data.status?.state_label, tr)}
          warn={paused}
          testId="sync-state"
        />
        <Figure
          label={tr("Motor", "Engine")}
          value={bridged ? tr("Híd a v0.5.6 szolgáltatáshoz", "Bridge to v0.5.6 service") : tr("Beépített", "Embedded")}
        />
        <Figure
          label={tr("Társgépek online", "Peers online")}
          value={`${online} / ${peers.length}`}
          testId="sync-peer-count"
        />
        <Figure label={tr("Mappák", "Folders")} value={String((data.folders ?? []).length)} />
        <Figure label={tr("Követett fájlok", "Tracked files")} value={String((data.files ?? []).length)} />
        <Figure
          label={tr("Utolsó szinkron", "Last sync")}
          value={data.status?.last_sync || tr("még nem volt", "not yet")}
        />
      </section>

      {relayLine && data.relay?.state !== "none" && (
        <p className={`sync-relay ${relayLine.tone}`} data-testid="sync-relay" role="status">
          {relayLine.text}
          {relayLine.detail && <span className="sync-muted"> {relayLine.detail}</span>}
        </p>
      )}

      {transfer && (
        <section className="sync-transfer" data-testid="sync-transfer">
          <ArrowDownUp size={14} />
          <strong>{transfer.direction === "push" ? tr("↑ Küldés", "↑ Push") : tr("↓ Fogadás", "↓ Pull")}</strong>
          <span className="sync-ellipsis">{transfer.file_path}</span>
          <span className="sync-muted">{transfer.peer_name}</span>
          <span>
            {formatBytes(transfer.bytes_done ?? 0)} / {formatBytes(transfer.total_bytes ?? 0)}
          </span>
          <span>{formatBytes(transfer.speed_bps ?? 0)}/s</span>
          <progress max={100} value={transferPercent(transfer)} />
          <span>{transferPercent(transfer)}%</span>
        </section>
      )}

      <section className="sync-card sync-key" data-testid="sync-key-card">
        <h3>
          <KeyRound size={15} /> {tr("Varmello kulcs", "Varmello key")}
        </h3>
        <p className="sync-muted">
          {tr(
            "Ugyanez a kulcs kell minden gépen, amelyet szinkronizálni akarsz.",
            "Every machine you want to keep in step needs this same key.",
          )}
        </p>
        <div className="sync-row">
          <code className="sync-key-text" data-testid="sync-key">
            {maskedKey(data.key, revealed)}
          </code>
          <button
            type="button"
            className="icon-button"
            data-testid="sync-key-reveal"
            title={revealed ? tr("Elrejtés", "Hide") : tr("Megjelenítés", "Show")}
            onClick={() => setRevealed((shown) => !shown)}
          >
            {revealed ? <EyeOff size={14} /> : <Eye size={14} />}
          </button>
          <button
            type="button"
            data-testid="sync-key-copy"
            disabled={!data.key}
            onClick={() => copy("key", data.key ?? "")}
          >
            <Copy size={13} /> {copied === "key" ? tr("Másolva", "Copied") : tr("Másolás", "Copy")}
          </button>
          <button
            type="button"
            data-testid="sync-key-generate"
            disabled={status !== null}
            onClick={() =>
              void run(tr("Új kulcs generálása…", "Generating new key…"), () =>
                api.syncSetKey({ body: { generate: true } }),
              )
            }
          >
            {tr("Új kulcs", "New key")}
          </button>
          <button type="button" data-testid="sync-key-enter" onClick={() => setKeyFormOpen((open) => !open)}>
            {tr("Kulcs megadása", "Enter key")}
          </button>
        </div>
        {keyFormOpen && (
          <SubmitForm
            className="sync-row"
            testId="sync-key-form"
            onSubmit={() =>
              submitText(
                keyText,
                (key) =>
                  run(tr("Kulcs mentése…", "Saving key…"), () => api.syncSetKey({ body: { key, generate: false } })),
                () => {
                  setKeyFormOpen(false);
                  setKeyText("");
                },
              )
            }
          >
            <TextInput
              testId="sync-key-input"
              autoComplete="off"
              spellCheck={false}
              placeholder="VL-XXXX-XXXX-XXXX-XXXX-XXXX"
              value={keyText}
              onValue={setKeyText}
            />
            <button type="submit" data-testid="sync-key-save" disabled={keyText.trim() === "" || status !== null}>
              {tr("Mentés", "Save")}
            </button>
          </SubmitForm>
        )}
      </section>

      <div className="sync-line" data-testid="sync-line" role="status">
        {error ? (
          <span className="sync-error" data-testid="sync-error">
            {serviceText(error, tr)}
          </span>
        ) : (
          status && (
            <span className="sync-status" data-testid="sync-status">
              {status}
            </span>
          )
        )}
      </div>

      <TabStrip
        as="nav"
        className="sync-tabs"
        value={tab}
        onChange={setTab}
        tabs={tabs.map(([id, label]) => ({ id, label, testId: `sync-tab-${id}` }))}
      />

      <div className="sync-panel" data-testid={`sync-panel-${tab}`}>
        {keptTabs("overview", () => (
          <OverviewTab data={data} devices={devices} mesh={mesh} actions={actions} busy={status !== null} />
        ))}
        {keptTabs("partners", () => (
          <PartnersTab available={kPartnerRoutes} state={partners} actions={actions} busy={status !== null} />
        ))}
        {keptTabs("folders", () => (
          <FoldersTab data={data} actions={actions} busy={status !== null} />
        ))}
        {keptTabs("files", () => (
          <FilesTab
            files={data.files ?? []}
            leftOut={data.left_out ?? []}
            leftOutCount={data.left_out_count ?? 0}
            leftOutReasons={data.left_out_reasons ?? {}}
          />
        ))}
        {keptTabs("trash", () => (
          <TrashTab items={data.trash ?? []} actions={actions} busy={status !== null} />
        ))}
        {tab === "settings" && (
          <SettingsTab
            form={form}
            bridged={bridged}
            busy={status !== null}
            onChange={(change) => {
              dirty.current = true;
              edits.current += 1;
              setForm((old) => ({ ...old, ...change }));
            }}
            onBrowse={async () => {
              const chosen = await pickFolder(
                form.sync_dir ? folderLocation(form.sync_dir) : "local:///",
                tr("Szinkron mappa", "Sync directory"),
              );
              if (chosen) {
                dirty.current = true;
                edits.current += 1;
                setForm((old) => ({ ...old, sync_dir: chosen.replace(/^local:\/\//, "") }));
              }
            }}
            onSave={() => void saveSettings()}
          />
        )}
      </div>
      {picker}
    </div>
  );
}

function Figure({
  label,
  value,
  warn = false,
  testId,
}: {
  label: string;
  value: string;
  warn?: boolean;
  testId?: string;
}) {
  return (
    <div className={`sync-figure${warn ? " warn" : ""}`} data-testid={testId}>
      <span className="sync-figure-label">{label}</span>
      <strong className="sync-figure-value">{value}</strong>
    </div>
  );
}
