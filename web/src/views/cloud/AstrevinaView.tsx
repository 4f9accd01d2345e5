// Cloud storage (module `astrevina`): connections to cloud and file-transfer storage, each a
// virtual drive mounted into a local folder, a backup target, or both. A connection's secret is
// handed to the service once and kept in the vault's secret store; the form forgets it after the
// save and never writes it to storage, logs or the profile document.
import { ReadFailure } from "../../components/ReadFailure";
import { confirmDropChanges } from "../../components/unsaved-close";
import { Cloud, FolderOpen, HardDrive, HelpCircle, Lock, Plug, RefreshCw, ShieldCheck, Trash2 } from "lucide-react";
import { useCallback, useEffect, useMemo, useState, type InputHTMLAttributes, type ReactNode } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import type { ModuleViewProps } from "../../shell/views";
import { readViewCache, writeViewCache } from "../../helpers/viewCache";
import { LoadingPlaceholder } from "../../shell/LoadingPlaceholder";
import { Select } from "../../components/Select";
import { namedOptions } from "../../components/select-options";
import { LabelledSelect } from "../../components/LabelledSelect";
import { LabelledTextInput } from "../../components/LabelledText";
import { LocalNetworkHint } from "../../components/LocalNetworkHint";
import { TextInput } from "../../components/TextInput";
import { orToastFailure } from "../../components/toast-failure";
import { SubmitForm } from "../../components/SubmitForm";
import { serviceText } from "../../helpers/service-texts";
import "../../helpers/service-text-tables/cloud-connections";
import { usePicker } from "../picker/usePicker";
import { useAnswerOrder } from "../../components/answer-order";
import { useBusyAction } from "../../components/useBusyAction";
import {
  PROVIDERS,
  connectionBody,
  emptyForm,
  ownServer,
  portOutOfRange,
  providerById,
  type ConnectionForm,
} from "./providers";
import { keptCloudForm } from "./kept-form";
import { GONE_RECORD_TEXT, isGoneRecord } from "../../helpers/stale-record";
import "../../styles/commander.css";
import "../../styles/storage.css";
import type { ProjectDto } from "../../generated/records";

const kCacheKey = "astrevina_v1";

interface Connection {
  id: string;
  name: string;
  provider: string;
  host: string;
  port: number;
  bucket: string;
  region: string;
  remote_path: string;
  username: string;
  has_secret: boolean;
  sync_mode: string;
  usage_mode: string;
  mount_label: string;
  mount_local_dir: string;
  mounted: boolean;
  backup_schedule: string;
  backup_source_uri: string;
  status: string;
  last_error: string;
}
type Project = Pick<ProjectDto, "id" | "name">;

// A failure's full text form, the service's own words in the page's language.
const errorText = (failure: unknown, tr: (hu: string, en: string) => string) =>
  `Error: ${serviceText(failure && typeof failure === "object" && "message" in failure ? String((failure as { message: unknown }).message) : String(failure), tr)}`;
const putFirst = (list: Connection[], item: Connection) => [item, ...list.filter((row) => row.id !== item.id)];
const localPath = (uri: string) => (uri.startsWith("local://") ? uri.slice("local://".length) || "/" : uri);

