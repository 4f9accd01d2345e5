// The vault (module `vault`, Brastonel): the 3-2-1 catalogue of indexed volumes with a global
// file search, the encrypted secret store, sealed ".qvvault" file containers, the hash-chained
// audit log with its export, and the sign-in to the identity service. Typed secrets, passwords
// and recovery phrases live only in this component's state: never in storage, logs or the
// profile document.
import { ReadFailure } from "../../components/ReadFailure";
import { stateText } from "../../helpers/state-names";
import { KeyRound, Lock, LockOpen } from "lucide-react";
import { useCallback, useEffect, useMemo, useState } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import type { ModuleViewProps } from "../../shell/views";
import { readViewCache, writeViewCache } from "../../helpers/viewCache";
import { errorText } from "../../components/error-text";
import { LoadingPlaceholder } from "../../shell/LoadingPlaceholder";
import type { AuthStatus } from "../../shell/account";
import { DEFAULT_IDENTITY, withIdentityDefaults, type IdentityConfig } from "./vault-identity";
import { VaultSignIn } from "./VaultSignIn";
import { VaultAudit } from "./VaultAudit";
import { VaultContainers, type Container } from "./VaultContainers";
import { useContainerFields } from "./useContainerFields";
import { VaultCatalog, type Volume } from "./VaultCatalog";
import { VaultSearch, type Hit } from "./VaultSearch";
import { RowForm } from "./RowForm";
import { useCatalogScan } from "./useCatalogScan";
import { keepVaultForms, keptVaultForms } from "./vault-forms-kept";
import { useSignInPoll } from "./useSignInPoll";
import { usePicker } from "../picker/usePicker";
import "../../styles/commander.css";
import "../../styles/storage.css";
import { TextInput } from "../../components/TextInput";
import { Select } from "../../components/Select";
import { ChoiceButtons } from "../../components/ChoiceButtons";
import { SubmitForm } from "../../components/SubmitForm";
import { Field } from "../../components/Field";
import { useBusyAction } from "../../components/useBusyAction";
import { useAnswerOrder } from "../../components/answer-order";

const kCacheKey = "brastonel_v1";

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
interface Secret {
  id: string;
  name: string;
  kind: string;
  preview?: string;
}
interface Cached {
  status: VaultStatus;
  volumes: Volume[];
  secrets: Secret[];
  containers: Container[];
  sessionStatus?: AuthStatus | null;
}

type Tab = "catalog" | "search" | "secrets" | "containers" | "audit" | "quendrial";

/** The auto-lock choices in minutes; 0 is off. */
const kAutoLockMinutes = [5, 15, 30, 60, 0];

const kTabs: readonly Tab[] = ["catalog", "search", "secrets", "containers", "audit", "quendrial"];
const handedTab = (tab: string | undefined): Tab | null => (kTabs.includes(tab as Tab) ? (tab as Tab) : null);

