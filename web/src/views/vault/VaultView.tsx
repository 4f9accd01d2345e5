// The vault (module `vault`, Brastonel): the 3-2-1 catalogue of indexed volumes with a global
// file search, the encrypted secret store, sealed ".qvvault" file containers, the hash-chained
// audit log with its export, and the sign-in to the identity service. Typed secrets, passwords
// and recovery phrases live only in this component's state: never in storage, logs or the
// profile document.
import { KeyRound, Lock, LockOpen, ShieldCheck } from "lucide-react";
import { useCallback, useEffect, useMemo, useState } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { api, queryString } from "../../shell/api";
import { downloadWithToken } from "../commander/downloads";
import type { ModuleViewProps } from "../../shell/views";
import { formatBytes, formatDateTime } from "../../helpers/format";
import { readViewCache, writeViewCache } from "../../helpers/viewCache";
import { errorText } from "../commander/Modal";
import { LoadingPlaceholder } from "../../shell/LoadingPlaceholder";
import { coverageShares, folderPathOf, parentLocation, type AuditChain } from "./vault-rules";
import "../../styles/commander.css";
import "../../styles/storage.css";

const kCacheKey = "brastonel_v1";

/** Hands a file made in the page to the browser's download. */
function downloadBlob(blob: Blob, name: string): void {
  const address = URL.createObjectURL(blob);
  const anchor = document.createElement("a");
  anchor.href = address;
  anchor.download = name;
  document.body.appendChild(anchor);
  anchor.click();
  anchor.remove();
  window.setTimeout(() => URL.revokeObjectURL(address), 60_000);
}

interface VaultStatus {
  initialized: boolean;
  unlocked: boolean;
  pq_key_id?: string;
  auto_lock_minutes?: number;
  total_volumes?: number;
  red_files?: number;
  yellow_files?: number;
  green_files?: number;
}
interface Volume {
  id: string;
  label: string;
  mount_path?: string;
  is_cloud?: boolean;
  is_online?: boolean;
  file_count?: number;
}
interface Secret {
  id: string;
  name: string;
  kind: string;
  preview?: string;
}
interface Container {
  id: string;
  label: string;
  original_name: string;
  original_size: number;
  original_blake3: string;
  pq_key_id?: string;
}
interface Hit {
  volume_id: string;
  volume_label: string;
  is_online: boolean;
  name: string;
  rel_path: string;
  catalog_uri: string;
  local_uri?: string;
  size: number;
  copy_count: number;
  has_cloud?: boolean;
  copy_volumes?: string[];
}
interface Cached {
  status: VaultStatus;
  volumes: Volume[];
  secrets: Secret[];
  containers: Container[];
}

interface IdentityConfig {
  issuer_url: string;
  client_id: string;
  account_email: string;
  subject_id: string;
  connected: boolean;
  scopes: string;
  org_id: string;
  fixed_redirect_port: number | null;
  custom_endpoints: Record<string, string> | null;
  allow_insecure_http_issuer: boolean;
}
const kEndpointKeys = [
  "authorization_endpoint",
  "token_endpoint",
  "userinfo_endpoint",
  "jwks_uri",
  "revocation_endpoint",
  "end_session_endpoint",
];
const kProductionIssuer = "https://id.quendrial.app";
const kDefaultScopes = "openid profile email offline_access";
const kDefaultIdentity: IdentityConfig = {
  issuer_url: kProductionIssuer,
  client_id: "quendrial-space",
  account_email: "",
  subject_id: "",
  connected: false,
  scopes: kDefaultScopes,
  org_id: "",
  fixed_redirect_port: null,
  custom_endpoints: null,
  allow_insecure_http_issuer: false,
};
function withIdentityDefaults(config: Partial<IdentityConfig>): IdentityConfig {
  return {
    ...kDefaultIdentity,
    ...config,
    scopes: config.scopes?.trim() ? config.scopes : kDefaultScopes,
    org_id: config.org_id ?? "",
    fixed_redirect_port: config.fixed_redirect_port ?? null,
    custom_endpoints: config.custom_endpoints ?? null,
    allow_insecure_http_issuer: !!config.allow_insecure_http_issuer,
  };
}

type Tab = "catalog" | "search" | "secrets" | "containers" | "audit" | "quendrial";
const kAuditActions = ["", "vault", "transfer", "file", "drive", "sync", "queue", "egress"];

const kTabs: readonly Tab[] = ["catalog", "search", "secrets", "containers", "audit", "quendrial"];
const handedTab = (tab: string | undefined): Tab | null => (kTabs.includes(tab as Tab) ? (tab as Tab) : null);

