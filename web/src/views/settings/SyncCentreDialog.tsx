// The cloud sync centre as a dialog of the main window, opened from the header's sync state.
import { X } from "lucide-react";
import { useI18n } from "../../i18n/I18nProvider";
import { useEscape } from "../../shell/useEscape";
import { SyncCentre, type SyncCentreProps } from "./SyncCentre";
import "./settings.css";

export default function SyncCentreDialog(props: SyncCentreProps & { onClose: () => void }) {
  useEscape(props.onClose);
  const { tr } = useI18n();
  return (
    <div className="modal-backdrop" onMouseDown={(e) => e.target === e.currentTarget && props.onClose()}>
      <div className="modal settings-modal" role="dialog" aria-modal="true" data-testid="sync-centre">
        <div className="modal-head">
          <h2>{tr("Felhő szinkron központ", "Cloud sync centre")}</h2>
          <button type="button" className="icon-button" onClick={props.onClose} aria-label={tr("Bezárás", "Close")}>
            <X size={16} />
          </button>
        </div>
        <div className="settings-panel">
          <SyncCentre {...props} />
        </div>
      </div>
    </div>
  );
}
