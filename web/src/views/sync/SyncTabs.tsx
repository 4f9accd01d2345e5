// The folder-sync view's overview (pairing and peers), partners and folders tabs; the files,
// trash and settings tabs have files of their own. Each tab runs its requests through the
// view's one action wrapper.
import { Fact } from "../../components/Fact";
import { useState } from "react";
import { Copy, FolderOpen, HardDrive, Trash2, Wifi, WifiOff } from "lucide-react";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import { formatBytes } from "../../helpers/format";
import {
  allowedTick,
  kAccessModes,
  kVisibilityModes,
  machineName,
  matchDevice,
  peerDeviceKey,
  readOnlyTick,
  staticPeerLine,
  submitText,
  ttlDays,
  visibilityChange,
  type DeviceRecord,
  type MeshState,
  type PartnerState,
  type SyncDashboard,
} from "./sync-rules";
import { Checkbox } from "../../components/Checkbox";
import { TextInput } from "../../components/TextInput";
import { Select } from "../../components/Select";
import { SubmitForm } from "../../components/SubmitForm";

export interface SyncActions {
  run: (status: string, work: () => Promise<unknown>) => Promise<boolean>;
  copy: (what: string, text: string) => void;
  copied: string | null;
  openInCommander: (path: string, folder?: string) => void;
  /** Opens the drive inventory on a machine's key; absent where the window cannot switch modules. */
  openDrives?: (deviceKey: string) => void;
  refresh: () => Promise<void>;
}

type Tr = (hu: string, en: string) => string;

function visibilityLabel(tr: Tr, mode: string): string {
  if (mode === "shared_all") return tr("Minden géppel megosztva", "Shared with all peers");
  if (mode === "local_only") return tr("Csak ezen a gépen", "This machine only");
  if (mode === "selected_peers") return tr("Kiválasztott gépekkel", "Selected peers");
  return mode;
}

function accessLabel(tr: Tr, mode: string): string {
  if (mode === "read_only") return tr("Csak olvasás", "Read only");
  if (mode === "drop_box") return tr("Csak feltöltés (bedobó)", "Drop box (upload only)");
  if (mode === "read_write") return tr("Olvasás és írás", "Read and write");
  return mode;
}

