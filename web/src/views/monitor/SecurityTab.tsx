// The security tab: the master switch of the security section, the sensor filter, the way to the
// marketplace's security applications and one card per sensor with its switch; switching
// protection off asks first.
import { Shield, Store } from "lucide-react";
import { useState } from "react";
import { Checkbox } from "../../components/Checkbox";
import { codeWords, type CodeWords } from "../../components/coded-words";
import { useI18n } from "../../i18n/I18nProvider";
import { serviceText } from "../../helpers/service-texts";
import { networkModeText } from "../../helpers/network-mode-names";
import { sensorPasses, type MonitorRules, type SensorFilter } from "./monitor-rules";
import type { Snapshot } from "./monitor-types";
import { ChoiceButtons } from "./ChoiceButtons";
import { sensorCategoryLabel, sensorStatusLabel } from "./monitor-texts";
import { ConfirmStep } from "./ConfirmStep";

/** A sensor card's border: green when active, amber on a warning, grey when enabled otherwise,
 *  light grey when not effectively enabled. */
// The service names the egress guard's network mode by its code ("Aktív hálózati mód: local_only"):
// the mode is shown by its words, as the settings name it.
const kModePrefix = "Aktív hálózati mód: ";

/** A sensor's detail in the page's language. */
function sensorDetail(
  sensor: { id: string; detail: string },
  tr: (hu: string, en: string) => string,
  trf: (hu: string, en: string, args: readonly unknown[]) => string,
): string {
  if (sensor.id === "quendrial_egress_firewall" && sensor.detail.startsWith(kModePrefix)) {
    const mode = sensor.detail.slice(kModePrefix.length);
    return trf("Aktív hálózati mód: {0}", "Active network mode: {0}", [networkModeText(mode, tr)]);
  }
  return serviceText(sensor.detail, tr);
}

function sensorBorder(sensor: { status: string; enabled: boolean }, sectionOn: boolean): string {
  if (sensor.enabled === false || !sectionOn) return "sensor-off";
  if (sensor.status === "active") return "sensor-active";
  if (sensor.status === "warning") return "sensor-warning";
  return "sensor-idle";
}

// What each sensor guards: this program's own two and the ones the service finds on the machine.
const kSensorDescriptions: CodeWords = {
  quendrial_pq_vault: [
    "Titkok, kulcsok és konténerek hibrid ML-KEM-768 + X25519 védelemmel.",
    "Secrets, keys and containers protected by hybrid ML-KEM-768 + X25519 cryptography.",
  ],
  quendrial_egress_firewall: [
    "Kimenő szabályok; helyi módban minden külső forgalom tiltva.",
    "Outbound rules; in local-only mode all outside traffic is blocked.",
  ],
  eset_endpoint_plugin: [
    "ESET Endpoint víruskereső érzékelő: telepítve a riasztásokhoz csatlakozik.",
    "ESET Endpoint antivirus sensor: joins the alerts once installed.",
  ],
  clamav_local_plugin: [
    "Offline ClamAV kereső a dokumentumokhoz és letöltésekhez.",
    "Offline ClamAV scanner for documents and downloads.",
  ],
  macos_xprotect: ["A macOS beépített kártevő-védelme (XProtect).", "macOS built-in malware protection (XProtect)."],
  macos_filevault: ["A macOS lemeztitkosítása (FileVault).", "macOS disk encryption (FileVault)."],
  macos_firewall: ["A macOS alkalmazás-tűzfala.", "macOS application firewall."],
};

export interface SecurityTabProps {
  snapshot: Snapshot;
  rules: MonitorRules;
  saving: boolean;
  saveRules: (next: MonitorRules, success: string) => Promise<void>;
  /** Opens the marketplace, where security applications are installed; absent without a deck. */
  onOpenMarketplace?: () => void;
}

