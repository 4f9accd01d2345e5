// The selected drive's storage: where its inventory and contents may go (this machine only, the
// file list only, an end-to-end encrypted cloud backup, or a three-fold one), cloud backup and
// restore, per-file rules, the catalogued tree, pending remote commands and the share policy.
import { Cloud, Copy, File, Folder } from "lucide-react";
import { useEffect, useMemo, useState } from "react";
import { useAnswerOrder } from "../../components/answer-order";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import { formatBytes } from "../../helpers/format";
import { errorText } from "../../components/error-text";
import { usePicker } from "../picker/usePicker";
import { absoluteFolder, explorerLevel, type DriveFileEntry } from "./explorer-rules";
import { driveName, isRemoteDrive, type DriveSummary, type Machine, type SharePolicy } from "./drive-rules";
import { Select } from "../../components/Select";
import { LabelledTextArea } from "../../components/LabelledText";
import { LabelledSelect } from "../../components/LabelledSelect";
import { Checkbox } from "../../components/Checkbox";
import { TextInput } from "../../components/TextInput";
import { isStoreManagedMobileInstall } from "../../shell/bridge/commands";
import { isSafeLink } from "../../helpers/safe-link";
import { CLOUD_SERVICE_HOST } from "../../shell/build-settings";
import { toLocation, toPath } from "../picker/paths";
import { DriveCopyRoutes } from "./DriveCopyRoutes";
import type { StorageShared } from "./storage-shared";
import { commaOrLineList } from "../../helpers/typed-lists";

interface Props {
  part: "modes" | "files" | "sharing";
  drive: DriveSummary;
  policy: SharePolicy;
  setPolicy: (policy: SharePolicy) => void;
  /** Whether the drive of an answer is still the chosen one: a slow answer for the drive chosen
   *  before never becomes the policy or cloud list of the drive shown now. */
  isChosen: (driveId: string) => boolean;
  machines: readonly Machine[];
  /** The busy flag and cloud list the storage panels of this drive share. */
  shared: StorageShared;
  /** Hands a path (and a destination) to smart copy; absent where the frame offers none. */
  onOpenSmartCopy?: (source: string, destination?: string) => void;
  cloudStatus: {
    estimated_bundle_bytes?: number;
    free_quota_bytes?: number;
    portal_url?: string;
    credit_ledger_url?: string;
  } | null;
  setCloudStatus: (status: Props["cloudStatus"]) => void;
  onReload: () => Promise<void>;
  onReloadDetail: () => Promise<void>;
  onQuickScan: () => void;
  setError: (text: string | null) => void;
  setStatus: (text: string | null) => void;
}

const kModes = ["off", "structure_only", "backup", "backup_3x"] as const;
// An upload names at most this many of the files it could not upload; the count gives the rest.
const kNamedFailures = 3;

