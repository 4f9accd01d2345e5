// The offline verifier: a chosen PDF, or the selected envelope, checked by the service; the
// report names each signature with its digest, signature and DocMDP results.
import { useState } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { serviceText } from "../../helpers/service-texts";
import { api } from "../../shell/api";
import { bytesToBase64 } from "./esign-rules";
import type { Notify } from "./tool-tab";
import { useToastedAction } from "../../components/useToastedAction";
import { FileInput } from "../../components/FileInput";

// eslint-disable-next-line @typescript-eslint/no-explicit-any
type Json = any;

export function VerifyTab({
  selectedEnvelope,
  notify,
}: {
  selectedEnvelope?: { id: string; title: string } | null;
  notify: Notify;
}) {
  const { tr, trf } = useI18n();
  const [report, setReport] = useState<Json>(null);
  const { busy, run } = useToastedAction((text) => notify(text, true));
  // The report shown is always the last document's: it goes when a new check starts, so a
  // refused check never leaves the previous document's verdict on screen as if it were this one's.
  // A chosen file is read inside the action: a file that cannot be read is told like a refused
  // check, and the controls wait while a large one is being read.
  const verify = (body: () => Promise<Record<string, string>>) =>
    run(async () => {
      setReport(null);
      setReport(await api.tessorinVerify({ body: await body() }));
    });
  const verifyFile = async (file: File | undefined) => {
    if (!file) return;
    await verify(async () => ({ pdf_base64: bytesToBase64(new Uint8Array(await file.arrayBuffer())) }));
  };
  const ok = (value: boolean) => (value ? "OK" : "FAIL");
  return (
    <div className="es-card">
      <div className="es-row">
        <FileInput
          testId="es-verify-file"
          accept="application/pdf,.pdf"
          disabled={busy}
          onFiles={(files) => void verifyFile(files[0])}
        />
        {selectedEnvelope ? (
          <button
            data-testid="es-verify-selected"
            disabled={busy}
            onClick={() => void verify(async () => ({ envelope_id: selectedEnvelope.id }))}
          >
            {trf("Kijelölt ellenőrzése: {0}", "Verify: {0}", [selectedEnvelope.title])}
          </button>
        ) : null}
      </div>
      {report ? (
        <div
          data-testid="es-verify-report"
          data-valid={report.valid_all ? "yes" : "no"}
          data-intact={report.intact ? "yes" : "no"}
        >
          <p data-testid="es-verify-headline">
            <span className={`es-pill ${report.valid_all ? "completed" : "failed"}`}>
              {report.valid_all
                ? tr("ÉRVÉNYES KRIPTOGRÁFIAI ALÁÍRÁS", "VALID CRYPTOGRAPHIC SIGNATURE")
                : tr("NINCS ÉRVÉNYES ALÁÍRÁS VAGY MÓDOSÍTOTT PDF", "NO VALID SIGNATURE OR MODIFIED PDF")}
            </span>{" "}
            {trf("{0} aláírás", "{0} signature(s)", [report.signature_count])}
          </p>
          {report.valid_all && report.intact === false ? (
            <p className="es-muted">
              {tr("Érvényes aláírás, de aláírás után módosult", "Valid signature, changed after signing")}
            </p>
          ) : null}
          <p className="es-mono">SHA-256: {String(report.document_sha256 ?? "").slice(0, 24)}…</p>
          <p>
            {tr("Utólagos bájtok:", "Post-sign bytes:")} {report.post_signature_bytes}
          </p>
          <ul>
            {(report.signatures ?? []).map((s: Json, i: number) => (
              <li key={i} data-testid="es-verify-signature">
                <strong>{serviceText(String(s.signer_cn ?? ""), tr)}</strong> ({s.field_name})
                <div>
                  {trf("Lenyomat: {0} · Aláírás: {1} · DocMDP P={2}", "Digest: {0} · Sig: {1} · DocMDP P={2}", [
                    ok(!!s.digest_matches),
                    ok(!!s.signature_valid),
                    s.doc_mdp_permission ?? "-",
                  ])}
                  {s.signature_checked === false ? ` · ${tr("nem ellenőrizhető", "not checked")}` : ""}
                </div>
                {(s.notes ?? []).map((note: string, j: number) => (
                  <div key={j} className="es-muted">
                    {serviceText(note, tr)}
                  </div>
                ))}
              </li>
            ))}
          </ul>
          {(report.integrity_notes ?? []).map((note: string, i: number) => (
            <p key={i} className="es-muted">
              {serviceText(note, tr)}
            </p>
          ))}
          {report.checks_made ? <p className="es-muted">{serviceText(String(report.checks_made), tr)}</p> : null}
        </div>
      ) : null}
    </div>
  );
}