export default function AstrevinaView(props: ModuleViewProps) {
  const { tr, trf, isHu } = useI18n();
  const toast = props.showToast;
  const fullError = useCallback((failure: unknown) => errorText(failure, tr), [tr]);
  const cached = useMemo(() => readViewCache<{ conns: Connection[]; projects: Project[] }>(kCacheKey), []);
  const [conns, setConns] = useState<Connection[]>(cached?.conns ?? []);
  const [projects, setProjects] = useState<Project[]>(cached?.projects ?? []);
  const [loaded, setLoaded] = useState(cached !== null);
  // The form starts as it was left when the view was last shown in this window.
  const [providerId, setProviderId] = useState(() => keptCloudForm.read().providerId);
  const [editing, setEditing] = useState<string | null>(() => keptCloudForm.read().editing);
  const [form, setForm] = useState<ConnectionForm>(() => keptCloudForm.read().form);
  const [touched, setTouched] = useState(() => keptCloudForm.read().touched);
  useEffect(() => keptCloudForm.write({ providerId, editing, form, touched }), [providerId, editing, form, touched]);
  const [help, setHelp] = useState(false);
  const [testing, setTesting] = useState<string | null>(null);
  // Raised at each attach, so that the project selects are drawn afresh on their empty entry (a
  // controlled select whose value stays "" would keep showing the chosen project).
  const [attachRound, setAttachRound] = useState(0);
  const { picker, pickFolder } = usePicker();
  const provider = providerById(providerId);
  // A change the user makes to the form.
  const set = (change: Partial<ConnectionForm>) => {
    setForm((value) => ({ ...value, ...change }));
    setTouched(true);
  };
  // Filling the form anew (another connection to edit, a new one) drops what was changed in it
  // and not saved: the user is asked first.
  const mayDropForm = () => confirmDropChanges(trf, touched ? form.name.trim() || provider.name : null);
  const fillForm = (id: string | null, nextProvider: string, next: ConnectionForm) => {
    setEditing(id);
    setProviderId(nextProvider);
    setForm(next);
    setTouched(false);
  };
  // A text field of the form: its value and where a change goes.
  const bind = (key: TextKey) => ({ value: form[key], onValue: (text: string) => set({ [key]: text }) });

  // A list loaded (the opening, the refresh button, a failed test) and a change the view makes from
  // an action's answer (a save, a mount, a delete) each count as an answer: a list asked before
  // the last one shown arrives too late and is dropped, so a deleted connection never comes back.
  const order = useAnswerOrder();
  const changeConns = (change: (list: Connection[]) => Connection[]) => {
    order().show();
    setConns(change);
  };
  const saving = useBusyAction();
  // Why the connections could not be read, until a read succeeds: said in place of "No connections yet."
  const [readError, setReadError] = useState("");
  const load = useCallback(async () => {
    const asked = order();
    await orToastFailure(
      (text) => asked.newest() && setReadError(text),
      async () => {
        const [list, projectList] = await Promise.all([api.cloudConnectionsList(), api.projectsList().catch(() => [])]);
        if (!asked.show()) return;
        setReadError("");
        setConns(list ?? []);
        setProjects(Array.isArray(projectList) ? projectList : []);
        writeViewCache(kCacheKey, { conns: list ?? [], projects: projectList ?? [] });
        // The connection the form edits was deleted in another window: its save would store it
        // again, so the form goes on as a new connection with what was typed, and says why.
        const edited = keptCloudForm.read().editing;
        if (edited && !(list ?? []).some((row: Connection) => row.id === edited)) {
          setEditing(null);
          toast(tr(GONE_RECORD_TEXT.hu, GONE_RECORD_TEXT.en));
        }
      },
      fullError,
    );
    setLoaded(true);
  }, [toast, fullError, order, tr]);
  useEffect(() => void load(), [load]);

  const chooseProvider = (id: string) => {
    const next = providerById(id);
    setProviderId(id);
    setForm((value) => ({
      ...value,
      host: next.host,
      port: String(next.port),
      ...(editing ? {} : { name: next.name }),
    }));
    // Another provider for a stored connection is a change to it; for a new one it is a start.
    if (editing) setTouched(true);
  };

  const save = async () => {
    if (!form.name.trim()) return;
    if (portOutOfRange(form)) {
      toast(tr("A port 1 és 65535 közötti egész szám.", "The port is a whole number from 1 to 65535."));
      return;
    }
    const body = connectionBody(form, providerId, editing);
    // The form as it was sent: the answer empties it only while it still holds just that (not
    // another connection opened for editing, nor text typed meanwhile).
    const sent = form;
    // The save button stays disabled while the request runs: a double click stores one connection.
    await saving.run(() =>
      orToastFailure(
        toast,
        async () => {
          const stored: Connection = editing
            ? await api.cloudConnectionsUpdate(editing, { body })
            : await api.cloudConnectionsUpsert({ body });
          changeConns((list) => putFirst(list, stored));
          toast(
            editing
              ? tr("Felhő kapcsolat frissítve.", "Cloud connection updated.")
              : tr("Felhő / FTP kapcsolat mentve.", "Cloud / FTP connection saved."),
          );
          if (keptCloudForm.read().form !== sent) return;
          setEditing(null);
          setTouched(false);
          setForm((value) => ({
            ...value,
            name: provider.name,
            secret: "",
            mountLabel: "",
            mountDir: "",
            backupSource: "",
          }));
        },
        fullError,
      ),
    );
  };

  const edit = (conn: Connection) => {
    if (conn.id !== editing && !mayDropForm()) return;
    fillForm(conn.id, conn.provider, {
      name: conn.name,
      host: conn.host,
      port: String(conn.port),
      bucket: conn.bucket,
      region: conn.region,
      remotePath: conn.remote_path,
      username: conn.username,
      secret: "",
      usageMode: (conn.usage_mode || "backup_only") as ConnectionForm["usageMode"],
      mountLabel: conn.mount_label,
      mountDir: conn.mount_local_dir,
      schedule: (conn.backup_schedule || "manual") as ConnectionForm["schedule"],
      backupSource: conn.backup_source_uri,
    });
    window.scrollTo({ top: 0, behavior: "smooth" });
  };

  const toggleMount = (conn: Connection) =>
    orToastFailure(
      toast,
      async () => {
        const next: Connection = conn.mounted
          ? await api.cloudConnectionsUnmount(conn.id)
          : await api.cloudConnectionsMount(conn.id);
        changeConns((list) => list.map((row) => (row.id === next.id ? next : row)));
        toast(
          next.mounted
            ? trf("Csatlakoztatva virtuális meghajtóként: {0}", "Mounted as virtual drive: {0}", [next.mount_local_dir])
            : tr("Virtuális meghajtó lecsatolva.", "Virtual drive unmounted."),
        );
      },
      (failure) => {
        // A connection deleted in another window: the list is read again, without its card.
        if (isGoneRecord(failure)) void load();
        return fullError(failure);
      },
    );

  const test = async (conn: Connection) => {
    setTesting(conn.id);
    try {
      const answer = await api.cloudConnectionsTest(conn.id);
      if (answer.connection)
        changeConns((list) => list.map((row) => (row.id === answer.connection.id ? answer.connection : row)));
      toast(`${conn.name}: ${serviceText(answer.detail ?? "", tr)} (${answer.latency_ms} ms)`);
    } catch (failure) {
      toast(fullError(failure));
      void load();
    } finally {
      setTesting(null);
    }
  };

  const remove = (conn: Connection) =>
    void api
      .cloudConnectionsDelete(conn.id)
      .then(() => {
        changeConns((list) => list.filter((row) => row.id !== conn.id));
        // The form no longer edits a deleted connection: its save would store it again.
        if (keptCloudForm.read().editing === conn.id) fillForm(null, providerId, emptyForm(provider));
      })
      .catch(() => {});

  const attach = (conn: Connection, projectId: string) => {
    if (!projectId) return;
    setAttachRound((round) => round + 1);
    void api
      .projectsAddFolder(projectId, {
        body: {
          label: `${conn.name} (${conn.provider})`,
          uri: `${conn.provider}://${conn.host}${conn.remote_path}`,
          kind: "cloud",
          machine_name: conn.host,
        },
      })
      .then(() => toast(tr("Felhő útvonal hozzáadva a projekthez!", "Cloud path added to project!")))
      .catch((failure) => toast(fullError(failure)));
  };

  const pick = async (target: "mount" | "backup") => {
    const chosen = await pickFolder(
      "local:///",
      target === "mount" ? tr("Csatolási mappa", "Mount folder") : tr("Mentés forrása", "Backup source"),
    );
    if (chosen) set(target === "mount" ? { mountDir: localPath(chosen) } : { backupSource: chosen });
  };

  // The usage words of the form's select.
  const usageLabel = (mode: string) =>
    mode === "virtual_drive"
      ? tr("Virtuális meghajtó", "Virtual Drive")
      : mode === "both"
        ? tr("Meghajtó & Backup", "Drive & Backup")
        : tr("Csak Backup", "Backup Only");
  // A card's usage badge, with its marks.
  const usageBadge = (mode: string) =>
    mode === "virtual_drive"
      ? tr("💾 Virtuális meghajtó", "💾 Virtual Drive")
      : mode === "both"
        ? tr("💾+🛡️ Meghajtó & Backup", "💾+🛡️ Drive & Backup")
        : tr("🛡️ Csak Backup", "🛡️ Backup Only");

  const formCard = (
    <SubmitForm className="fc-card st-form" testId="cv-form" onSubmit={() => void save()}>
      <div className="st-row">
        <strong className="st-grow">
          {editing ? tr("Kapcsolat szerkesztése", "Edit connection") : tr("Új kapcsolat", "New connection")}
        </strong>
        {editing && (
          <button
            type="button"
            onClick={() => {
              if (mayDropForm()) fillForm(null, providerId, emptyForm(provider));
            }}
          >
            {tr("Új létrehozása", "Create new")}
          </button>
        )}
        <button type="button" className={help ? "on" : ""} onClick={() => setHelp((v) => !v)}>
          <HelpCircle size={13} /> {tr("Súgó", "Help")}
        </button>
      </div>
      <div className="cv-providers" data-testid="cv-providers">
        {PROVIDERS.map((row) => (
          <button
            key={row.id}
            type="button"
            data-testid={`cv-provider-${row.id}`}
            className={`cv-provider${row.id === providerId ? " on" : ""}`}
            onClick={() => chooseProvider(row.id)}
          >
            <span className="st-swatch" style={{ background: row.color }} />
            <strong>{tr(row.nameHu ?? row.name, row.name)}</strong>
            <span className="fc-muted">{tr(row.taglineHu, row.taglineEn)}</span>
          </button>
        ))}
      </div>
      {help && (
        <div className="fc-card">
          <strong>{provider.name}</strong>
          <ol className="fc-snapshots">
            {(isHu ? provider.stepsHu : provider.stepsEn).map((step) => (
              <li key={step}>{step}</li>
            ))}
          </ol>
          {provider.console && (
            <a href={provider.console} target="_blank" rel="noreferrer">
              {tr("Webes konzol", "Web console")}
            </a>
          )}
        </div>
      )}
      <div className="fc-grid-form">
        <LabelledTextInput label={tr("Név", "Name")} testId="cv-name" {...bind("name")} />
        <LabelledTextInput label="Host" testId="cv-host" {...bind("host")} />
        {ownServer(provider.id) && <LocalNetworkHint testId="cv-host-hint" />}
        <LabelledTextInput label="Port" testId="cv-port" inputMode="numeric" {...bind("port")} />
        {provider.bucket && <LabelledTextInput label={tr("Vödör", "Bucket")} testId="cv-bucket" {...bind("bucket")} />}
        {provider.bucket && <LabelledTextInput label={tr("Régió", "Region")} {...bind("region")} />}
        <LabelledTextInput label={tr("Távoli útvonal", "Remote path")} {...bind("remotePath")} />
        <LabelledTextInput
          label={
            provider.userIsName
              ? tr("Felhasználónév", "User name")
              : tr("Hozzáférési kulcs vagy fiók e-mail", "Access key or account e-mail")
          }
          testId="cv-user"
          {...bind("username")}
        />
        <LabelledTextInput
          label={tr("Jelszó / token / kulcs", "Password / token / key")}
          type="password"
          autoComplete="new-password"
          testId="cv-secret"
          placeholder={editing ? tr("Üresen hagyva a tárolt kulcs marad", "Leave blank to keep the stored key") : ""}
          {...bind("secret")}
        />
        <LabelledSelect
          label={tr("Használat", "Usage")}
          testId="cv-usage"
          value={form.usageMode}
          onChange={(usageMode) => set({ usageMode })}
          options={(["virtual_drive", "both", "backup_only"] as const).map((value) => ({
            value,
            label: usageLabel(value),
          }))}
        />
        {form.usageMode !== "backup_only" && (
          <LabelledTextInput label={tr("Meghajtó címke", "Drive label")} {...bind("mountLabel")} />
        )}
        {form.usageMode !== "backup_only" && (
          <FolderText
            label={tr("Csatolási mappa (üres: ~/QuendrialCloud/…)", "Mount folder (blank: ~/QuendrialCloud/…)")}
            testId="cv-mount-dir"
            onPick={() => void pick("mount")}
            {...bind("mountDir")}
          />
        )}
        {form.usageMode !== "virtual_drive" && (
          <LabelledSelect
            label={tr("Ütemezés", "Schedule")}
            value={form.schedule}
            onChange={(schedule) => set({ schedule })}
            options={[
              { value: "manual", label: tr("Kézi", "Manual") },
              { value: "hourly", label: tr("Óránként", "Hourly") },
              { value: "daily", label: tr("Naponta", "Daily") },
            ]}
          />
        )}
        {form.usageMode !== "virtual_drive" && (
          <FolderText
            label={tr("Mentés forrása", "Backup source")}
            onPick={() => void pick("backup")}
            {...bind("backupSource")}
          />
        )}
      </div>
      <div className="fc-chips">
        <button type="submit" className="primary" data-testid="cv-save" disabled={!form.name.trim() || saving.busy}>
          {tr("Mentés", "Save")}
        </button>
      </div>
    </SubmitForm>
  );

  if (!loaded) return <LoadingPlaceholder moduleId="astrevina" />;
  return (
    <section className="storage-view" data-testid="cloud-view">
      {picker}
      <header className="st-head">
        <h2>
          <Cloud size={18} /> Astrevina{" "}
          <span className="fc-muted">{tr("felhő és FTP tárhelyek", "cloud and FTP storage")}</span>
        </h2>
        <button type="button" onClick={() => void load()}>
          <RefreshCw size={13} /> {tr("Frissítés", "Refresh")}
        </button>
      </header>
      <div className="st-body st-form">
        {formCard}
        {readError && <ReadFailure error={readError} onRetry={() => void load()} />}
        {conns.length === 0 && !readError && (
          <p className="fc-muted">
            {tr("Még nincs kapcsolat. Válassz szolgáltatót fent.", "No connections yet. Choose a provider above.")}
          </p>
        )}
        {conns.map((conn) => {
          const row = providerById(conn.provider);
          return (
            <div
              key={conn.id}
              className="fc-card"
              data-testid="cv-conn"
              data-id={conn.id}
              data-status={conn.status}
              data-mounted={String(conn.mounted)}
            >
              <div className="st-row">
                <span className="st-swatch" style={{ background: row.color }} />
                <strong className="st-grow cv-conn-name">
                  {conn.name} <span className="fc-muted">{conn.provider.toUpperCase()}</span>
                </strong>
                <span className={`fc-badge${conn.status === "connected" ? " ok" : ""}`} data-testid="cv-status">
                  {conn.status}
                </span>
                <span className="fc-badge" data-testid="cv-usage-badge">
                  {usageBadge(conn.usage_mode)}
                </span>
                {conn.mounted && (
                  <span className="fc-badge ok" data-testid="cv-mounted">
                    {tr("csatolva", "mounted")}
                  </span>
                )}
              </div>
              <span className="fc-muted fc-mono">
                {conn.host}:{conn.port} · {conn.remote_path}
                {conn.bucket ? ` · ${conn.bucket}` : ""}
              </span>
              {(
                [
                  [conn.has_secret, "fc-muted st-icon-label", Lock, tr("Vault titkosítva", "Vault encrypted")],
                  [!!conn.mount_local_dir, "fc-muted fc-mono st-icon-label", HardDrive, conn.mount_local_dir],
                  [!!conn.backup_source_uri, "fc-muted fc-mono st-icon-label", ShieldCheck, conn.backup_source_uri],
                ] as const
              ).map(
                ([shown, className, Icon, text]) =>
                  shown && (
                    <span key={className + text} className={className}>
                      <Icon size={12} /> {text}
                    </span>
                  ),
              )}
              {conn.last_error && (
                <span className="fc-error-text" data-testid="cv-last-error">
                  {serviceText(conn.last_error, tr)}
                </span>
              )}
              <div className="fc-chips">
                <button
                  type="button"
                  data-testid="cv-test"
                  disabled={testing === conn.id}
                  onClick={() => void test(conn)}
                >
                  <Plug size={13} /> {testing === conn.id ? tr("Teszt…", "Testing…") : tr("Teszt", "Test")}
                </button>
                {conn.usage_mode !== "backup_only" && (
                  <button type="button" data-testid="cv-mount" onClick={() => void toggleMount(conn)}>
                    {conn.mounted ? tr("Lecsatolás", "Unmount") : tr("Csatolás", "Mount")}
                  </button>
                )}
                {conn.mounted && conn.mount_local_dir && props.onOpenUriInVarmello && (
                  <button
                    type="button"
                    data-testid="cv-open-mount"
                    onClick={() => props.onOpenUriInVarmello?.(`local://${conn.mount_local_dir}`)}
                  >
                    <FolderOpen size={13} /> {tr("Megnyitás a fájlkezelőben", "Open in the file manager")}
                  </button>
                )}
                <button type="button" data-testid="cv-edit" onClick={() => edit(conn)}>
                  {tr("Szerkesztés", "Edit")}
                </button>
                {row.console && (
                  <a href={row.console} target="_blank" rel="noreferrer">
                    {tr("Konzol", "Console")}
                  </a>
                )}
                {projects.length > 0 && (
                  <Select
                    key={attachRound}
                    value=""
                    onChange={(id) => attach(conn, id)}
                    options={[
                      { value: "", label: tr("Projekthez csatolás…", "Attach to project…") },
                      ...namedOptions(projects),
                    ]}
                  />
                )}
                <button type="button" className="danger" data-testid="cv-delete" onClick={() => remove(conn)}>
                  <Trash2 size={13} />
                </button>
              </div>
            </div>
          );
        })}
      </div>
    </section>
  );
}

/** The form's fields that hold free text. */
type TextKey = Exclude<keyof ConnectionForm, "usageMode" | "schedule">;

type TextProps = {
  label: ReactNode;
  value: string;
  onValue: (value: string) => void;
  testId?: string;
} & Omit<InputHTMLAttributes<HTMLInputElement>, "value" | "onChange">;

/** A labelled folder field with the button that opens the folder picker. */
function FolderText({ label, onPick, ...input }: TextProps & { onPick: () => void }) {
  return (
    <label>
      {label}
      <span className="st-row">
        <TextInput className="st-grow" {...input} />
        <button type="button" onClick={onPick}>
          <FolderOpen size={13} />
        </button>
      </span>
    </label>
  );
}
