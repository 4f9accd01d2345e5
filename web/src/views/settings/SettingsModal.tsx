// The settings: one tab per area. The updates tab works; the areas whose services are not built
// yet say so.
import { X } from "lucide-react";
import { useState } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { useEscape } from "../../shell/useEscape";
import { BackupPanel } from "./BackupPanel";
import { UpdatesTab } from "./UpdatesTab";
import "./settings.css";

const kTabs: Array<[string, string, string]> = [
  ["general", "Általános", "General"],
  ["network", "Hálózat és mesh", "Network and mesh"],
  ["compliance", "Napló és megfelelőség", "Audit and compliance"],
  ["telemetry", "Telemetria", "Telemetry"],
  ["sync", "Profil szinkron", "Profile sync"],
  ["updates", "Frissítések", "Updates"],
  ["support", "Támogatás", "Support"],
];

export default function SettingsModal({ tab, onClose }: { tab: string; onClose: () => void }) {
  useEscape(onClose);
  const { tr } = useI18n();
  const [active, setActive] = useState(kTabs.some(([id]) => id === tab) ? tab : "general");
  return (
    <div className="modal-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div className="modal settings-modal" role="dialog" aria-modal="true" data-testid="settings-modal">
        <div className="modal-head">
          <h2>{tr("Beállítások", "Settings")}</h2>
          <button type="button" className="icon-button" onClick={onClose} aria-label={tr("Bezárás", "Close")}>
            <X size={16} />
          </button>
        </div>
        <div className="settings-body">
          <nav className="settings-tabs" role="tablist">
            {kTabs.map(([id, hu, en]) => (
              <button
                key={id}
                type="button"
                role="tab"
                aria-selected={active === id}
                className={active === id ? "active" : ""}
                data-testid={`settings-tab-${id}`}
                onClick={() => setActive(id)}
              >
                {tr(hu, en)}
              </button>
            ))}
          </nav>
          <div className="settings-panel">
            {active === "updates" ? (
              <UpdatesTab />
            ) : active === "sync" ? (
              <BackupPanel />
            ) : (
              <p className="settings-note" data-testid="settings-not-built">
                {tr(
                  "Ennek a résznek a szolgáltatása még nem készült el ebben a kiadásban.",
                  "The service behind this section is not built in this release yet.",
                )}
              </p>
            )}
          </div>
        </div>
      </div>
    </div>
  );
}
