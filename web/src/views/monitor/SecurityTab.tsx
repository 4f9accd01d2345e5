// The security tab: the master switch of the security section, the sensor filter and one card
// per sensor with its switch; switching protection off asks first.
import { Shield } from "lucide-react";
import { useState } from "react";
import { stateText } from "../../helpers/state-names";
import { useI18n } from "../../i18n/I18nProvider";
import { sensorPasses, type MonitorRules, type SensorFilter } from "./monitor-rules";
import type { Snapshot } from "./monitor-types";

export interface SecurityTabProps {
  snapshot: Snapshot;
  rules: MonitorRules;
  saving: boolean;
  saveRules: (next: MonitorRules, success: string) => Promise<void>;
}

export function SecurityTab({ snapshot, rules, saving, saveRules }: SecurityTabProps) {
  const { tr, trf } = useI18n();
  const [sensorFilter, setSensorFilter] = useState<SensorFilter>("all");
  const [confirmOff, setConfirmOff] = useState<{ id: string | null; name: string } | null>(null);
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
        {(["all", "active", "warning", "inactive"] as SensorFilter[]).map((f) => (
          <button
            key={f}
            className={sensorFilter === f ? "mon-chip active" : "mon-chip"}
            onClick={() => setSensorFilter(f)}
          >
            {f}
          </button>
        ))}
      </div>
      {confirmOff && (
        <div className="mon-confirm" data-testid="monitor-confirm-off">
          <p>
            {trf(
              "Biztosan ki szeretnéd kapcsolni a(z) „{0}” biztonsági modult? Ez csökkentheti a gép védelmét.",
              "Are you sure you want to disable “{0}”? This may reduce machine protection.",
              [confirmOff.name],
            )}
          </p>
          <button
            className="mon-chip danger"
            onClick={() => {
              const off = confirmOff;
              setConfirmOff(null);
              void (off.id === null
                ? saveRules(
                    { ...rules, security_section_enabled: false },
                    tr("Biztonsági szekció szüneteltetve", "Security section paused"),
                  )
                : saveRules(
                    { ...rules, enabled_security_plugins: { ...rules.enabled_security_plugins, [off.id]: false } },
                    `${off.name}: ${tr("Kikapcsolva", "Disabled")}`,
                  ));
            }}
          >
            {tr("Kikapcsolás", "Disable")}
          </button>
          <button className="mon-chip" onClick={() => setConfirmOff(null)}>
            {tr("Mégse", "Cancel")}
          </button>
        </div>
      )}
      <div className="mon-grid">
        {snapshot.security_sensors
          .filter((s) => sensorPasses(s, sensorFilter, rules.security_section_enabled !== false))
          .map((s) => (
            <div className={`mon-app sensor-${s.status}`} key={s.id} data-testid="monitor-sensor">
              <strong>{s.name}</strong>
              <small>
                {s.category} · {s.version} · {stateText(s.status, tr)}
                {s.installable_plugin ? ` · ${tr("plugin hely", "plugin slot")}` : ""}
              </small>
              <small>{s.detail}</small>
              <label>
                <input
                  type="checkbox"
                  disabled={saving || rules.security_section_enabled === false}
                  checked={s.enabled !== false && rules.security_section_enabled !== false}
                  onChange={(e) =>
                    e.target.checked
                      ? void saveRules(
                          {
                            ...rules,
                            enabled_security_plugins: { ...rules.enabled_security_plugins, [s.id]: true },
                          },
                          `${s.name}: ${tr("Bekapcsolva", "Enabled")}`,
                        )
                      : s.status === "active"
                        ? setConfirmOff({ id: s.id, name: s.name })
                        : void saveRules(
                            {
                              ...rules,
                              enabled_security_plugins: { ...rules.enabled_security_plugins, [s.id]: false },
                            },
                            `${s.name}: ${tr("Kikapcsolva", "Disabled")}`,
                          )
                  }
                />
                {tr("Bekapcsolva", "Enabled")}
              </label>
            </div>
          ))}
      </div>
    </div>
  );
}