export default function VaultView(props: ModuleViewProps) {
  const { tr, trf } = useI18n();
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
  // Why the vault's lists could not be read, until a read succeeds: said in place of the
  // catalogue's welcome and the empty lists.
  const [readError, setReadError] = useState("");
  const [notice, setNotice] = useState<string | null>(null);
  // Search
  const [query, setQuery] = useState(() => keptVaultForms().query);
  const [hits, setHits] = useState<Hit[]>([]);
  // held here, so that a search still running when the tab is left stays older than the next one
  const askSearch = useAnswerOrder();
  // Secrets: typed values stay in memory only.
  const [password, setPassword] = useState("");
  const [phrase, setPhrase] = useState("");
  const [recovery, setRecovery] = useState<string | null>(null);
  const [copied, setCopied] = useState(false);
  const [secretName, setSecretName] = useState(() => keptVaultForms().secretName);
  const [secretKind, setSecretKind] = useState(() => keptVaultForms().secretKind);
  // The search text and the secret's name and kind outlast a visit to another module.
  useEffect(() => {
    keepVaultForms({ query, secretName, secretKind });
  }, [query, secretName, secretKind]);
  const [secretValue, setSecretValue] = useState("");
  const [revealed, setRevealed] = useState<Record<string, string>>({});
  const containerFields = useContainerFields(props.activeLocalUri);
  // Sign-in
  const [session, setSession] = useState<AuthStatus | null>(cached?.sessionStatus ?? null);
  const [identity, setIdentity] = useState<IdentityConfig>(DEFAULT_IDENTITY);
  const onAuthStatus = props.onAuthStatus;
  /** Every status the view reads or brings is also the frame's. */
  const handSession = useCallback(
    (next: AuthStatus | null) => {
      setSession(next);
      if (next) onAuthStatus?.(next);
    },
    [onAuthStatus],
  );

  // The full load: the six requests together; a failure of a required one changes nothing.
  const loadAll = useCallback(async () => {
    try {
      const [vaultStatus, volumeList, secretList, containerList, config, sessionStatus] = await Promise.all([
        api.vaultStatus(),
        api.catalogVolumes(),
        api.vaultListSecrets(),
        api.vaultContainersList().catch(() => []),
        api.vaultGetQuendrial(),
        api.authQuendrialStatus(),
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
        sessionStatus,
      });
      setIdentity(withIdentityDefaults(config as Partial<IdentityConfig>));
      handSession(sessionStatus as AuthStatus);
      setReadError("");
    } catch (failure) {
      setReadError(errorText(failure));
    } finally {
      setLoaded(true);
    }
  }, [handSession]);

  useEffect(() => void loadAll(), [loadAll]);
  // A locked vault (the lock button, its auto-lock, a restarted service) shows nothing it showed
  // while open: the recovery phrase shown once after the creation and the revealed values are
  // forgotten, so that the next unlock, by whoever sits at the machine, does not draw them again.
  const unlocked = status?.unlocked === true;
  useEffect(() => {
    if (unlocked) return;
    setRecovery(null);
    setCopied(false);
    setRevealed({});
  }, [unlocked]);
  useSignInPoll(session, handSession, loadAll);

  /** A request whose failure the view passes over; once it is done the view reloads. A refused
   *  one draws the view again from what it holds, so a select the user moved (the auto-lock)
   *  goes back to the value the vault still has. */
  const reloadAfter = (request: Promise<unknown>) =>
    void request.then(loadAll, () => setStatus((shown) => shown && { ...shown }));

  /** A refused action's message, then the vault's state read again: a vault that locked itself
   *  meanwhile (its auto-lock, the service started again) shows its unlock form instead of
   *  staying drawn open, where every further try would be refused the same way. */
  const refused = useCallback((text: string) => {
    setError(text);
    void api.vaultStatus().then(setStatus, () => {});
  }, []);

  const act = async (action: () => Promise<void>) => {
    setError(null);
    setNotice(null);
    try {
      await action();
    } catch (failure) {
      refused(errorText(failure));
    }
  };

  // The secrets tab's requests (create, unlock, store, reveal) run one at a time: their buttons
  // wait while one runs, and a second start is ignored, so a slow answer never makes a second
  // vault, a second copy of a secret, or a refusal of the repeat beside the first one's success.
  const secretsAction = useBusyAction(refused);
  const secretsBusy = secretsAction.busy;
  const actOnSecrets = (action: () => Promise<void>) =>
    void secretsAction.run(async () => {
      setError(null);
      setNotice(null);
      await action();
    });

  /** Unlocks with the master password or the recovery phrase; the field is emptied once it worked. */
  const unlock = (body: { password: string } | { recovery_phrase: string }, clear: (text: string) => void) =>
    actOnSecrets(async () => {
      await api.vaultUnlock({ body });
      clear("");
      await loadAll();
    });

  const scan = useCatalogScan(props.activeLocalUri, { act, loadAll, setNotice, trf });
  const { picker, pickFolder } = usePicker();
  const openLocation = props.onOpenUriInVarmello;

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

  const secretsTab = (
    <div className="st-form" data-testid="vv-secrets">
      {!status && <LoadingPlaceholder moduleId="vault" />}
      {status && !status.initialized && (
        <SubmitForm
          className="fc-card"
          onSubmit={() =>
            actOnSecrets(async () => {
              const answer = await api.vaultInit({ body: { password } });
              setRecovery(answer.recovery_phrase);
              setPassword("");
              // The new vault is open: its recovery phrase, shown this once, shows now, even when
              // the read that follows fails.
              setStatus((shown) => shown && { ...shown, initialized: true, unlocked: true });
              await loadAll();
            })
          }
        >
          <strong>{tr("Új trezor", "New vault")}</strong>
          <p className="fc-muted">
            {tr(
              "A mesterjelszó legalább 6 karakter. Egy 24 szavas helyreállító kifejezés készül, amelyet csak egyszer mutatunk meg.",
              "The master password needs at least 6 characters. A 24-word recovery phrase is generated and shown once.",
            )}
          </p>
          <TextInput
            type="password"
            autoComplete="new-password"
            testId="vv-init-password"
            value={password}
            onValue={setPassword}
          />
          <button type="submit" className="primary" data-testid="vv-init" disabled={secretsBusy}>
            {tr("Trezor létrehozása", "Create vault")}
          </button>
        </SubmitForm>
      )}
      {status?.initialized && !status.unlocked && (
        <div className="fc-card" data-testid="vv-locked">
          <strong>
            <Lock size={14} /> {tr("A trezor zárolva", "The vault is locked")}
          </strong>
          {[
            {
              testId: "vv-unlock-password",
              autoComplete: "current-password",
              placeholder: tr("Mesterjelszó", "Master password"),
              value: password,
              onValue: setPassword,
              body: { password },
              button: (
                <button type="submit" className="primary" data-testid="vv-unlock" disabled={secretsBusy}>
                  {tr("Feloldás", "Unlock")}
                </button>
              ),
            },
            {
              testId: "vv-unlock-phrase",
              autoComplete: "off",
              placeholder: tr("12 vagy 24 szavas helyreállító kifejezés", "12- or 24-word recovery phrase"),
              value: phrase,
              onValue: setPhrase,
              body: { recovery_phrase: phrase },
              button: (
                <button type="submit" disabled={secretsBusy}>
                  {tr("Feloldás kifejezéssel", "Unlock with phrase")}
                </button>
              ),
            },
          ].map(({ body, button, ...field }) => (
            // the master password or the recovery phrase; the field is emptied once it worked
            <RowForm key={field.testId} type="password" {...field} onSubmit={() => unlock(body, field.onValue)}>
              {button}
            </RowForm>
          ))}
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
          <SubmitForm
            className="fc-card"
            testId="vv-secret-form"
            onSubmit={() =>
              actOnSecrets(async () => {
                await api.vaultPutSecret({ body: { name: secretName.trim(), kind: secretKind, value: secretValue } });
                setSecretName("");
                setSecretValue("");
                await loadAll();
              })
            }
          >
            <strong>
              <KeyRound size={14} /> {tr("Új titok", "New secret")}
            </strong>
            <div className="st-row">
              <TextInput
                className="st-grow"
                testId="vv-secret-name"
                placeholder={tr("Név", "Name")}
                value={secretName}
                onValue={setSecretName}
              />
              <Select
                testId="vv-secret-kind"
                value={secretKind}
                onChange={setSecretKind}
                options={[
                  { value: "ai_api", label: tr("AI API kulcs", "AI API key") },
                  { value: "ssh_key", label: tr("SSH kulcs", "SSH key") },
                  { value: "folder_key", label: tr("Mappa kulcs (VL-FLD)", "Folder key (VL-FLD)") },
                  { value: "server_cred", label: tr("Szerver hozzáférés", "Server credential") },
                ]}
              />
            </div>
            <TextInput
              type="password"
              autoComplete="off"
              testId="vv-secret-value"
              placeholder={tr("Érték", "Value")}
              value={secretValue}
              onValue={setSecretValue}
            />
            <button
              type="submit"
              className="primary"
              data-testid="vv-secret-store"
              disabled={secretsBusy || !secretName.trim() || !secretValue}
            >
              {tr("Tárolás", "Store")}
            </button>
          </SubmitForm>
          <div className="fc-card st-row">
            <span className="st-grow fc-muted">
              NIST FIPS 203 ML-KEM-768 + X25519 · <span className="fc-mono">{status.pq_key_id}</span>
            </span>
            <Field label={tr("Automatikus zárás", "Auto-lock")}>
              <Select
                testId="vv-auto-lock"
                value={String(status.auto_lock_minutes ?? 15)}
                onChange={(minutes) => reloadAfter(api.vaultAutoLockPut({ body: { minutes: Number(minutes) } }))}
                options={kAutoLockMinutes.map((minutes) => ({
                  value: String(minutes),
                  label: minutes === 0 ? tr("Ki", "Off") : `${minutes} ${tr("perc", "min")}`,
                }))}
              />
            </Field>
            <button type="button" data-testid="vv-lock" onClick={() => reloadAfter(api.vaultLock())}>
              <Lock size={13} /> {tr("Zárolás", "Lock")}
            </button>
          </div>
        </>
      )}
      {secrets.map((secret) => (
        <div key={secret.id} className="fc-card st-row vv-secret" data-testid="vv-secret" data-id={secret.id}>
          <div className="st-grow">
            <strong>{secret.name}</strong> <span className="fc-badge">{stateText(secret.kind, tr)}</span>
            <div className="fc-mono" data-testid="vv-secret-shown">
              {revealed[secret.id] ?? secret.preview}
            </div>
          </div>
          {revealed[secret.id] === undefined ? (
            <button
              type="button"
              data-testid="vv-reveal"
              disabled={secretsBusy || !status?.unlocked}
              onClick={() =>
                actOnSecrets(async () => {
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
          <button type="button" className="danger" onClick={() => reloadAfter(api.vaultDeleteSecret(secret.id))}>
            {tr("Törlés", "Delete")}
          </button>
        </div>
      ))}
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
    <section className="storage-view vault-view" data-testid="vault-view">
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
        <ChoiceButtons
          choices={tabs.map(([id, label]) => ({ id, label, testId: `vv-tab-${id}` }))}
          value={tab}
          onChange={(value) => setTab(value)}
        />
      </div>
      {readError && <ReadFailure error={readError} onRetry={() => void loadAll()} />}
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
        {tab === "catalog" && (
          <VaultCatalog
            counts={{ red: status?.red_files ?? 0, yellow: status?.yellow_files ?? 0, green: status?.green_files ?? 0 }}
            volumes={volumes}
            readFailed={readError !== ""}
            scan={scan}
            activeLocalUri={props.activeLocalUri}
            pickFolder={pickFolder}
            onOpenLocation={openLocation}
          />
        )}
        {tab === "search" && (
          <VaultSearch
            query={query}
            onQuery={setQuery}
            hits={hits}
            onHits={setHits}
            act={act}
            askSearch={askSearch}
            onOpenLocation={openLocation}
          />
        )}
        {tab === "secrets" && secretsTab}
        {tab === "containers" && (
          <VaultContainers
            unlocked={status?.unlocked === true}
            containers={containers}
            readFailed={readError !== ""}
            fields={containerFields}
            act={act}
            loadAll={loadAll}
            setNotice={setNotice}
            onUnlock={() => setTab("secrets")}
          />
        )}
        {tab === "audit" && <VaultAudit onError={setError} />}
        {tab === "quendrial" && (
          <VaultSignIn
            session={session}
            onSession={handSession}
            identity={identity}
            onIdentity={setIdentity}
            reload={loadAll}
            showToast={props.showToast}
          />
        )}
      </div>
      {picker}
    </section>
  );
}
