// What a step after the first shows while no document is chosen yet, or when the chosen envelope
// was deleted since it was opened (or linked to from a project).
import { GONE_RECORD_TEXT } from "../../helpers/stale-record";
import { useTessorin } from "./useTessorin";

export function NoEnvelope() {
  const { tr, envelopeGone } = useTessorin();
  return (
    <div className="es-card">
      {envelopeGone ? (
        <p className="es-muted" role="alert" data-testid="es-envelope-gone">
          {tr(GONE_RECORD_TEXT.hu, GONE_RECORD_TEXT.en)}
        </p>
      ) : (
        <p className="es-muted">
          {tr("Előbb válassz dokumentumot az 1. lépésben.", "Choose a document in Step 1 first.")}
        </p>
      )}
    </div>
  );
}
