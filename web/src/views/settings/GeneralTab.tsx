// The settings' general tab: language and theme, the file manager's defaults (kept in the profile
// document's general section), start with the system, the network mode with its endpoints and
// the mesh, the audit chain with the compliance report, and the telemetry preferences.
import { useAnswerOrder } from "../../components/answer-order";
import { useCallback, useEffect, useState } from "react";
import { Link2 } from "lucide-react";
import { api } from "../../shell/api";
import { fetchText } from "../../shell/connection";
import { useI18n } from "../../i18n/I18nProvider";
import { LanguagePicker } from "../../i18n/LanguagePicker";
import { getAutostartEnabled, setAutostartEnabled } from "../../shell/bridge/commands";
import {
  effectiveEndpoints,
  readNetworkMode,
  storeNetworkMode,
  type NetworkMode,
  type NetworkProfile,
} from "../../shell/network-mode";
import { EgressAllowedList, type EgressAllowedEvent } from "./EgressAllowedList";
import { RelayPanel } from "./RelayPanel";
import { errorText } from "../../components/error-text";
import { downloadText } from "../../helpers/saveFile";
import { Checkbox } from "../../components/Checkbox";
import { TextInput } from "../../components/TextInput";
import { SubmitForm } from "../../components/SubmitForm";
import { LabelledTextInput } from "../../components/LabelledText";
import { LabelledSelect } from "../../components/LabelledSelect";
import { ActionOutcome } from "./ActionOutcome";
import { HelpTip } from "../../helpers/HelpTip";

type Doc = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any

interface MeshPeer {
  node_id: string;
  label?: string;
  addrs?: string[];
  is_hub?: boolean;
}
interface Mesh {
  local_invite_uri?: string;
  static_peers?: MeshPeer[];
  connected_peers?: MeshPeer[];
}
interface TelemetryPrefs {
  telemetry_opt_in: boolean;
  include_hardware_profile: boolean;
  include_network_speed_metrics: boolean;
  include_crash_error_counts: boolean;
  updated_at_ms: number;
}
const kTelemetryDefaults: TelemetryPrefs = {
  telemetry_opt_in: false,
  include_hardware_profile: true,
  include_network_speed_metrics: true,
  include_crash_error_counts: true,
  updated_at_ms: 0,
};
const kModes: Array<[NetworkMode, string, string]> = [
  ["eu_veyrholt", "EU Veyrholt · 0 Big-Tech", "EU Veyrholt · Zero Big-Tech"],
  ["custom_self_hosted", "Saját szerver (BYO)", "Self-Hosted (BYO)"],
  ["local_only", "Csak helyi / Offline", "Local Only / Air-gapped"],
  ["standard", "Publikus átjárhatóság", "Public Interop (Opt-in)"],
];
const kEndpointFields = [
  "relay_url",
  "pkarr_url",
  "dns_origin",
  "ice_api_url",
  "stun_url",
  "turn_url",
  "signal_ws_url",
  "registry_url",
  "updates_url",
  "models_base_url",
] as const;
type ModeProfile = NetworkProfile & { mesh_hub_enabled?: boolean };

/** Stores the page's copy of the mode and keeps the mesh-hub flag, which that copy leaves out. */
function keep(profile: ModeProfile): ModeProfile {
  return { ...storeNetworkMode(profile), mesh_hub_enabled: profile.mesh_hub_enabled === true };
}

const kConflicts: Array<[string, string, string]> = [
  ["overwrite_newer", "Felülírás, ha újabb", "Overwrite if newer"],
  ["overwrite", "Felülírás", "Overwrite"],
  ["skip", "Kihagyás", "Skip"],
  ["rename", "Átnevezés", "Rename"],
];

export interface GeneralTabProps {
  theme: string;
  onChangeTheme: (theme: "light" | "dark") => void;
  onManageLanguages: () => void;
  /** The active workspace's file manager defaults, where the frame keeps them (each shown over
   *  the profile document's copy), and what stores a change of them there. */
  showHidden?: boolean;
  defaultVerify?: boolean;
  defaultConflict?: string;
  onChangeShowHidden?: (on: boolean) => void;
  onChangeDefaultVerify?: (on: boolean) => void;
  onChangeDefaultConflict?: (policy: string) => void;
}

/** The sections of the tab that tell what their last action answered. */
type Section = "general" | "network" | "audit" | "telemetry";
interface Outcome {
  at: Section;
  message: string | null;
  error: string | null;
}