export function OverviewTab({
  data,
  devices,
  mesh,
  actions,
  busy,
}: {
  data: SyncDashboard;
  devices: readonly DeviceRecord[];
  mesh: MeshState | null;
  actions: SyncActions;
  busy: boolean;
}) {
  const { tr, trf } = useI18n();
  const [invite, setInvite] = useState("");
  const saved = mesh?.static_peers ?? [];
  const peers = data.peers ?? [];
  return (
    <div className="sync-stack">
      <section className="sync-card" data-testid="sync-pairing">
        <h3>{tr("Gépek párosítása LAN-on vagy VPN-en", "Pair machines over LAN or VPN")}</h3>
        <p className="sync-muted">
          {tr(
            "Másold ezt a meghívót a másik gépre, vagy illeszd be ide a másik gép qv-peer:// meghívóját.",
            "Copy this invitation to the other machine, or paste the other machine's qv-peer:// invitation here.",
          )}
        </p>
        <div className="sync-row">
          <code className="sync-invite" data-testid="sync-own-invite">
            {mesh?.local_invite_uri ?? "—"}
          </code>
          <button
            type="button"
            data-testid="sync-own-invite-copy"
            disabled={!mesh?.local_invite_uri}
            onClick={() => actions.copy("invite", mesh?.local_invite_uri ?? "")}
          >
            <Copy size={13} /> {actions.copied === "invite" ? tr("Másolva", "Copied") : tr("Másolás", "Copy")}
          </button>
        </div>
        <SubmitForm
          className="sync-row"
          onSubmit={() =>
            submitText(
              invite,
              (uri) =>
                actions.run(tr("Gép csatlakoztatása…", "Pairing peer…"), () =>
                  api.networkMeshAddPeer({ body: { uri } }),
                ),
              () => setInvite(""),
            )
          }
        >
          <TextInput
            testId="sync-pair-input"
            placeholder="qv-peer://…"
            value={invite}
            spellCheck={false}
            onValue={setInvite}
          />
          <button type="submit" data-testid="sync-pair" disabled={busy || invite.trim() === ""}>
            {tr("Párosítás", "Pair")}
          </button>
          <button
            type="button"
            data-testid="sync-ping"
            disabled={busy || saved.length === 0}
            onClick={() =>
              void actions.run(tr("LAN / VPN szinkron próbálkozás…", "Polling LAN / VPN peers…"), () =>
                api.networkMeshGossip(),
              )
            }
          >
            {tr("Ping", "Ping")}
          </button>
        </SubmitForm>
        {saved.length > 0 && (
          <ul className="sync-list" data-testid="sync-saved-peers">
            {saved.map((peer) => (
              <li key={peer.node_id} className="sync-row">
                <span className="sync-ellipsis">{staticPeerLine(peer)}</span>
                <BinButton
                  title={tr("Eltávolítás", "Remove")}
                  busy={busy}
                  onClick={() =>
                    void actions.run(tr("Gép eltávolítása…", "Removing peer…"), () =>
                      api.networkMeshRemovePeer(peer.node_id),
                    )
                  }
                />
              </li>
            ))}
          </ul>
        )}
      </section>
      {peers.length === 0 ? (
        <p className="sync-empty" data-testid="sync-no-peers">
          {tr(
            "Még nincs társgép. Másold át a fenti Varmello kulcsot a másik gépedre!",
            "No peer devices yet. Copy the Varmello key above to your other machine!",
          )}
        </p>
      ) : (
        <div className="sync-peers">
          {peers.map((peer) => {
            const device = matchDevice(devices, peer.endpoint_id, peer.device_name);
            const colour = device?.color || (peer.online ? "#2563eb" : "#9ca3af");
            return (
              <section
                key={peer.endpoint_id}
                className="sync-card sync-peer"
                data-testid="sync-peer"
                data-online={peer.online ? "1" : "0"}
                data-endpoint={peer.endpoint_id}
                style={{ borderLeftColor: colour }}
              >
                <h4>
                  {peer.online ? <Wifi size={14} color={colour} /> : <WifiOff size={14} color={colour} />}{" "}
                  {machineName(device, peer.device_name) || peer.short_id}
                  <span className={`sync-badge${peer.online ? " on" : ""}`}>{peer.online ? "Online" : "Offline"}</span>
                </h4>
                <dl className="sync-facts">
                  <dt>{tr("Azonosító", "Id")}</dt>
                  <dd>{peer.short_id}</dd>
                  <Fact term={tr("Csoport", "Group")} value={device?.group_name} />
                  <Fact term={tr("Hely", "Location")} value={device?.physical_location} />
                  <Fact term={tr("Tulajdonos", "Owner")} value={device?.owner_name} />
                  <Fact term={tr("Leírás", "Description")} value={device?.description || device?.notes} />
                  <Fact term={tr("Kapcsolat", "Connection")} value={peer.connection_kind} />
                  <Fact term={tr("Cím", "Address")} value={peer.remote_addr} />
                  <Fact term="RTT" value={peer.rtt_ms != null && trf("{0} ms", "{0} ms", [peer.rtt_ms])} />
                  <dt>{tr("Fájlok", "Files")}</dt>
                  <dd data-testid="sync-peer-files">{peer.file_count ?? 0}</dd>
                </dl>
                {actions.openDrives && (
                  <DrivesButton onClick={() => actions.openDrives?.(peerDeviceKey(device, peer))} />
                )}
              </section>
            );
          })}
        </div>
      )}
    </div>
  );
}

