// What a step after the first shows while no document is chosen yet.
import { useI18n } from "../../i18n/I18nProvider";

export function NoEnvelope() {
  const { tr } = useI18n();
  return (
    <div className="es-card">
      <p className="es-muted">
        {tr("Előbb válassz dokumentumot az 1. lépésben.", "Choose a document in Step 1 first.")}
      </p>
    </div>
  );
}