export default function VaultView(props: ModuleViewProps) {
  const { tr, trf, bcp47 } = useI18n();
  const cached = useMemo(() => readViewCache<Cached>(kCacheKey), []);
  // The frame may ask for a tab (Ctrl+K the search, a tray entry its own); the catalogue otherwise.
  const [tab, setTab] = useState<Tab>(() => handedTab(props.moduleHandOver?.tab) ?? "catalog");
  const handOver = props.moduleHandOver;
  useEffect(() => {
    const wanted = handedTab(handOver?.tab);
    if (wanted) setTab(wanted);
  }, [handOver]);
  const [status, setStatus] = useState<VaultStatus | null>(cached?.status ?? null);
  const [volumes, setVolumes] = useState<Volume[]>(cached?.volumes ?? []);
  const [secrets, setSecrets] = useState<Secret[]>(cached?.secrets ?? []);
  const [containers, setContainers] = useState<Container[]>(cached?.containers ?? []);
  const [loaded, setLoaded] = useState(cached !== null);
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  // The scan form. Until the user types a location, it is the commander's active folder.
  const [typedScanUri, setScanUri] = useState<string | null>(null);
  const scanUri = typedScanUri ?? props.activeLocalUri ?? "local:///";
  const [scanLabel, setScanLabel] = useState("");
  const [cloudMirror, setCloudMirror] = useState(false);
  const [scanStarted, setScanStarted] = useState<number | null>(null);
  const [elapsed, setElapsed] = useState(0);
  // Search
  const [query, setQuery] = useState("");
  const [hits, setHits] = useState<Hit[]>([]);
  // Secrets: typed values stay in memory only.
  const [password, setPassword] = useState("");
  const [phrase, setPhrase] = useState("");
  const [recovery, setRecovery] = useState<string | null>(null);
  const [copied, setCopied] = useState(false);
  const [secretName, setSecretName] = useState("");
  const [secretKind, setSecretKind] = useState("ai_api");
  const [secretValue, setSecretValue] = useState("");
  const [revealed, setRevealed] = useState<Record<string, string>>({});
  // Containers
  const [sourcePath, setSourcePath] = useState("");
  const [containerLabel, setContainerLabel] = useState("");
  const [removeSource, setRemoveSource] = useState(false);
  // Likewise the folder containers are decrypted into (a plain path).
  const [typedDecryptFolder, setDecryptFolder] = useState<string | null>(null);
  const decryptFolder = typedDecryptFolder ?? folderPathOf(props.activeLocalUri);
  const [containerBusy, setContainerBusy] = useState(false);
  // Audit
  const [auditAction, setAuditAction] = useState("");
  const [auditText, setAuditText] = useState("");
  const [chain, setChain] = useState<AuditChain | null>(null);
  // Sign-in
  const [session, setSession] = useState<Record<string, unknown> | null>(null);
  const [signInError, setSignInError] = useState<string | null>(null);
  const [identity, setIdentity] = useState<IdentityConfig>(kDefaultIdentity);
  const [manualEndpoints, setManualEndpoints] = useState(false);
  const [savedTick, setSavedTick] = useState(false);

  const loadAll = useCallback(async () => {
    try {
      const [vaultStatus, volumeList, secretList, containerList] = await Promise.all([
        api.vaultStatus(),
        api.catalogVolumes(),
        api.vaultListSecrets(),
        api.vaultContainersList().catch(() => []),
      ]);
      setStatus(vaultStatus);
      setVolumes(volumeList ?? []);
      setSecrets(secretList ?? []);
      setContainers(containerList ?? []);
      setRevealed({});
      writeViewCache(kCacheKey, {
        status: vaultStatus,
        volumes: volumeList,
        secrets: secretList,
        containers: containerList,
      });
      void api
        .authQuendrialStatus()
        .then(setSession)
        .catch(() => setSession(null));
      void api
        .vaultGetQuendrial()
        .then((config: Partial<IdentityConfig>) => setIdentity(withIdentityDefaults(config)))
        .catch(() => {});
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setLoaded(true);
    }
  }, []);

  useEffect(() => void loadAll(), [loadAll]);

  useEffect(() => {
    if (scanStarted === null) return;
    const timer = window.setInterval(() => setElapsed(Math.floor((Date.now() - scanStarted) / 1000)), 100);
    return () => window.clearInterval(timer);
  }, [scanStarted]);

  const loadChain = useCallback(async () => {
    try {
      setChain(
        await api.vaultAuditChain({
          query: { limit: 120, action: auditAction || undefined, q: auditText.trim() || undefined },
        }),
      );
    } catch (failure) {
      setError(errorText(failure));
    }
  }, [auditAction, auditText]);
  useEffect(() => {
    if (tab === "audit") void loadChain();
  }, [tab, loadChain]);

  const act = async (action: () => Promise<void>) => {
    setError(null);
    setNotice(null);
    try {
      await action();
    } catch (failure) {
      setError(errorText(failure));
    }
  };

  const scan = (uri: string, label: string, isCloud: boolean) => {
    if (scanStarted !== null) return;
    setScanStarted(Date.now());
    setElapsed(0);
    void act(async () => {
      try {
        const result = await api.catalogScan({
          body: { uri: uri.trim() || "local:///", label: label.trim() || undefined, is_cloud: isCloud },
        });
        setNotice(
          trf("Indexelve: {0} ({1} fájl, {2} új BLAKE3 hash)", "Indexed: {0} ({1} files, {2} newly hashed)", [
            result.label ?? label,
            result.scanned_files ?? 0,
            result.hashed_files ?? 0,
          ]),
        );
        await loadAll();
        window.dispatchEvent(new Event("quendrial:volumes-changed"));
      } finally {
        setScanStarted(null);
      }
    });
  };

  const header = !status
    ? ""
    : !status.initialized
      ? tr("Még nincs inicializálva", "Not initialized yet")
      : !status.unlocked
        ? tr("Vault zárolva (ML-KEM-768 + X25519)", "Vault locked (ML-KEM-768 + X25519)")
        : trf("Vault feloldva · {0} · Auto-zár: {1} p", "Vault unlocked · {0} · Auto-lock: {1}m", [
            status.pq_key_id || "ML-KEM-768+X25519",
            status.auto_lock_minutes ?? 15,
          ]);
  const shares = coverageShares(status?.red_files ?? 0, status?.yellow_files ?? 0, status?.green_files ?? 0);

  const catalogTab = (
    <div className="st-form" data-testid="vv-catalog">
      {shares && (
        <div className="fc-bar st-coverage" data-testid="vv-coverage">
          <span className="st-green-bg" style={{ width: `${shares.green}%` }} />
          <span className="st-yellow-bg" style={{ width: `${shares.yellow}%` }} />
          <span className="st-red-bg" style={{ width: `${shares.red}%` }} />
        </div>
      )}
      <div className="st-row">
        <input
          className="st-grow"
          data-testid="vv-scan-uri"
          value={scanUri}
          onChange={(event) => setScanUri(event.target.value)}
        />
        <input
          data-testid="vv-scan-label"
          value={scanLabel}
          placeholder={tr("Címke", "Label")}
          onChange={(event) => setScanLabel(event.target.value)}
        />
        <label className="fc-check">
          <input type="checkbox" checked={cloudMirror} onChange={(event) => setCloudMirror(event.target.checked)} />
          {tr("Felhő tükör", "Cloud mirror")}
        </label>
        <button
          type="button"
          className="primary"
          data-testid="vv-scan"
          disabled={scanStarted !== null}
          onClick={() => scan(scanUri, scanLabel, cloudMirror)}
        >
          {scanStarted !== null ? `${elapsed} s` : tr("Indexelés", "Scan")}
        </button>
      </div>
      {volumes.length === 0 && (
        <div className="fc-card">
          <strong>{tr("Üdv a 3-2-1 katalógusban!", "Welcome to the 3-2-1 catalogue!")}</strong>
          <p className="fc-muted">
            {tr(
              "Indexelj egy mappát, és a Vault megmutatja, melyik fájlodnak hány másolata van.",
              "Index a folder and the vault shows how many copies each of your files has.",
            )}
          </p>
          <button
            type="button"
            onClick={() => scan(scanUri || "local:///", scanLabel || tr("Aktív tároló", "Active Volume"), cloudMirror)}
          >
            {tr("Első indexelés", "First scan")}
          </button>
        </div>
      )}
      {volumes.map((volume) => (
        <div key={volume.id} className="fc-card st-row" data-testid="vv-volume">
          <span className={`fc-dot ${volume.is_online ? "fc-dot-green" : "fc-dot-grey"}`} />
          <div className="st-grow">
            <strong>{volume.label}</strong> <span className="fc-muted fc-mono">{volume.id}</span>
            <div className="fc-muted">
              {volume.mount_path} · {(volume.file_count ?? 0).toLocaleString(bcp47)} {tr("fájl", "files")}
            </div>
          </div>
          {volume.is_online && (
            <button
              type="button"
              onClick={() =>
                scan(
                  (volume.mount_path ?? "").startsWith("local://")
                    ? volume.mount_path!
                    : `local://${(volume.mount_path ?? "").replace(/\\/g, "/")}`,
                  volume.label,
                  !!volume.is_cloud,
                )
              }
            >
              {tr("Újraindexelés", "Rescan")}
            </button>
          )}
        </div>
      ))}
    </div>
  );

  const searchTab = (
    <div className="st-form" data-testid="vv-search">
      <form
        className="st-row"
        onSubmit={(event) => {
          event.preventDefault();
          const text = query.trim();
          if (!text) {
            setHits([]);
            return;
          }
          void act(async () => setHits((await api.catalogSearch({ query: { q: text, limit: 120 } })) ?? []));
        }}
      >
        <input
          className="st-grow"
          data-testid="vv-search-input"
          value={query}
          placeholder={tr("Fájlnév vagy útvonal", "File name or path")}
          onChange={(event) => setQuery(event.target.value)}
        />
        <button type="submit" className="primary">
          {tr("Keresés", "Search")}
        </button>
      </form>
      {hits.map((hit) => (
        <div key={`${hit.volume_id}:${hit.rel_path}`} className="fc-card" data-testid="vv-hit">
          <div className="st-row">
            <span
              className={`fc-dot ${hit.copy_count >= 3 ? "fc-dot-green" : hit.copy_count === 2 ? "fc-dot-yellow" : hit.copy_count === 1 ? "fc-dot-red" : "fc-dot-grey"}`}
            />
            <strong>{hit.name}</strong>
            <span className="fc-badge">{hit.volume_label}</span>
            {!hit.is_online && <span className="fc-badge">offline</span>}
            {hit.has_cloud && <span className="fc-badge">{tr("felhő", "cloud")}</span>}
          </div>
          <span className="fc-muted fc-mono">
            {hit.rel_path} · {formatBytes(hit.size)} · {trf("{0} példány", "{0} copies", [hit.copy_count])}
            {hit.copy_volumes?.length ? ` · ${hit.copy_volumes.join(", ")}` : ""}
          </span>
          <span className="fc-muted">
            {parentLocation(hit.is_online && hit.local_uri ? hit.local_uri : hit.catalog_uri)}
          </span>
        </div>
      ))}
    </div>
  );

  const secretsTab = (
    <div className="st-form" data-testid="vv-secrets">
      {!status && <LoadingPlaceholder moduleId="vault" />}
      {status && !status.initialized && (
        <form
          className="fc-card"
          onSubmit={(event) => {
            event.preventDefault();
            void act(async () => {
              const answer = await api.vaultInit({ body: { password } });
              setRecovery(answer.recovery_phrase);
              setPassword("");
              await loadAll();
            });
          }}
        >
          <strong>{tr("Új trezor", "New vault")}</strong>
          <p className="fc-muted">
            {tr(
              "A mesterjelszó legalább 6 karakter. Egy 24 szavas helyreállító kifejezés készül, amelyet csak egyszer mutatunk meg.",
              "The master password needs at least 6 characters. A 24-word recovery phrase is generated and shown once.",
            )}
          </p>
          <input
            type="password"
            autoComplete="new-password"
            data-testid="vv-init-password"
            value={password}
            onChange={(event) => setPassword(event.target.value)}
          />
          <button type="submit" className="primary" data-testid="vv-init">
            {tr("Trezor létrehozása", "Create vault")}
          </button>
        </form>
      )}
      {status?.initialized && !status.unlocked && (
        <div className="fc-card" data-testid="vv-locked">
          <strong>
            <Lock size={14} /> {tr("A trezor zárolva", "The vault is locked")}
          </strong>
          <form
            className="st-row"
            onSubmit={(event) => {
              event.preventDefault();
              void act(async () => {
                await api.vaultUnlock({ body: { password } });
                setPassword("");
                await loadAll();
              });
            }}
          >
            <input
              type="password"
              autoComplete="current-password"
              className="st-grow"
              data-testid="vv-unlock-password"
              placeholder={tr("Mesterjelszó", "Master password")}
              value={password}
              onChange={(event) => setPassword(event.target.value)}
            />
            <button type="submit" className="primary" data-testid="vv-unlock">
              {tr("Feloldás", "Unlock")}
            </button>
          </form>
          <form
            className="st-row"
            onSubmit={(event) => {
              event.preventDefault();
              void act(async () => {
                await api.vaultUnlock({ body: { recovery_phrase: phrase } });
                setPhrase("");
                await loadAll();
              });
            }}
          >
            <input
              type="password"
              autoComplete="off"
              className="st-grow"
              data-testid="vv-unlock-phrase"
              placeholder={tr("12 vagy 24 szavas helyreállító kifejezés", "12- or 24-word recovery phrase")}
              value={phrase}
              onChange={(event) => setPhrase(event.target.value)}
            />
            <button type="submit">{tr("Feloldás kifejezéssel", "Unlock with phrase")}</button>
          </form>
        </div>
      )}
      {status?.unlocked && (
        <>
          {recovery && (
            <div className="fc-card" data-testid="vv-recovery">
              <strong>
                {tr(
                  "Helyreállító kifejezés — írd le most, többé nem látod!",
                  "Recovery phrase — write it down now, it is not shown again!",
                )}
              </strong>
              <p className="fc-mono st-phrase">{recovery}</p>
              <div className="fc-chips">
                <button
                  type="button"
                  onClick={() =>
                    void navigator.clipboard
                      ?.writeText(recovery)
                      .then(() => setCopied(true))
                      .catch(() => {})
                  }
                >
                  {copied ? tr("Másolva!", "Copied!") : tr("Másolás", "Copy")}
                </button>
                <button
                  type="button"
                  data-testid="vv-recovery-hide"
                  onClick={() => {
                    setRecovery(null);
                    setCopied(false);
                  }}
                >
                  {tr("Elrejtés", "Hide")}
                </button>
              </div>
            </div>
          )}
          <form
            className="fc-card"
            data-testid="vv-secret-form"
            onSubmit={(event) => {
              event.preventDefault();
              void act(async () => {
                await api.vaultPutSecret({ body: { name: secretName.trim(), kind: secretKind, value: secretValue } });
                setSecretName("");
                setSecretValue("");
                await loadAll();
              });
            }}
          >
            <strong>
              <KeyRound size={14} /> {tr("Új titok", "New secret")}
            </strong>
            <div className="st-row">
              <input
                className="st-grow"
                data-testid="vv-secret-name"
                placeholder={tr("Név", "Name")}
                value={secretName}
                onChange={(event) => setSecretName(event.target.value)}
              />
              <select
                data-testid="vv-secret-kind"
                value={secretKind}
                onChange={(event) => setSecretKind(event.target.value)}
              >
                <option value="ai_api">{tr("AI API kulcs", "AI API key")}</option>
                <option value="ssh_key">{tr("SSH kulcs", "SSH key")}</option>
                <option value="folder_key">{tr("Mappa kulcs (VL-FLD)", "Folder key (VL-FLD)")}</option>
                <option value="server_cred">{tr("Szerver hozzáférés", "Server credential")}</option>
              </select>
            </div>
            <input
              type="password"
              autoComplete="off"
              data-testid="vv-secret-value"
              placeholder={tr("Érték", "Value")}
              value={secretValue}
              onChange={(event) => setSecretValue(event.target.value)}
            />
            <button
              type="submit"
              className="primary"
              data-testid="vv-secret-store"
              disabled={!secretName.trim() || !secretValue}
            >
              {tr("Tárolás", "Store")}
            </button>
          </form>
          <div className="fc-card st-row">
            <span className="st-grow fc-muted">
              NIST FIPS 203 ML-KEM-768 + X25519 · <span className="fc-mono">{status.pq_key_id}</span>
            </span>
            <label className="fc-field">
              {tr("Automatikus zárás", "Auto-lock")}
              <select
                data-testid="vv-auto-lock"
                value={status.auto_lock_minutes ?? 15}
                onChange={(event) =>
                  void api
                    .vaultAutoLockPut({ body: { minutes: Number(event.target.value) } })
                    .then(loadAll)
                    .catch(() => {})
                }
              >
                {[5, 15, 30, 60, 0].map((minutes) => (
                  <option key={minutes} value={minutes}>
                    {minutes === 0 ? tr("Ki", "Off") : `${minutes} ${tr("perc", "min")}`}
                  </option>
                ))}
              </select>
            </label>
            <button
              type="button"
              data-testid="vv-lock"
              onClick={() =>
                void api
                  .vaultLock()
                  .then(loadAll)
                  .catch(() => {})
              }
            >
              <Lock size={13} /> {tr("Zárolás", "Lock")}
            </button>
          </div>
        </>
      )}
      {secrets.map((secret) => (
        <div key={secret.id} className="fc-card st-row" data-testid="vv-secret" data-id={secret.id}>
          <div className="st-grow">
            <strong>{secret.name}</strong> <span className="fc-badge">{secret.kind}</span>
            <div className="fc-mono" data-testid="vv-secret-shown">
              {revealed[secret.id] ?? secret.preview}
            </div>
          </div>
          {revealed[secret.id] === undefined ? (
            <button
              type="button"
              data-testid="vv-reveal"
              disabled={!status?.unlocked}
              onClick={() =>
                void act(async () => {
                  const answer = await api.vaultRevealSecret(secret.id, { body: {} });
                  setRevealed((map) => ({ ...map, [secret.id]: answer.plaintext }));
                })
              }
            >
              {tr("Felfedés", "Reveal")}
            </button>
          ) : (
            <>
              <button
                type="button"
                onClick={() => void navigator.clipboard?.writeText(revealed[secret.id]).catch(() => {})}
              >
                {tr("Másolás", "Copy")}
              </button>
              <button type="button" onClick={() => setRevealed(({ [secret.id]: _hidden, ...rest }) => rest)}>
                {tr("Elrejtés", "Hide")}
              </button>
            </>
          )}
          <button
            type="button"
            className="danger"
            onClick={() =>
              void api
                .vaultDeleteSecret(secret.id)
                .then(loadAll)
                .catch(() => {})
            }
          >
            {tr("Törlés", "Delete")}
          </button>
        </div>
      ))}
    </div>
  );

  const containersTab = (
    <div className="st-form" data-testid="vv-containers">
      {status?.unlocked ? (
        <form
          className="fc-card"
          onSubmit={(event) => {
            event.preventDefault();
            setContainerBusy(true);
            void act(async () => {
              try {
                const sealed = await api.vaultContainersSeal({
                  body: {
                    source_path: sourcePath.trim(),
                    label: containerLabel.trim() || undefined,
                    remove_source: removeSource,
                  },
                });
                setSourcePath("");
                setContainerLabel("");
                setNotice(trf("Konténer lezárva: {0}", "Sealed container: {0}", [sealed.label]));
                await loadAll();
              } finally {
                setContainerBusy(false);
              }
            });
          }}
        >
          <strong>{tr("Fájl lezárása .qvvault konténerbe", "Seal a file into a .qvvault container")}</strong>
          <input
            data-testid="vv-seal-source"
            placeholder={tr("Forrásfájl útvonala", "Source file path")}
            value={sourcePath}
            onChange={(event) => setSourcePath(event.target.value)}
          />
          <input
            data-testid="vv-seal-label"
            placeholder={tr("Címke (nem kötelező)", "Label (optional)")}
            value={containerLabel}
            onChange={(event) => setContainerLabel(event.target.value)}
          />
          <label className="fc-check">
            <input type="checkbox" checked={removeSource} onChange={(event) => setRemoveSource(event.target.checked)} />
            {tr("Eredeti törlése ellenőrzött lezárás után", "Delete the original after a verified seal")}
          </label>
          <button
            type="submit"
            className="primary"
            data-testid="vv-seal"
            disabled={!sourcePath.trim() || containerBusy}
          >
            {tr("Lezárás", "Seal")}
          </button>
        </form>
      ) : (
        <div className="fc-card">
          <p className="fc-muted">
            {tr("A konténerekhez előbb oldd fel a trezort.", "Unlock the vault first to work with containers.")}
          </p>
          <button type="button" onClick={() => setTab("secrets")}>
            {tr("Feloldás", "Unlock")}
          </button>
        </div>
      )}
      <label className="fc-field">
        {tr("Dekódolás ide", "Decrypt into")}
        <input
          data-testid="vv-decrypt-folder"
          value={decryptFolder}
          placeholder="/home/…"
          onChange={(event) => setDecryptFolder(event.target.value)}
        />
      </label>
      {containers.map((container) => (
        <div key={container.id} className="fc-card st-row" data-testid="vv-container" data-id={container.id}>
          <div className="st-grow">
            <strong>{container.label}</strong>{" "}
            <span className="fc-muted">
              {formatBytes(container.original_size)} · {container.pq_key_id}
            </span>
            <div className="fc-muted fc-mono">
              {container.original_name} · {container.original_blake3.slice(0, 14)}…
            </div>
          </div>
          <button
            type="button"
            data-testid="vv-decrypt"
            disabled={!status?.unlocked || containerBusy || !decryptFolder.trim()}
            onClick={() => {
              setContainerBusy(true);
              void act(async () => {
                try {
                  const answer = await api.vaultContainersOpen(container.id, {
                    body: { dest_path: `${decryptFolder.replace(/\/+$/, "")}/${container.original_name}` },
                  });
                  setNotice(trf("Dekódolva és BLAKE3 igazolva: {0}", "Decrypted & verified: {0}", [answer.dest_path]));
                } finally {
                  setContainerBusy(false);
                }
              });
            }}
          >
            {tr("Dekódolás", "Decrypt")}
          </button>
          <button
            type="button"
            className="danger"
            disabled={containerBusy}
            onClick={() =>
              void api
                .vaultContainersDelete(container.id)
                .then(loadAll)
                .catch(() => {})
            }
          >
            {tr("Törlés", "Delete")}
          </button>
        </div>
      ))}
      {containers.length === 0 && (
        <p className="fc-muted">
          {tr("Még nincs lezárt .qvvault fájlkonténer.", "No sealed .qvvault file containers yet.")}
        </p>
      )}
    </div>
  );

  const exportChain = (format: "csv" | "json") =>
    void act(async () => {
      const query = { limit: 500, action: auditAction || undefined, q: auditText.trim() || undefined };
      if (format === "csv") {
        // The CSV comes as text: fetched with the token header and handed to the download as it is.
        await downloadWithToken(
          `/api/vault/audit-chain${queryString({ ...query, format: "csv" })}`,
          "quendrial-audit-chain.csv",
        );
      } else {
        const answer = await api.vaultAuditChain({ query });
        downloadBlob(
          new Blob([JSON.stringify(answer, null, 2)], { type: "application/json;charset=utf-8" }),
          "quendrial-audit-chain.json",
        );
      }
    });

  const auditTab = (
    <div className="st-form" data-testid="vv-audit">
      <div className="st-row">
        <select
          data-testid="vv-audit-action"
          value={auditAction}
          onChange={(event) => setAuditAction(event.target.value)}
        >
          {kAuditActions.map((value) => (
            <option key={value} value={value}>
              {value || tr("Mind", "All")}
            </option>
          ))}
        </select>
        <input
          className="st-grow"
          data-testid="vv-audit-text"
          value={auditText}
          placeholder={tr("Szűrés", "Filter")}
          onChange={(event) => setAuditText(event.target.value)}
        />
        <button type="button" onClick={() => void loadChain()}>
          {tr("Frissítés", "Refresh")}
        </button>
        <button type="button" data-testid="vv-export-csv" onClick={() => exportChain("csv")}>
          CSV
        </button>
        <button type="button" data-testid="vv-export-json" onClick={() => exportChain("json")}>
          JSON
        </button>
      </div>
      {chain && (
        <p
          data-testid="vv-chain-head"
          data-valid={String(chain.verify.valid)}
          className={chain.verify.valid === false ? "st-red" : "st-green"}
        >
          <ShieldCheck size={14} />{" "}
          {trf("BLAKE3 Auditlánc: {0} ({1} bejegyzés)", "BLAKE3 Audit Chain: {0} ({1} entries)", [
            chain.verify.valid ? tr("Ép", "Intact") : tr("Sérült", "Tampered"),
            chain.verify.total_entries,
          ])}{" "}
          · <span className="fc-mono">{(chain.verify.head_hash ?? "").slice(0, 20)}…</span>
        </p>
      )}
      <table className="fc-table" data-testid="vv-audit-entries">
        <tbody>
          {(chain?.entries ?? []).map((entry) => (
            <tr key={entry.id}>
              <td>#{entry.seq}</td>
              <td>{entry.action}</td>
              <td>{entry.actor}</td>
              <td>{formatDateTime(entry.ts_ms, bcp47)}</td>
              <td className="fc-mono">{entry.target}</td>
              <td className="fc-mono">{entry.entry_hash.slice(0, 12)}</td>
            </tr>
          ))}
        </tbody>
      </table>
      {chain && chain.entries.length === 0 && (
        <p className="fc-muted">
          {tr("Nincs a szűrőnek megfelelő audit bejegyzés.", "No audit entries matching the filter.")}
        </p>
      )}
    </div>
  );

  const saveIdentity = () =>
    void act(async () => {
      const endpoints = identity.custom_endpoints;
      const body = {
        ...identity,
        custom_endpoints: endpoints && Object.values(endpoints).some((value) => value.trim()) ? endpoints : null,
      };
      setIdentity(withIdentityDefaults(await api.vaultSetQuendrial({ body })));
      setSavedTick(true);
      window.setTimeout(() => setSavedTick(false), 2000);
    });

  const signInTab = (
    <div className="st-form" data-testid="vv-signin">
      <div className="fc-card">
        <strong>{tr("Bejelentkezés a Quendrial fiókba", "Sign in to your Quendrial account")}</strong>
        <p className="fc-muted">
          {tr("Token tároló", "Token storage")}: {String(session?.storage_backend ?? "OS Keychain")}
        </p>
        {session?.authenticated ? (
          <p>
            {String(
              (session.user as Record<string, string> | undefined)?.name ??
                (session.user as Record<string, string> | undefined)?.email ??
                "",
            )}
          </p>
        ) : null}
        {(signInError || (session?.last_error as string | undefined)) && (
          <p className="fc-dialog-error">{signInError ?? String(session?.last_error)}</p>
        )}
        <button
          type="button"
          className="primary"
          data-testid="vv-signin-start"
          onClick={() =>
            void api
              .authQuendrialLogin({ body: { login_hint: null, browser_id: "default" } })
              .then(() => api.authQuendrialStatus())
              .then(setSession)
              .catch((failure) => setSignInError(errorText(failure)))
          }
        >
          {tr("Bejelentkezés", "Sign in")}
        </button>
      </div>
      <form
        className="fc-card"
        data-testid="vv-identity"
        onSubmit={(event) => {
          event.preventDefault();
          saveIdentity();
        }}
      >
        <div className="st-row">
          <strong className="st-grow">{tr("Azonosító szolgáltatás", "Identity service")}</strong>
          <button
            type="button"
            onClick={() =>
              setIdentity({
                ...identity,
                issuer_url: kProductionIssuer,
                allow_insecure_http_issuer: false,
                custom_endpoints: null,
              })
            }
          >
            {tr("Éles", "Production")}
          </button>
          <button
            type="button"
            onClick={() =>
              setIdentity({
                ...identity,
                issuer_url: "http://127.0.0.1:4444",
                allow_insecure_http_issuer: true,
                custom_endpoints: null,
              })
            }
          >
            {tr("Helyi fejlesztés", "Local development")}
          </button>
        </div>
        <div className="fc-grid-form">
          <label>
            Issuer
            <input
              data-testid="vv-issuer"
              value={identity.issuer_url}
              onChange={(event) => setIdentity({ ...identity, issuer_url: event.target.value })}
            />
          </label>
          <label>
            Client ID
            <input
              value={identity.client_id}
              onChange={(event) => setIdentity({ ...identity, client_id: event.target.value })}
            />
          </label>
          <label>
            Scopes
            <input
              value={identity.scopes}
              onChange={(event) => setIdentity({ ...identity, scopes: event.target.value })}
            />
          </label>
          <label>
            {tr("Szervezet UUID (nem kötelező)", "Organisation UUID (optional)")}
            <input
              value={identity.org_id}
              onChange={(event) => setIdentity({ ...identity, org_id: event.target.value })}
            />
          </label>
          <label>
            {tr("Rögzített visszahívási port (üres: automatikus)", "Fixed loopback port (blank: automatic)")}
            <input
              inputMode="numeric"
              value={identity.fixed_redirect_port ?? ""}
              onChange={(event) => {
                const port = Number(event.target.value);
                setIdentity({
                  ...identity,
                  fixed_redirect_port:
                    event.target.value.trim() && Number.isInteger(port) && port > 0 && port < 65536 ? port : null,
                });
              }}
            />
          </label>
        </div>
        <label className="fc-check">
          <input
            type="checkbox"
            checked={identity.allow_insecure_http_issuer}
            onChange={(event) => setIdentity({ ...identity, allow_insecure_http_issuer: event.target.checked })}
          />
          {tr("HTTP issuer engedélyezése (csak fejlesztéshez)", "Allow an HTTP issuer (development only)")}
        </label>
        <label className="fc-check">
          <input
            type="checkbox"
            checked={manualEndpoints}
            onChange={(event) => {
              setManualEndpoints(event.target.checked);
              if (event.target.checked && !identity.custom_endpoints)
                setIdentity({
                  ...identity,
                  custom_endpoints: Object.fromEntries(kEndpointKeys.map((key) => [key, ""])),
                });
            }}
          />
          {tr("Végpontok kézi megadása", "Enter the endpoints by hand")}
        </label>
        {manualEndpoints && identity.custom_endpoints && (
          <div className="fc-grid-form">
            {kEndpointKeys.map((key) => (
              <label key={key}>
                {key}
                <input
                  value={identity.custom_endpoints?.[key] ?? ""}
                  onChange={(event) =>
                    setIdentity({
                      ...identity,
                      custom_endpoints: { ...identity.custom_endpoints, [key]: event.target.value },
                    })
                  }
                />
              </label>
            ))}
          </div>
        )}
        <div className="fc-chips">
          <button type="submit" className="primary" data-testid="vv-identity-save">
            {savedTick ? tr("Elmentve!", "Saved!") : tr("Mentés", "Save")}
          </button>
        </div>
      </form>
    </div>
  );

  const tabs: Array<[Tab, string]> = [
    ["catalog", tr("Katalógus", "Catalogue")],
    ["search", tr("Keresés", "Search")],
    ["secrets", tr("Titkok", "Secrets")],
    ["containers", tr("Konténerek", "Containers")],
    ["audit", tr("Auditlánc", "Audit chain")],
    ["quendrial", tr("Fiók", "Account")],
  ];

  if (!loaded) return <LoadingPlaceholder moduleId="vault" />;
  return (
    <section className="storage-view" data-testid="vault-view">
      <header className="st-head">
        <h2>
          {status?.unlocked ? <LockOpen size={18} /> : <Lock size={18} />} Brastonel{" "}
          <span className="fc-muted" data-testid="vv-header">
            {header}
          </span>
        </h2>
        <div className="st-figures">
          <span className="fc-badge">
            {tr("Kötetek", "Volumes")} {status?.total_volumes ?? 0}
          </span>
          <span className="fc-badge st-red">
            {tr("1 példány", "1 copy")} {status?.red_files ?? 0}
          </span>
          <span className="fc-badge">
            {tr("2 példány", "2 copies")} {status?.yellow_files ?? 0}
          </span>
          <span className="fc-badge ok">
            {tr("3+ példány", "3+ copies")} {status?.green_files ?? 0}
          </span>
        </div>
      </header>
      <div className="fc-tabs-inline st-tabs">
        {tabs.map(([value, label]) => (
          <button
            key={value}
            type="button"
            data-testid={`vv-tab-${value}`}
            className={tab === value ? "on" : ""}
            onClick={() => setTab(value)}
          >
            {label}
          </button>
        ))}
      </div>
      {error && (
        <p className="fc-dialog-error st-line" data-testid="vv-error">
          {error}
        </p>
      )}
      {notice && (
        <p className="fc-muted st-line st-status" data-testid="vv-notice">
          {notice}
        </p>
      )}
      <div className="st-body">
        {tab === "catalog" && catalogTab}
        {tab === "search" && searchTab}
        {tab === "secrets" && secretsTab}
        {tab === "containers" && containersTab}
        {tab === "audit" && auditTab}
        {tab === "quendrial" && signInTab}
      </div>
    </section>
  );
}