export function SecurityTab({ snapshot, rules, saving, saveRules, onOpenMarketplace }: SecurityTabProps) {
  const { tr, trf } = useI18n();
  const [sensorFilter, setSensorFilter] = useState<SensorFilter>("all");
  const [confirmOff, setConfirmOff] = useState<{ id: string | null; name: string } | null>(null);
  const sectionOn = rules.security_section_enabled !== false;
  // What each sensor guards, and a general line for any other pluggable sensor.
  const sensorDescription = (id: string): string =>
    codeWords(kSensorDescriptions, id, tr) ??
    tr(
      "Csatlakoztatható biztonsági érzékelő, amely a riasztásokhoz jelent.",
      "A pluggable security sensor that reports to the alerts.",
    );
  // Switches one sensor plugin on or off and says so.
  const setPlugin = (id: string, name: string, on: boolean) =>
    saveRules(
      { ...rules, enabled_security_plugins: { ...rules.enabled_security_plugins, [id]: on } },
      `${name}: ${on ? tr("Bekapcsolva", "Enabled") : tr("Kikapcsolva", "Disabled")}`,
    );
  return (
    <div className="mon-card">
      <div className="mon-card-head">
        <label className="mon-master">
          <Shield size={14} />
          <input
            type="checkbox"
            data-testid="monitor-security-master"
            checked={rules.security_section_enabled !== false}
            onChange={(e) =>
              e.target.checked
                ? void saveRules(
                    { ...rules, security_section_enabled: true },
                    tr("Biztonsági pluginok engedélyezve", "Security plugins enabled"),
                  )
                : setConfirmOff({ id: null, name: tr("Biztonsági szekció", "Security section") })
            }
          />
          {tr("Biztonsági szekció", "Security section")}
        </label>
        <ChoiceButtons
          choices={(
            [
              ["all", tr("Mind", "All")],
              ["active", tr("Aktív", "Active")],
              ["warning", tr("Figyelmeztetés", "Warning")],
              ["inactive", tr("Inaktív", "Inactive")],
            ] as Array<[SensorFilter, string]>
          ).map(([id, label]) => ({ id, label, testId: `monitor-sensor-filter-${id}` }))}
          value={sensorFilter}
          onChange={setSensorFilter}
        />
        {onOpenMarketplace && (
          <button className="mon-chip" data-testid="monitor-open-marketplace" onClick={onOpenMarketplace}>
            <Store size={12} /> {tr("Biztonsági alkalmazások a Marketplace-en", "Security apps in the Marketplace")}
          </button>
        )}
      </div>
      {confirmOff && (
        <ConfirmStep
          className="mon-confirm"
          testId="monitor-confirm-off"
          question={trf(
            "Biztosan ki szeretnéd kapcsolni a(z) „{0}” biztonsági modult? Ez csökkentheti a gép védelmét.",
            "Are you sure you want to disable “{0}”? This may reduce machine protection.",
            [confirmOff.name],
          )}
          confirmLabel={tr("Kikapcsolás", "Disable")}
          onConfirm={() => {
            const off = confirmOff;
            setConfirmOff(null);
            void (off.id === null
              ? saveRules(
                  { ...rules, security_section_enabled: false },
                  tr("Biztonsági szekció szüneteltetve", "Security section paused"),
                )
              : setPlugin(off.id, off.name, false));
          }}
          onCancel={() => setConfirmOff(null)}
        />
      )}
      <div className="mon-grid">
        {snapshot.security_sensors
          .filter((s) => sensorPasses(s, sensorFilter, rules.security_section_enabled !== false))
          .map((s) => (
            <div
              className={`mon-app ${sensorBorder(s, sectionOn)}`}
              key={s.id}
              data-testid="monitor-sensor"
              data-id={s.id}
            >
              <strong>{serviceText(s.name, tr)}</strong>
              <small>
                {sensorCategoryLabel(s.category, tr)} · {s.version} ·{" "}
                <span data-testid="monitor-sensor-status">{sensorStatusLabel(s.status, tr)}</span>
                {s.installable_plugin ? ` · ${tr("plugin hely", "plugin slot")}` : ""}
              </small>
              <small data-testid="monitor-sensor-description">{sensorDescription(s.id)}</small>
              <small data-testid="monitor-sensor-detail">{sensorDetail(s, tr, trf)}</small>
              <Checkbox
                className=""
                disabled={saving || rules.security_section_enabled === false}
                checked={s.enabled !== false && rules.security_section_enabled !== false}
                onChange={(checked) =>
                  checked || s.status !== "active"
                    ? void setPlugin(s.id, s.name, checked)
                    : setConfirmOff({ id: s.id, name: s.name })
                }
                label={tr("Bekapcsolva", "Enabled")}
              />
            </div>
          ))}
      </div>
    </div>
  );
}