export function PartnersTab({
  available,
  state,
  actions,
  busy,
}: {
  available: boolean;
  state: PartnerState | null;
  actions: SyncActions;
  busy: boolean;
}) {
  const { tr } = useI18n();
  const blank = { partner_name: "", partner_org: "", partner_email: "", shared_folder: "" };
  const [fields, setFields] = useState(blank);
  const [mode, setMode] = useState<string>("read_only");
  const [days, setDays] = useState("30");
  const [created, setCreated] = useState<string | null>(null);
  const [join, setJoin] = useState("");
  if (!available) {
    return (
      <p className="sync-empty" data-testid="sync-partners-unavailable">
        {tr(
          "Ez a szolgáltatás még nem kezel külső partnereket: a partner-meghívók a következő kiadással érkeznek.",
          "This service does not handle external partners yet: partner invitations come with a later release.",
        )}
      </p>
    );
  }
  const submit = () => {
    if (fields.partner_name.trim() === "" || fields.shared_folder.trim() === "") return;
    const body = {
      partner_name: fields.partner_name.trim(),
      partner_org: fields.partner_org.trim(),
      partner_email: fields.partner_email.trim(),
      shared_folder: fields.shared_folder.trim(),
      access_mode: mode,
      ttl_days: ttlDays(days),
    };
    let answer: { invite_uri?: string } | null = null;
    void actions
      .run(tr("Partner meghívó létrehozása…", "Creating partner invite…"), async () => {
        answer = await api.partnersCreate({ body });
      })
      .then((ok) => {
        if (ok) {
          setCreated((answer as { invite_uri?: string } | null)?.invite_uri ?? null);
          setFields(blank);
        }
      });
  };
  return (
    <div className="sync-stack">
      {state?.damaged_file_notice && (
        <div className="sync-error" role="alert" data-testid="sync-partners-damaged">
          {state.damaged_file_notice}
        </div>
      )}
      <section className="sync-card">
        <h3>{tr("Partner meghívása egy mappához", "Invite a partner to one folder")}</h3>
        <div className="sync-grid">
          {(
            [
              ["partner_name", tr("Név", "Name")],
              ["partner_org", tr("Szervezet", "Organisation")],
              ["partner_email", tr("E-mail", "E-mail")],
              ["shared_folder", tr("Mappa", "Folder")],
            ] as const
          ).map(([key, placeholder]) => (
            <TextInput
              key={key}
              placeholder={placeholder}
              value={fields[key]}
              onValue={(value) => setFields({ ...fields, [key]: value })}
            />
          ))}
          <Select
            value={mode}
            onChange={setMode}
            options={kAccessModes.map((value) => ({ value, label: accessLabel(tr, value) }))}
          />
          <TextInput
            type="number"
            min={1}
            max={365}
            value={days}
            onValue={setDays}
            title={tr("Érvényesség (nap)", "Valid for (days)")}
          />
        </div>
        <button
          type="button"
          disabled={busy || fields.partner_name.trim() === "" || fields.shared_folder.trim() === ""}
          onClick={submit}
        >
          {tr("Meghívó létrehozása", "Create invite")}
        </button>
        {created && (
          <div className="sync-row">
            <code className="sync-invite">{created}</code>
            <button type="button" onClick={() => actions.copy("partner", created)}>
              {actions.copied === "partner" ? tr("Másolva", "Copied") : tr("Másolás", "Copy")}
            </button>
          </div>
        )}
      </section>
      <section className="sync-card">
        <h3>{tr("Csatlakozás partner mappához", "Join a partner's folder")}</h3>
        <SubmitForm
          className="sync-row"
          onSubmit={() =>
            submitText(
              join,
              (uri) =>
                actions.run(tr("Csatlakozás partner mappához…", "Joining partner tunnel…"), () =>
                  api.partnersJoin({ body: { uri } }),
                ),
              () => setJoin(""),
            )
          }
        >
          <TextInput placeholder="qv-partner://…" value={join} onValue={setJoin} />
          <button type="submit" disabled={busy || join.trim() === ""}>
            {tr("Csatlakozás", "Join")}
          </button>
        </SubmitForm>
      </section>
      <section className="sync-card">
        <h3>{tr("Kiadott hozzáférések", "Issued grants")}</h3>
        {(state?.grants ?? []).map((grant) => (
          <div key={grant.id} className="sync-row">
            <span className="sync-ellipsis">
              {grant.partner_name}
              {grant.partner_org ? ` · ${grant.partner_org}` : ""} · {grant.shared_folder} ·{" "}
              {accessLabel(tr, grant.access_mode)}
            </span>
            <span className={`sync-badge${grant.revoked ? "" : " on"}`}>
              {grant.revoked ? tr("Visszavonva", "Revoked") : tr("Aktív", "Active")}
            </span>
            {!grant.revoked && (
              <button
                type="button"
                disabled={busy}
                onClick={() =>
                  void actions.run(tr("Hozzáférés visszavonása…", "Revoking grant…"), () =>
                    api.partnersRevoke(grant.id),
                  )
                }
              >
                {tr("Visszavonás", "Revoke")}
              </button>
            )}
            <BinButton
              title={tr("Törlés", "Delete")}
              busy={busy}
              onClick={() =>
                void actions.run(tr("Partner törlése…", "Deleting grant…"), () => api.partnersDelete(grant.id))
              }
            />
          </div>
        ))}
        <h3>{tr("Bejövő alagutak", "Incoming tunnels")}</h3>
        {(state?.incoming ?? []).map((tunnel) => (
          <div key={tunnel.id} className="sync-row">
            <span className="sync-ellipsis">
              {tunnel.host_label} · {tunnel.shared_folder} · {accessLabel(tr, tunnel.access_mode)}
            </span>
            <BinButton
              title={tr("Eltávolítás", "Remove")}
              busy={busy}
              onClick={() =>
                void actions.run(tr("Alagút eltávolítása…", "Removing tunnel…"), () => api.partnersDelete(tunnel.id))
              }
            />
          </div>
        ))}
      </section>
    </div>
  );
}