export function GeneralTab(props: GeneralTabProps) {
  const { theme, onChangeTheme, onManageLanguages } = props;
  const { tr, trf, t, lang, setLang } = useI18n();
  const [profile, setProfile] = useState<ModeProfile>(() => readNetworkMode());
  const [audit, setAudit] = useState<Doc | null>(null);
  const [mesh, setMesh] = useState<Mesh>({});
  const [chain, setChain] = useState<Doc | null>(null);
  const [telemetry, setTelemetry] = useState<TelemetryPrefs>(kTelemetryDefaults);
  const [preview, setPreview] = useState<unknown>(null);
  const [autostart, setAutostart] = useState<boolean | null>(null);
  const [general, setGeneral] = useState<Doc>({});
  const [busy, setBusy] = useState<string | null>(null);
  const [outcome, setOutcome] = useState<Outcome>({ at: "network", message: null, error: null });
  // The last action's line is shown in the section whose control made it, so a failed
  // telemetry switch or report is told beside it and not in the network panel above.
  const tell = (at: Section, line: { message?: string | null; error?: string | null }) =>
    setOutcome({ at, message: line.message ?? null, error: line.error ?? null });
  const say = (message: string) => tell("network", { message });
  const outcomeOf = (at: Section) =>
    outcome.at === at ? { message: outcome.message, error: outcome.error } : { message: null, error: null };
  const [peerUri, setPeerUri] = useState("");
  const [showEndpoints, setShowEndpoints] = useState(false);
  // How the running peer endpoints reach the mode's relay (the mode's answer carries it).
  const [relay, setRelay] = useState<unknown>(null);
  const readRelay = useCallback(() => {
    void api.networkSovereigntyGet().then(
      (answer: Doc) => setRelay(answer?.relay ?? null),
      () => undefined,
    );
  }, []);
  // While the endpoints are still asking the relay, its answer is looked for again.
  const relayState = (relay as { state?: string } | null)?.state;
  useEffect(() => {
    if (relayState !== "connecting") return;
    const again = window.setTimeout(readRelay, 3000);
    return () => window.clearTimeout(again);
  }, [relayState, relay, readRelay]);

  // The file manager's defaults as read on opening and as each change's save answers: the
  // switches may be flipped before the last save answered, and only the newest request's answer
  // replaces what is shown (an older one answering last would turn back a later switch).
  const generalOrder = useAnswerOrder();
  const refresh = useCallback(() => {
    void api.networkEgressAudit().then(setAudit, () => undefined);
    void api.networkMeshGet().then(setMesh, () => undefined);
    void api.vaultAuditChain({ query: { limit: 20 } }).then(setChain, () => undefined);
  }, []);

  useEffect(() => {
    void api.networkSovereigntyGet().then(
      (answer: Doc) => {
        if (answer?.profile) setProfile(keep(answer.profile));
        setRelay(answer?.relay ?? null);
      },
      () => undefined,
    );
    refresh();
    void api.telemetryPrefsGet().then(
      (answer: Doc) => {
        setTelemetry({ ...kTelemetryDefaults, ...(answer?.prefs ?? answer) });
        // A damaged preferences file was set aside: the defaults shown are not the user's.
        if (answer?.damaged_file_notice) tell("telemetry", { error: String(answer.damaged_file_notice) });
      },
      () => undefined,
    );
    void getAutostartEnabled().then(setAutostart);
    const asked = generalOrder();
    void api.profileGet().then(
      (doc: Doc) => asked.newest() && setGeneral(doc?.sections?.general ?? {}),
      () => undefined,
    );
  }, [refresh, generalOrder]);

  /** Runs a network or mesh action: its buttons disabled, the previous lines cleared. */
  const act = async (what: "network" | "mesh", work: () => Promise<void>) => {
    setBusy(what);
    tell("network", {});
    try {
      await work();
    } catch (failure) {
      tell("network", { error: errorText(failure) });
    } finally {
      setBusy(null);
    }
  };

  const saveProfile = (next: ModeProfile) =>
    act("network", async () => {
      const answer: Doc = await api.networkSovereigntyPut({ body: next });
      setProfile(keep(answer?.profile ?? next));
      refresh();
      readRelay();
      say(
        answer?.restart_recommended
          ? tr(
              "Hálózati szuverenitás mentve. Új P2P kapcsolatokhoz ajánlott az újraindítás.",
              "Network sovereignty saved. App restart is recommended for new P2P connections.",
            )
          : tr("Hálózati szuverenitás és végpontok elmentve.", "Network sovereignty and endpoints saved."),
      );
    });

  // The file manager's defaults live in the profile document, which the frame applies at start.
  const saveGeneral = async (change: Doc) => {
    tell("general", {});
    const next = { ...general, ...change };
    setGeneral(next);
    const asked = generalOrder();
    try {
      const doc: Doc = await api.profileGet();
      const saved: Doc = await api.profilePut({
        body: {
          ...doc,
          sections: { ...(doc.sections ?? {}), general: { ...(doc.sections?.general ?? {}), ...change } },
        },
      });
      if (asked.newest()) setGeneral(saved?.sections?.general ?? next);
    } catch (failure) {
      tell("general", { error: errorText(failure) });
    }
  };

  const meshCall = (work: () => Promise<void>) => act("mesh", work);

  const saveTelemetry = async (change: Partial<TelemetryPrefs>) => {
    const next = { ...telemetry, ...change };
    setTelemetry(next);
    setBusy("telemetry");
    tell("telemetry", {});
    try {
      const answer: Doc = await api.telemetryPrefsPut({ body: next });
      setTelemetry({ ...kTelemetryDefaults, ...(answer?.prefs ?? next) });
      if (preview !== null) setPreview(await api.telemetryPreview());
    } catch (failure) {
      tell("telemetry", { error: errorText(failure) });
    } finally {
      setBusy(null);
    }
  };

  const report = async (kind: "md" | "json") => {
    tell("audit", {});
    try {
      if (kind === "md") {
        const text = await fetchText("/api/network/compliance-report?format=markdown");
        downloadText("quendrial-compliance-report.md", text, "text/markdown;charset=utf-8");
      } else {
        const json: unknown = await api.networkComplianceReport({ query: { format: "json" } });
        downloadText(
          "quendrial-compliance-report.json",
          JSON.stringify(json, null, 2),
          "application/json;charset=utf-8",
        );
      }
      tell("audit", {
        message: tr(
          "Zero-Cloud & GDPR megfelelőségi riport letöltve.",
          "Zero-Cloud & GDPR compliance report downloaded.",
        ),
      });
    } catch (failure) {
      tell("audit", { error: errorText(failure) });
    }
  };

  const offline = profile.mode === "local_only";
  const endpoints = effectiveEndpoints(profile);
  const verify: Doc | undefined = chain?.verify;
  const endpointRows: Array<[string, string]> = [
    ["Relay", endpoints.relay_url],
    ["Pkarr / DNS", endpoints.pkarr_url || endpoints.dns_origin],
    ["STUN / ICE", endpoints.stun_url || endpoints.ice_api_url],
    ["Signal WS", endpoints.signal_ws_url],
    ["Registry", endpoints.registry_url],
    ["Updates", endpoints.updates_url],
    [tr("Beszédmodell tükör", "Speech-model mirror"), endpoints.models_base_url],
  ];
  const staticPeers = mesh.static_peers ?? [];

  const addPeer = () =>
    void meshCall(async () => {
      const answer: Doc = await api.networkMeshAddPeer({ body: { uri: peerUri.trim() } });
      setPeerUri("");
      setMesh((m) => ({ ...m, static_peers: answer?.static_peers ?? m.static_peers }));
      refresh();
      const peer: MeshPeer | undefined = answer?.peer;
      say(
        trf("VPN / LAN mesh gép hozzáadva: {0}", "VPN / LAN mesh peer added: {0}", [
          peer?.label || peer?.node_id || "",
        ]),
      );
    });

  return (
    <div data-testid="settings-general">
      <section>
        <h3>{tr("Nyelv", "Language")}</h3>
        <LanguagePicker variant="cards" value={lang} onChange={setLang} onManageLanguages={onManageLanguages} />
      </section>
      <section className="settings-form">
        <LabelledSelect
          label={tr("Téma", "Theme")}
          testId="settings-theme"
          value={theme}
          onChange={(value) => onChangeTheme(value === "dark" ? "dark" : "light")}
          options={[
            { value: "light", label: t("topbar.theme.light") },
            { value: "dark", label: t("topbar.theme.dark") },
          ]}
        />
        <Checkbox
          className="settings-check"
          testId="settings-show-hidden"
          checked={props.showHidden ?? general.show_hidden === true}
          onChange={(checked) => {
            props.onChangeShowHidden?.(checked);
            void saveGeneral({ show_hidden: checked });
          }}
          label={
            <>
              {tr("Rejtett fájlok mutatása", "Show hidden files")} <HelpTip text={t("help.show_hidden")} />
            </>
          }
        />
        <Checkbox
          className="settings-check"
          testId="settings-verify"
          checked={props.defaultVerify ?? general.verify_after_copy !== false}
          onChange={(checked) => {
            props.onChangeDefaultVerify?.(checked);
            void saveGeneral({ verify_after_copy: checked });
          }}
          label={
            <>
              {tr("Másolás utáni ellenőrzés (BLAKE3)", "Verify after copy (BLAKE3)")}{" "}
              <HelpTip text={t("help.verify_blake3")} />
            </>
          }
        />
        {/* The tip beside the drop-down: inside its label it would take the label's clicks. */}
        <div className="settings-help-row">
          <LabelledSelect
            label={tr("Alapértelmezett ütközéskezelés", "Default conflict policy")}
            testId="settings-conflict"
            value={String(props.defaultConflict ?? general.conflict_policy ?? "overwrite_newer")}
            onChange={(value) => {
              props.onChangeDefaultConflict?.(value);
              void saveGeneral({ conflict_policy: value });
            }}
            options={kConflicts.map(([policy, hu, en]) => ({ value: policy, label: tr(hu, en) }))}
          />
          <HelpTip text={t("help.conflict_policy")} />
        </div>
        {autostart !== null && (
          <Checkbox
            className="settings-check"
            checked={autostart}
            disabled={busy === "autostart"}
            onChange={(checked) => {
              setBusy("autostart");
              void setAutostartEnabled(checked)
                .then(setAutostart, (failure) => tell("general", { error: errorText(failure) }))
                .finally(() => setBusy(null));
            }}
            label={tr("Indítás a rendszerrel", "Start with the system")}
          />
        )}
        <ActionOutcome {...outcomeOf("general")} />
      </section>

      <section data-testid="settings-network">
        <h3>
          {tr("Hálózati szuverenitás", "Network sovereignty")}{" "}
          <span className="settings-badge" data-testid="settings-mode-badge">
            {tr(...((kModes.find(([id]) => id === profile.mode) ?? kModes[0]).slice(1) as [string, string]))}
          </span>
        </h3>
        <Checkbox
          className="settings-check"
          testId="settings-offline"
          checked={offline}
          disabled={busy === "network"}
          onChange={() => void saveProfile(offline ? { mode: "eu_veyrholt" } : { ...profile, mode: "local_only" })}
          label={
            offline
              ? tr(
                  "🔒 Teljes Offline / Air-Gapped mód AKTÍV (0 külső adat)",
                  "🔒 Full Offline / Air-Gapped Mode ACTIVE (0 external data)",
                )
              : tr("Teljes Offline / Air-Gapped mód", "Full Offline / Air-Gapped Mode")
          }
        />
        {audit && (
          <p data-testid="settings-egress">
            {trf(
              "Blokkolt külső hívások: {0} · Zero-Knowledge AEAD: {1} · Vault: {2}",
              "Blocked outbound calls: {0} · Zero-Knowledge AEAD: {1} · Vault: {2}",
              [
                String(audit.blocked_count ?? 0),
                audit.zk_aead_enabled ? tr("Aktív (QVZK1)", "Active (QVZK1)") : tr("Ki", "Off"),
                audit.vault_unlocked ? tr("Feloldva", "Unlocked") : tr("Zárva", "Locked"),
              ],
            )}
          </p>
        )}
        {audit && (
          <EgressAllowedList
            total={Number(audit.allowed_count ?? 0)}
            recent={Array.isArray(audit.recent_allowed) ? (audit.recent_allowed as EgressAllowedEvent[]) : []}
          />
        )}
        <div className="settings-modes" role="radiogroup">
          {kModes.map(([id, hu, en]) => (
            <label key={id} className={`settings-mode${profile.mode === id ? " active" : ""}`}>
              <input
                type="radio"
                name="network-mode"
                data-testid={`settings-mode-${id}`}
                checked={profile.mode === id}
                onChange={() => {
                  setProfile({ ...profile, mode: id });
                  tell("network", {});
                  if (id === "custom_self_hosted") setShowEndpoints(true);
                }}
              />
              {tr(hu, en)}
            </label>
          ))}
        </div>
        <button type="button" className="link-button" onClick={() => setShowEndpoints(!showEndpoints)}>
          {showEndpoints ? tr("Végpontok elrejtése", "Hide endpoints") : tr("Végpontok mutatása", "Show endpoints")}
        </button>
        {showEndpoints && (
          <dl className="settings-facts" data-testid="settings-endpoints">
            {endpointRows.map(([name, value]) => (
              <div key={name} style={{ display: "contents" }}>
                <dt>{name}</dt>
                <dd>{value || tr("Kikapcsolva / Helyi", "Disabled / Local")}</dd>
              </div>
            ))}
          </dl>
        )}
        {profile.mode === "custom_self_hosted" && (
          <div className="settings-form">
            {kEndpointFields.map((field) => (
              <LabelledTextInput
                key={field}
                label={field}
                value={String(profile[field] ?? "")}
                placeholder={
                  field === "turn_url"
                    ? "turn:turn.example.org:3478"
                    : String(effectiveEndpoints({ mode: "eu_veyrholt" })[field] ?? "")
                }
                onValue={(value) => setProfile({ ...profile, [field]: value })}
              />
            ))}
            <p className="settings-note">
              {tr(
                'Hagyd üresen az EU Veyrholt alapértelmezéshez, vagy írd be az "off" szót az adott szolgáltatás tiltásához.',
                'Leave blank to fall back to EU Veyrholt, or enter "off" to disable a specific service.',
              )}
            </p>
          </div>
        )}
        <div className="settings-actions">
          <button
            type="button"
            data-testid="settings-network-save"
            disabled={busy === "network"}
            onClick={() => void saveProfile(profile)}
          >
            {busy === "network" ? tr("Mentés...", "Saving...") : tr("Mentés", "Save")}
          </button>
          {profile.mode !== "eu_veyrholt" && (
            <button
              type="button"
              disabled={busy === "network"}
              onClick={() => void saveProfile({ mode: "eu_veyrholt" })}
            >
              {tr("Visszaállítás EU Veyrholt-ra", "Reset to EU Veyrholt")}
            </button>
          )}
        </div>
        <ActionOutcome {...outcomeOf("network")} messageTestId="settings-network-message" />
        <RelayPanel relay={relay} onChanged={readRelay} />
      </section>

      <section data-testid="settings-mesh">
        <h3>{tr("VPN / LAN mesh", "VPN / LAN mesh")}</h3>
        <Checkbox
          className="settings-check"
          checked={profile.mesh_hub_enabled === true}
          disabled={busy !== null}
          onChange={(checked) => void saveProfile({ ...profile, mesh_hub_enabled: checked })}
          label={tr("Ez a gép mesh hub", "This machine is a mesh hub")}
        />
        {mesh.local_invite_uri && (
          <p>
            <code>{mesh.local_invite_uri}</code>{" "}
            <button
              type="button"
              onClick={() =>
                void navigator.clipboard.writeText(mesh.local_invite_uri ?? "").then(
                  () => say(tr("Mesh meghívó URI kimásolva a vágólapra.", "Mesh invite URI copied to clipboard.")),
                  () => tell("network", { error: tr("Vágólap másolása sikertelen.", "Failed to copy to clipboard.") }),
                )
              }
            >
              {tr("Másolás", "Copy")}
            </button>
          </p>
        )}
        {/* Enter in the invitation field adds the peer, as the Add button does. */}
        <SubmitForm
          className="settings-actions"
          onSubmit={() => {
            if (busy === null && peerUri.trim()) addPeer();
          }}
        >
          <TextInput
            testId="settings-mesh-uri"
            value={peerUri}
            placeholder="qv-peer://node-id@192.168.1.20:7443?label=NAS"
            onValue={setPeerUri}
          />
          <button type="submit" data-testid="settings-mesh-add" disabled={busy !== null || !peerUri.trim()}>
            {tr("Hozzáadás", "Add")}
          </button>
          <button
            type="button"
            disabled={busy !== null || staticPeers.length === 0}
            onClick={() =>
              void meshCall(async () => {
                const answer: Doc = await api.networkMeshGossip();
                const connected: MeshPeer[] = answer?.connected_peers ?? [];
                setMesh((m) => ({ ...m, connected_peers: connected }));
                say(
                  trf(
                    "Mesh szinkron kész: {0}/{1} gép elérve, {2} ismert csomópont.",
                    "Mesh gossip complete: {0}/{1} peers reached, {2} known nodes.",
                    [String(answer?.succeeded ?? 0), String(answer?.attempted ?? 0), String(connected.length)],
                  ),
                );
              })
            }
          >
            Gossip
          </button>
        </SubmitForm>
        <ul className="settings-list">
          {staticPeers.map((peer) => (
            <li key={peer.node_id}>
              <span>
                {peer.label || peer.node_id}
                {peer.is_hub ? " · Hub" : ""} <small>{(peer.addrs ?? []).join(", ")}</small>
              </span>
              <button
                type="button"
                disabled={busy !== null}
                onClick={() =>
                  void meshCall(async () => {
                    const answer: Doc = await api.networkMeshRemovePeer(peer.node_id);
                    setMesh((m) => ({ ...m, static_peers: answer?.static_peers ?? [] }));
                    refresh();
                  })
                }
              >
                {tr("Eltávolítás", "Remove")}
              </button>
            </li>
          ))}
        </ul>
      </section>

      <section data-testid="settings-audit">
        <h3>
          <Link2
            size={16}
            aria-hidden="true"
            data-testid="settings-audit-icon"
            className={verify?.valid === false ? "settings-chain-broken" : "settings-chain-ok"}
          />{" "}
          {tr("Audit lánc és megfelelőség", "Audit chain and compliance")}
        </h3>
        <p data-testid="settings-audit-line" className={verify?.valid === false ? "settings-error" : ""}>
          {verify
            ? trf(
                "Állapot: {0} · Bejegyzések: {1} · BLAKE3 fej: {2}",
                "Integrity: {0} · Entries: {1} · BLAKE3 head: {2}",
                [
                  verify.valid ? tr("Érvényes", "Valid") : tr("Sérült", "Tampered"),
                  String(verify.total_entries ?? 0),
                  String(verify.head_hash ?? "").slice(0, 12) || "-",
                ],
              )
            : tr("BLAKE3 láncolt audit napló betöltése...", "Loading BLAKE3 audit chain...")}
        </p>
        <div className="settings-actions">
          <button type="button" onClick={refresh}>
            {tr("Ellenőrzés", "Verify")}
          </button>
          <button type="button" data-testid="settings-report-md" onClick={() => void report("md")}>
            {tr("Riport (Markdown)", "Report (Markdown)")}
          </button>
          <button type="button" onClick={() => void report("json")}>
            {tr("Riport (JSON)", "Report (JSON)")}
          </button>
        </div>
        <ActionOutcome {...outcomeOf("audit")} />
      </section>

      <section data-testid="settings-telemetry" className="settings-column">
        <h3>{tr("Anonim telemetria", "Anonymous telemetry")}</h3>
        <Checkbox
          className="settings-check"
          testId="settings-telemetry-opt-in"
          checked={telemetry.telemetry_opt_in}
          disabled={busy === "telemetry"}
          onChange={(checked) => void saveTelemetry({ telemetry_opt_in: checked })}
          label={
            telemetry.telemetry_opt_in
              ? tr("Megosztás aktív", "Sharing Active")
              : tr("Kikapcsolva (Alapértelmezett)", "Disabled (Default)")
          }
        />
        {(
          [
            ["include_hardware_profile", "Hardverprofil", "Hardware profile"],
            ["include_network_speed_metrics", "Hálózati sebesség", "Network speed metrics"],
            ["include_crash_error_counts", "Összeomlás- és hibaszámok", "Crash and error counts"],
          ] as const
        ).map(([field, hu, en]) => (
          <Checkbox
            key={field}
            className="settings-check"
            checked={telemetry[field]}
            disabled={busy === "telemetry"}
            onChange={(checked) => void saveTelemetry({ [field]: checked })}
            label={tr(hu, en)}
          />
        ))}
        <button
          type="button"
          data-testid="settings-telemetry-preview"
          onClick={() =>
            preview !== null
              ? setPreview(null)
              : void api.telemetryPreview().then(setPreview, (f) => tell("telemetry", { error: errorText(f) }))
          }
        >
          {tr("Előnézet", "Preview")}
        </button>
        {preview !== null && <pre data-testid="settings-telemetry-payload">{JSON.stringify(preview, null, 2)}</pre>}
        <ActionOutcome {...outcomeOf("telemetry")} errorTestId="settings-telemetry-error" />
      </section>
    </div>
  );
}