export default function DriveStorage(props: Props) {
  const { part, drive, policy, setPolicy, isChosen, setError, setStatus } = props;
  const { busy, setBusy, cloudFiles, setCloudFiles, cloudLoaded, setCloudLoaded, lists, setLists } = props.shared;
  const { tr, trf } = useI18n();
  const { picker, pickFolder } = usePicker();
  const [entries, setEntries] = useState<DriveFileEntry[]>([]);
  // Why the last listing failed: shown in place of "no entries", which would say the drive
  // holds nothing indexed.
  const [listFailure, setListFailure] = useState<string | null>(null);
  const [filter, setFilter] = useState("");
  const [folder, setFolder] = useState("");
  const remote = isRemoteDrive(drive);
  const online = !!drive.is_online && !remote;
  const mode = policy.cloud_sync_mode || (policy.cloud_sync_opt_in ? "structure_only" : "off");

  useEffect(() => setFolder(""), [drive.id]);

  // The list is asked again at each keystroke of the filter and after each change: only the
  // newest request's answer is shown, so the table always matches the filter as typed.
  const askEntries = useAnswerOrder();
  const loadEntries = async () => {
    if (remote) return;
    const id = drive.id;
    const request = askEntries();
    let listed: DriveFileEntry[] = [];
    let failure: string | null = null;
    try {
      const answer = await api.driveFiles(id, { query: { limit: 400, q: filter.trim() || undefined } });
      listed = Array.isArray(answer) ? answer : (answer?.entries ?? []);
    } catch (error) {
      failure = errorText(error);
    }
    // a list asked again after a slow rule or mode save of the drive chosen before is not this drive's
    if (!request.newest() || !isChosen(id)) return;
    setListFailure(failure);
    if (failure === null) setEntries(listed);
  };
  useEffect(() => {
    if (part === "files") void loadEntries();
  }, [part, drive.id, filter, drive.last_scan_ms]); // eslint-disable-line react-hooks/exhaustive-deps

  const modeName = (value: string) =>
    value === "backup_3x"
      ? tr("Hetzner 3× biztonság (dupla Zozuz Token)", "Hetzner 3× redundancy (2× Zozuz Token)")
      : value === "backup"
        ? tr("Felhő 2× biztonság (1× Zozuz Token)", "Cloud 2× redundancy (1× Zozuz Token)")
        : value === "structure_only"
          ? tr("Csak struktúra (0× token)", "Structure only (0× token)")
          : tr("Local / Kikapcsolva (0× token)", "Local / Off (0× token)");
  // The full-drive backup's choices: where the contents go and what each costs in tokens.
  const costedMode = (value: string) => {
    const [name, cost] =
      value === "backup_3x"
        ? [tr("Hetzner 3× biztonság", "Hetzner 3× redundancy"), "2× Zozuz Token"]
        : value === "backup"
          ? [tr("Felhő 2× biztonság", "Cloud 2× redundancy"), "1× Zozuz Token"]
          : value === "structure_only"
            ? [tr("Csak struktúra", "Structure only"), "0× token"]
            : [tr("Helyi · Kikapcsolva", "Local · Off"), "0× token"];
    return `${name} — ${cost}`;
  };

  const run = async (action: () => Promise<void>) => {
    setBusy(true);
    setError(null);
    setStatus(null);
    try {
      await action();
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setBusy(false);
    }
  };

  const saveMode = async (next: string, message: string) => {
    const id = drive.id;
    const stored = await api.driveUpdateSharing(id, {
      body: { share_policy: { ...policy, cloud_sync_mode: next, cloud_sync_opt_in: next !== "off" } },
    });
    if (isChosen(id)) setPolicy(stored);
    await props.onReload();
    setStatus(message);
  };

  const chooseCard = (next: string) =>
    void run(() =>
      saveMode(
        next,
        next === "off"
          ? tr("Mód mentve: Csak ezen a gépen tárolva.", "Saved: Stored on this machine only.")
          : next === "structure_only"
            ? tr("Mód mentve: Csak a fájllista szinkronizálva.", "Saved: File list & structure synced.")
            : tr("Mód mentve: Teljes E2E felhő mentés engedélyezve.", "Saved: Full E2E cloud backup enabled."),
      ),
    );

  const loadCloud = async () => {
    const id = drive.id;
    try {
      const answer = await api.driveCloudFiles(id);
      if (!isChosen(id)) return;
      setCloudFiles(answer?.files ?? []);
      setCloudLoaded(true);
    } catch (failure) {
      if (isChosen(id)) {
        setCloudFiles([]);
        setCloudLoaded(false);
      }
      throw failure;
    }
  };

  const upload = (full: boolean) =>
    void run(async () => {
      const result = await api.driveCloudSync(drive.id);
      setStatus(
        full
          ? trf(
              "Teljes mentés kész: {0} fájl ({1}) titkosítva feltöltve.",
              "Full backup complete: {0} files ({1}) encrypted and uploaded.",
              [result.uploaded_files ?? 0, formatBytes(result.uploaded_bytes ?? 0)],
            )
          : trf(
              "Feltöltés kész: {0} struktúra elem, {1} fájl ({2}) feltöltve Quendrial Cloud-re.{3}",
              "Upload complete: {0} structure entries, {1} files ({2}) uploaded to Quendrial Cloud.{3}",
              [
                result.structure_entries ?? 0,
                result.uploaded_files ?? 0,
                formatBytes(result.uploaded_bytes ?? 0),
                (result.skipped_files ?? 0) > 0 ? trf(" ({0} kihagyva)", " ({0} skipped)", [result.skipped_files]) : "",
              ],
            ),
      );
      // The service counts only the files that went up; each one it could not read or upload is
      // named in `errors`, and the upload is no success for those.
      const failed: string[] = Array.isArray(result.errors) ? result.errors : [];
      if (failed.length > 0) {
        setError(
          trf("{0} fájl feltöltése nem sikerült: {1}", "{0} file(s) could not be uploaded: {1}", [
            failed.length,
            failed.slice(0, kNamedFailures).join("; ") + (failed.length > kNamedFailures ? " …" : ""),
          ]),
        );
      }
      await loadCloud().catch(() => {});
    });

  const restore = (relPath: string | undefined, targetDir: string | undefined) =>
    void run(async () => {
      const result = await api.driveCloudRestore(drive.id, {
        body: { rel_path: relPath, target_dir: targetDir, overwrite: true },
      });
      const errors: string[] = result.errors ?? [];
      setStatus(
        trf("Visszaállítás kész: {0} fájl ({1}) ide: {2}{3}", "Restore complete: {0} files ({1}) to {2}{3}", [
          result.restored_files ?? 0,
          formatBytes(result.restored_bytes ?? 0),
          result.target_dir ?? "",
          errors.length ? ` (${errors.slice(0, 2).join("; ")})` : "",
        ]),
      );
    });

  const restoreTo = async (title: string, relPath: string | undefined, start: string) => {
    const chosen = await pickFolder(toLocation(start), title);
    if (chosen) restore(relPath, toPath(chosen));
  };
  /** A button that asks for a target folder (the picker titled `title`, opened at `start`) and restores there. */
  const restoreToButton = (label: string, title: string, relPath: string | undefined, start: string) => (
    <button type="button" disabled={busy} onClick={() => void restoreTo(title, relPath, start)}>
      {label}
    </button>
  );

  const pollCommands = () =>
    void run(async () => {
      const result = await api.vuradRemoteCommandsPoll();
      await props.onReload();
      await loadEntries();
      setStatus(
        (result?.processed ?? 0) === 0
          ? tr(
              "Nincs függő webes parancs a Quendrial Cloud várólistán.",
              "No pending web commands in Quendrial Cloud queue.",
            )
          : trf("Webes parancsok végrehajtva: {0}/{1} kész{2}.", "Web commands executed: {0}/{1} done{2}.", [
              result.completed ?? 0,
              result.processed ?? 0,
              (result.failed ?? 0) > 0 ? trf(", {0} hibás", ", {0} failed", [result.failed]) : "",
            ]),
      );
    });

  // The two selects of the files tab save without the busy flag, but like every action here
  // they first clear both message lines: a refusal from before never stands beside their result.
  const clearLines = () => {
    setError(null);
    setStatus(null);
  };

  const setRule = async (entry: DriveFileEntry, rule: string) => {
    clearLines();
    const id = drive.id;
    try {
      const stored = await api.driveSetFileRule(id, { body: { rel_path: entry.rel_path, mode: rule } });
      if (isChosen(id)) setPolicy(stored);
      await loadEntries();
      await props.onReload();
    } catch (failure) {
      setError(errorText(failure));
    }
  };

  const level = useMemo(() => explorerLevel(entries, folder), [entries, folder]);
  const inCloud = useMemo(() => new Set(cloudFiles.map((file) => file.rel_path)), [cloudFiles]);

  if (part === "modes") {
    const cards: Array<[string, string, string, boolean]> = [
      [
        "off",
        tr("Csak ezen a gépen", "This machine only"),
        tr("Semmi nem hagyja el a gépet.", "Nothing leaves this machine."),
        !policy.cloud_sync_opt_in || mode === "off",
      ],
      [
        "structure_only",
        tr("Fájllista", "File list"),
        tr("Csak a szerkezet szinkronizálódik.", "Only the structure is synchronised."),
        policy.cloud_sync_opt_in === true && mode === "structure_only",
      ],
      [
        "backup",
        tr("E2E felhő mentés", "E2E cloud backup"),
        tr("Titkosított tartalom a felhőben.", "Encrypted contents in the cloud."),
        mode === "backup" || mode === "backup_3x",
      ],
    ];
    return (
      <div className="st-modes" data-testid="dv-modes">
        {cards.map(([value, title, text, active]) => (
          <button
            key={value}
            type="button"
            data-testid={`dv-mode-${value}`}
            className={`st-mode${active ? " on" : ""}`}
            disabled={busy}
            onClick={() => chooseCard(value)}
          >
            <strong>{title}</strong>
            <span className="fc-muted">{text}</span>
          </button>
        ))}
        {(mode === "backup" || mode === "backup_3x") && (
          <button type="button" disabled={busy || !online} onClick={() => upload(true)}>
            {tr("Teljes mentés most", "Full backup now")}
          </button>
        )}
        {mode === "structure_only" && (
          <button type="button" disabled={busy || !online} onClick={props.onQuickScan}>
            {tr("Gyors index", "Quick Scan")}
          </button>
        )}
      </div>
    );
  }

  if (part === "sharing") {
    const quota = Math.max(1, props.cloudStatus?.free_quota_bytes ?? 0);
    const percent = Math.min(100, Math.round(((props.cloudStatus?.estimated_bundle_bytes ?? 0) / quota) * 100));
    const save = () =>
      void run(async () => {
        const next: SharePolicy = {
          ...policy,
          shared_friend_subs: commaOrLineList(lists.friends),
          shared_group_ids: commaOrLineList(lists.groups),
          shared_org_ids: commaOrLineList(lists.orgs),
          shared_workspace_ids: commaOrLineList(lists.workspaces),
        };
        await api.driveUpdateSharing(drive.id, { body: { share_policy: next } });
        try {
          props.setCloudStatus(await api.cloudInventoryExport({ body: { only_opted_in: true } }));
        } finally {
          // the policy is stored even when the bundle's export fails: the list and detail show it
          await props.onReload();
          await props.onReloadDetail();
        }
        setStatus(
          next.cloud_sync_opt_in
            ? trf("Megosztás és felhő leltár frissítve ({0})!", "Sharing & cloud opt-in inventory bundle updated!", [
                CLOUD_SERVICE_HOST,
              ])
            : tr("Megosztási szabályzat mentve (csak lokális tárolás).", "Sharing rules saved (local-only mode)."),
        );
      });
    return (
      <div className="st-form" data-testid="dv-sharing">
        <Checkbox
          testId="dv-optin"
          disabled={remote}
          checked={!!policy.cloud_sync_opt_in}
          onChange={(checked) =>
            setPolicy({
              ...policy,
              cloud_sync_opt_in: checked,
              cloud_sync_mode: checked ? (mode !== "off" ? mode : "structure_only") : "off",
            })
          }
          label={tr("Felhő leltár engedélyezése", "Opt in to the cloud inventory")}
        />
        <LabelledSelect
          label={tr("Mód", "Mode")}
          labelClassName="fc-field"
          value={mode}
          disabled={remote}
          onChange={(value) =>
            setPolicy({
              ...policy,
              cloud_sync_mode: value,
              cloud_sync_opt_in: value !== "off",
            })
          }
          options={["off", "structure_only", "backup"].map((value) => ({ value, label: modeName(value) }))}
        />
        <div className="fc-field">
          {trf("Leltár mérete a 100 MB ingyenes keretből: {0}%", "Inventory size of the free 100 MB quota: {0}%", [
            percent,
          ])}
          <div className="fc-bar">
            <span className="fc-bar-done" style={{ width: `${percent}%` }} />
          </div>
        </div>
        <Checkbox
          disabled={remote}
          checked={!!policy.own_devices}
          onChange={(checked) => setPolicy({ ...policy, own_devices: checked })}
          label={tr("Megosztás a saját bejelentkezett gépeimmel", "Share across my own signed-in machines")}
        />
        {(
          [
            ["friends", tr("Barátok (azonosító vagy név)", "Friends (subjects or handles)")],
            ["groups", tr("Csoportok", "Group ids")],
            ["orgs", tr("Szervezetek", "Organisation ids")],
            ["workspaces", tr("Munkaterek", "Workspace ids")],
          ] as const
        ).map(([key, label]) => (
          <LabelledTextArea
            key={key}
            label={label}
            labelClassName="fc-field"
            rows={2}
            disabled={remote}
            value={lists[key]}
            onValue={(value) => setLists({ ...lists, [key]: value })}
          />
        ))}
        <div className="fc-chips">
          <button
            type="button"
            className="primary"
            data-testid="dv-sharing-save"
            disabled={busy || remote}
            onClick={save}
          >
            {tr("Mentés", "Save")}
          </button>
          {props.cloudStatus?.portal_url && isSafeLink(props.cloudStatus.portal_url) && (
            <a href={props.cloudStatus.portal_url} target="_blank" rel="noreferrer">
              {tr("Felhő portál", "Cloud portal")}
            </a>
          )}
          {props.cloudStatus?.credit_ledger_url &&
            isSafeLink(props.cloudStatus.credit_ledger_url) &&
            !isStoreManagedMobileInstall() && (
              <a href={props.cloudStatus.credit_ledger_url} target="_blank" rel="noreferrer">
                {tr("Kreditek", "Credits")}
              </a>
            )}
        </div>
      </div>
    );
  }

  return (
    <div className="st-form" data-testid="dv-files">
      {picker}
      {!remote && (
        <div className="fc-card">
          <strong>{tr("Teljes meghajtó mentése", "Full-drive backup")}</strong>
          <div className="fc-chips">
            <Select
              testId="dv-files-mode"
              value={mode}
              onChange={(value) => {
                const next = value;
                clearLines();
                void saveMode(next, trf("Meghajtó mód frissítve: {0}", "Drive mode updated: {0}", [modeName(next)]))
                  .then(loadEntries)
                  .catch((failure) => setError(errorText(failure)));
              }}
              options={kModes.map((value) => ({ value, label: costedMode(value) }))}
            />
            <button type="button" disabled={busy || !online} onClick={() => upload(false)}>
              {tr("Feltöltés", "Upload")}
            </button>
            <button type="button" disabled={busy} onClick={() => void run(loadCloud)}>
              {tr("Felhő mentések", "Cloud backups")}
            </button>
            {restoreToButton(
              tr("Összes visszaállítása…", "Restore all…"),
              trf("{0} · Összes felhő mentés visszaállítása mappába", "{0} · Restore all cloud backups to folder", [
                driveName(drive),
              ]),
              undefined,
              online ? (drive.last_mount_path ?? "/") : "/",
            )}
            <button type="button" disabled={busy} onClick={pollCommands}>
              {tr("Webes parancsok", "Fetch web commands")}
            </button>
          </div>
          <DriveCopyRoutes
            drive={drive}
            machines={props.machines}
            busy={busy}
            online={online && !!drive.last_mount_path}
            onOpenSmartCopy={props.onOpenSmartCopy}
          />
        </div>
      )}
      <TextInput
        testId="dv-files-filter"
        value={filter}
        placeholder={tr("Szűrés névre", "Filter by name")}
        onValue={setFilter}
      />
      {filter.trim() === "" && entries.length > 0 && (
        <div className="st-explorer" data-testid="dv-explorer">
          <div className="fc-chips">
            <button type="button" onClick={() => setFolder("")}>
              /
            </button>
            {folder
              .split("/")
              .filter(Boolean)
              .map((segment, index, all) => (
                <button key={index} type="button" onClick={() => setFolder(all.slice(0, index + 1).join("/"))}>
                  {segment}
                </button>
              ))}
          </div>
          {level.folders.map((item) => (
            <div key={item.path} className="st-folder">
              <button type="button" className="st-plain" onClick={() => setFolder(item.path)}>
                <Folder size={12} /> {item.name}
              </button>
              <span className="fc-bar st-grow">
                <span className="fc-bar-done" style={{ width: `${item.bar}%` }} />
              </span>
              <span className="fc-muted">
                {formatBytes(item.bytes)} · {item.files}
              </span>
              {drive.last_mount_path && (
                <span className="fc-muted fc-mono st-ellipsis">{absoluteFolder(drive.last_mount_path, item.path)}</span>
              )}
              {drive.last_mount_path && props.onOpenSmartCopy && (
                <button
                  type="button"
                  className="st-plain"
                  data-testid="dv-folder-copy"
                  title={tr("Smart Copy ebből a mappából", "Smart Copy from this folder")}
                  onClick={() => props.onOpenSmartCopy?.(absoluteFolder(drive.last_mount_path ?? "", item.path))}
                >
                  <Copy size={12} />
                </button>
              )}
            </div>
          ))}
          {level.files.slice(0, 40).map((file) => (
            <div key={file.rel_path} className="st-folder">
              <span className="st-icon-label">
                <File size={12} /> {file.name}
              </span>
              <span className="fc-muted">{formatBytes(file.size)}</span>
            </div>
          ))}
          {level.folders.length === 0 && level.files.length === 0 && (
            <p className="fc-muted">{tr("Üres mappa.", "Empty folder.")}</p>
          )}
        </div>
      )}
      <table className="fc-table" data-testid="dv-entries">
        <tbody>
          {entries.map((entry) => {
            const restorable =
              !entry.is_dir &&
              (inCloud.has(entry.rel_path) ||
                entry.effective_mode === "backup" ||
                entry.effective_mode === "backup_3x");
            return (
              <tr key={entry.rel_path} data-path={entry.rel_path}>
                <td className="fc-mono">
                  {entry.is_dir ? <Folder size={12} /> : <File size={12} />} {entry.rel_path}{" "}
                  {inCloud.has(entry.rel_path) && (
                    <span className="fc-badge ok st-icon-label">
                      <Cloud size={11} /> {tr("felhőben", "in cloud")}
                    </span>
                  )}
                </td>
                <td>{entry.is_dir ? "" : formatBytes(entry.size)}</td>
                <td>
                  {entry.effective_mode === "backup_3x"
                    ? "Hetzner 3× (2× token)"
                    : entry.effective_mode === "backup"
                      ? "Cloud 2× (1× token)"
                      : entry.effective_mode === "structure_only"
                        ? "Structure (0×)"
                        : "Local (0×)"}
                </td>
                <td>
                  <Select
                    value={entry.explicit_rule || "inherit"}
                    disabled={remote}
                    onChange={(value) => void setRule(entry, value)}
                    options={["inherit", ...kModes].map((value) => ({
                      value,
                      label: value === "inherit" ? tr("örökölt", "inherit") : modeName(value),
                    }))}
                  />
                </td>
                <td>
                  {restorable && (
                    <button
                      type="button"
                      disabled={busy}
                      onClick={() =>
                        online && drive.last_mount_path
                          ? restore(entry.rel_path, undefined)
                          : void restoreTo(
                              trf("{0} visszaállítása mappába", "Restore {0} to folder", [entry.name]),
                              entry.rel_path,
                              "/",
                            )
                      }
                    >
                      {tr("Visszaállítás", "Restore")}
                    </button>
                  )}
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
      {listFailure !== null && (
        <p className="fc-error" role="alert" data-testid="dv-entries-failed">
          {trf("A fájlok listája nem tölthető be: {0}", "The list of files could not be loaded: {0}", [listFailure])}{" "}
          <button type="button" data-testid="dv-entries-retry" onClick={() => void loadEntries()}>
            {tr("Újra", "Retry")}
          </button>
        </p>
      )}
      {listFailure === null && entries.length === 0 && (
        <p className="fc-muted">
          {tr("Nincs indexelt bejegyzés (kattints a Gyors index gombra).", "No indexed entries (click Quick Scan).")}
        </p>
      )}
      {cloudLoaded && (
        <table className="fc-table" data-testid="dv-cloud-files">
          <tbody>
            {cloudFiles.map((file) => (
              <tr key={file.key}>
                <td className="fc-mono">{file.rel_path}</td>
                <td>{formatBytes(file.size)}</td>
                <td>
                  {online && (
                    <button type="button" disabled={busy} onClick={() => restore(file.rel_path, undefined)}>
                      {tr("Vissza a meghajtóra", "Restore to drive")}
                    </button>
                  )}
                  {restoreToButton(
                    tr("Mentés mappába…", "Save to folder…"),
                    trf("{0} visszaállítása célmappába", "Restore {0} to target folder", [file.name]),
                    file.rel_path,
                    drive.last_mount_path || "/",
                  )}
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </div>
  );
}