export function FoldersTab({ data, actions, busy }: { data: SyncDashboard; actions: SyncActions; busy: boolean }) {
  const { tr, trf } = useI18n();
  const [name, setName] = useState("");
  const [mode, setMode] = useState<"shared_all" | "local_only">("shared_all");
  const [renaming, setRenaming] = useState<{ folder: string; text: string } | null>(null);
  const folders = data.folders ?? [];
  const peers = data.peers ?? [];
  const syncDir = data.sync_dir ?? "";
  const save = (status: string, body: unknown) => void actions.run(status, () => api.syncSetPermission({ body }));
  return (
    <div className="sync-stack">
      <SubmitForm
        className="sync-card sync-row"
        testId="sync-new-folder"
        onSubmit={() =>
          submitText(
            name,
            (folder) =>
              actions.run(tr("Mappa létrehozása…", "Creating folder…"), () =>
                api.syncCreateFolder({ body: { name: folder, mode, allowed_peers: [] } }),
              ),
            () => setName(""),
          )
        }
      >
        <TextInput
          testId="sync-new-folder-name"
          placeholder={tr("Új mappa neve", "New folder name")}
          value={name}
          onValue={setName}
        />
        <Select
          testId="sync-new-folder-mode"
          value={mode}
          onChange={setMode}
          options={(["shared_all", "local_only"] as const).map((value) => ({
            value,
            label: visibilityLabel(tr, value),
          }))}
        />
        <button type="submit" data-testid="sync-new-folder-create" disabled={busy || name.trim() === ""}>
          {tr("Létrehozás", "Create")}
        </button>
        <button type="button" disabled={syncDir === ""} onClick={() => actions.openInCommander(syncDir)}>
          <FolderOpen size={13} /> {tr("Megnyitás a fájlkezelőben", "Open in file commander")}
        </button>
      </SubmitForm>
      {folders.length === 0 ? (
        <p className="sync-empty">
          {tr("Még nincsenek mappák a szinkron mappában.", "No folders yet in sync directory.")}
        </p>
      ) : (
        folders.map((folder) => {
          const folderMode = folder.visibility?.mode ?? "shared_all";
          const allowed = folder.visibility?.allowed_peers ?? [];
          const readOnly = folder.visibility?.read_only_peers ?? [];
          return (
            <section
              key={folder.name}
              className="sync-card sync-folder"
              data-testid="sync-folder"
              data-name={folder.name}
            >
              <div className="sync-row">
                <strong className="sync-ellipsis">{folder.name}</strong>
                <span className="sync-muted">
                  {folder.file_count === 1
                    ? trf("1 fájl · {0}", "1 file · {0}", [formatBytes(folder.total_bytes ?? 0)])
                    : trf("{0} fájl · {1}", "{0} files · {1}", [
                        folder.file_count ?? 0,
                        formatBytes(folder.total_bytes ?? 0),
                      ])}
                </span>
                <Select
                  testId="sync-folder-mode"
                  value={folderMode}
                  disabled={busy}
                  onChange={(value) => save(tr("Mentés…", "Saving…"), visibilityChange(folder, value, peers))}
                  options={kVisibilityModes.map((value) => ({ value, label: visibilityLabel(tr, value) }))}
                />
                <button
                  type="button"
                  className="icon-button"
                  title={tr("Megnyitás a fájlkezelőben", "Open in file commander")}
                  onClick={() => actions.openInCommander(syncDir, folder.name)}
                >
                  <FolderOpen size={14} />
                </button>
                <button type="button" onClick={() => setRenaming({ folder: folder.name, text: folder.name })}>
                  {tr("Átnevezés", "Rename")}
                </button>
              </div>
              <div className="sync-muted">
                {tr("Látható:", "Visible on:")} {(folder.visible_on_peers ?? []).join(", ") || "—"}
              </div>
              {folderMode === "selected_peers" && (
                <div className="sync-ticks">
                  {peers.map((peer) => (
                    <span key={peer.endpoint_id} className="sync-tick">
                      <Checkbox
                        className=""
                        checked={allowed.includes(peer.endpoint_id)}
                        disabled={busy}
                        onChange={() =>
                          save(tr("Engedély mentése…", "Saving permissions…"), allowedTick(folder, peer.endpoint_id))
                        }
                        label={<> {peer.device_name || peer.short_id}</>}
                      />
                      {allowed.includes(peer.endpoint_id) && (
                        <Checkbox
                          labelTitle={tr("Csak olvasható", "Read only")}
                          className=""
                          checked={readOnly.includes(peer.endpoint_id)}
                          disabled={busy}
                          onChange={() =>
                            save(tr("Csak olvasható…", "Updating read-only…"), readOnlyTick(folder, peer.endpoint_id))
                          }
                          label={<> RO</>}
                        />
                      )}
                    </span>
                  ))}
                </div>
              )}
              {renaming?.folder === folder.name && (
                <SubmitForm
                  className="sync-row"
                  onSubmit={() =>
                    submitText(
                      renaming.text,
                      (next) =>
                        actions.run(tr("Átnevezés…", "Renaming…"), () =>
                          api.syncRenameFolder({ body: { old_name: folder.name, new_name: next } }),
                        ),
                      () => setRenaming(null),
                    )
                  }
                >
                  <TextInput
                    autoFocus
                    value={renaming.text}
                    onValue={(value) => setRenaming({ folder: folder.name, text: value })}
                    onKeyDown={(e) => {
                      if (e.key === "Escape") setRenaming(null);
                    }}
                  />
                  <button type="submit" disabled={busy || renaming.text.trim() === ""}>
                    {tr("Mentés", "Save")}
                  </button>
                  <button type="button" onClick={() => setRenaming(null)}>
                    {tr("Mégse", "Cancel")}
                  </button>
                </SubmitForm>
              )}
            </section>
          );
        })
      )}
    </div>
  );
}

/** The button that opens the drive inventory on a machine. */
export function DrivesButton({ onClick }: { onClick: () => void }) {
  const { tr } = useI18n();
  return (
    <button type="button" data-testid="sync-machine-drives" onClick={onClick}>
      <HardDrive size={13} /> {tr("Meghajtók", "Drives")}
    </button>
  );
}

/** A row's remove button: a bin named by its title, disabled while a request runs. */
function BinButton({ title, busy, onClick }: { title: string; busy: boolean; onClick: () => void }) {
  return (
    <button type="button" className="icon-button" title={title} disabled={busy} onClick={onClick}>
      <Trash2 size={13} />
    </button>
  );
}
