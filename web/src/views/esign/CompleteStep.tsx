// Step 4: the preview with the fields, saving the PDF, the receipt, sealing on this machine
// (visible signatures stamped, then a free PAdES signature), the preview PDF, the external
// editor, and sending for signature with its delivery report and the verification card.
import { ExternalLink, FolderOpen, PenTool, Send } from "lucide-react";
import { SaveActionButton } from "../../helpers/SaveActionButton";
import { api } from "../../shell/api";
import { openExternal } from "../../shell/bridge/commands";
import type { ModuleViewProps } from "../../shell/views";
import { levelName, statusLabel } from "./esign-rules";
import { DeliveryReportCard, linkedTaskOpener, openSignedPdf, VerificationCard } from "./Reports";
import { GONE_RECORD_TEXT } from "../../helpers/stale-record";
import { changeEnvelope } from "./envelope-update";
import { DeliveryMethods, PolicySelect, RecipientRow } from "./DeliveryControls";
import { FieldLayer } from "./FieldLayer";
import { EnvelopePage } from "./PdfPage";
import { defaultStamp, stampImageSource } from "./stamp-fields";
import {
  downloadPdf,
  envelopePdfBytes,
  savePdfBytes,
  sealLocally,
  sendForSignature,
  stampedPdf,
} from "./studio-actions";
import { isDapCompanyBlocked, kPreviewZoom, previewPdfName, savedPdfName } from "./studio-rules";
import { ZoomButtons } from "./ZoomButtons";
import { useTessorin } from "./useTessorin";
import { NoEnvelope } from "./NoEnvelope";
import { errorText } from "../../components/error-text";

export function CompleteStep(props: ModuleViewProps) {
  const ctl = useTessorin();
  const { tr, trf, envelope, previewZoom, busy } = ctl;
  if (!envelope) {
    return <NoEnvelope />;
  }
  const signers = envelope.signers ?? [];
  const blocked = isDapCompanyBlocked(envelope);
  const resign = ctl.signed || envelope.status === "completed";
  const stampUrl = stampImageSource(defaultStamp(ctl.state?.store?.stamps ?? [])) ?? "";
  const pageFields = ctl.fields.filter((f) => f.page_index === ctl.page);

  const savePreview = async (folder: string | null, name: string, overwrite: boolean) => {
    const bytes = await stampedPdf(ctl, envelope);
    if (!bytes.length) throw new Error(tr("Nincs PDF tartalom.", "No PDF bytes."));
    return savePdfBytes(bytes, folder, name, overwrite);
  };

  return (
    <div className="es-complete-step" data-testid="es-complete-step">
      <div className="es-field-main">
        <div className="es-stage-scroll">
          <div className="es-row">
            <ZoomButtons
              zoom={previewZoom}
              range={kPreviewZoom}
              onZoom={ctl.setPreviewZoom}
              testIds={{ value: "es-preview-zoom" }}
            />
            <button disabled={ctl.page <= 0} onClick={() => ctl.setPage(ctl.page - 1)}>
              ‹
            </button>
            <span>
              {ctl.page + 1} / {ctl.pageCount}
            </span>
            <button disabled={ctl.page + 1 >= ctl.pageCount} onClick={() => ctl.setPage(ctl.page + 1)}>
              ›
            </button>
          </div>
          <div className="es-stage" style={{ width: `${previewZoom * 100}%`, maxWidth: `${previewZoom * 720}px` }}>
            <EnvelopePage
              envelopeId={envelope.id}
              updatedAt={envelope.updated_at_ms}
              pageIndex={ctl.page}
              active={ctl.mode === "wizard"}
              onPageCount={ctl.setPageCount}
              testId="es-preview-canvas"
            >
              {envelope.local_signed_pdf_path ? null : (
                <FieldLayer
                  fields={pageFields}
                  signers={signers}
                  stampUrl={stampUrl}
                  caption={ctl.caption}
                  editable={false}
                />
              )}
            </EnvelopePage>
          </div>
        </div>
        <aside className="es-side">
          <div className="es-card" data-testid="es-receipt">
            <strong>{envelope.title}</strong>
            <span className="es-pill" data-testid="es-result-status" data-status={envelope.status}>
              {statusLabel(envelope.status, tr)}
            </span>
            <span className="es-muted">{(signers.length ? signers.map((s) => s.name) : [ctl.me.name]).join(", ")}</span>
            <span className="es-muted" data-testid="es-receipt-fields">
              {trf("{0} mező · {1}", "{0} fields · {1}", [ctl.fields.length, levelName(envelope.requested_level)])}
            </span>
            <SaveActionButton
              fileName={savedPdfName(envelope)}
              label={tr("PDF mentése", "Save PDF")}
              onToast={ctl.notify}
              onSave={async (folder, name, overwrite) =>
                savePdfBytes(await envelopePdfBytes(envelope.id), folder, name, overwrite)
              }
              onBrowserDownload={() =>
                void envelopePdfBytes(envelope.id)
                  .then((bytes) => downloadPdf(bytes, savedPdfName(envelope)))
                  .catch((failure) => ctl.notify(errorText(failure)))
              }
            />
          </div>
          {blocked ? (
            <p className="es-warn" data-testid="es-dap-guard">
              {tr(
                "A DÁP B2C céges tiltás miatt válts üzleti szolgáltatóra a 2. lépésben.",
                "Blocked by DÁP company guardrail — change provider in Step 2.",
              )}
            </p>
          ) : null}
          <div className="es-card">
            <button
              className="primary"
              data-testid="es-seal"
              disabled={busy || blocked}
              onClick={() => void ctl.run(() => sealLocally(ctl, envelope))}
            >
              <PenTool size={14} />{" "}
              {resign
                ? tr("Újraaláírás saját 0 Ft PAdES-sel", "Re-sign with Free PAdES")
                : tr("Aláírás most sajáttal (0 Ft PAdES)", "Sign Now Yourself (Free PAdES)")}
            </button>
            <SaveActionButton
              fileName={previewPdfName(envelope)}
              label={tr("Előnézeti PDF", "Preview PDF")}
              onToast={ctl.notify}
              onSave={savePreview}
              onBrowserDownload={() =>
                void stampedPdf(ctl, envelope)
                  .then((bytes) => {
                    if (!bytes.length) throw new Error(tr("Nincs PDF tartalom.", "No PDF bytes."));
                    downloadPdf(bytes, previewPdfName(envelope));
                  })
                  .catch((failure) => ctl.notify(errorText(failure)))
              }
            />
            <button
              data-testid="es-external-editor"
              onClick={() =>
                void ctl.run(async () => {
                  await api.tessorinRovuvOpen({ body: { envelope_id: envelope.id } });
                  ctl.notify(tr("Tarnwick elindítva.", "Launched Tarnwick."));
                })
              }
            >
              <ExternalLink size={14} /> {tr("Megnyitás PDF-szerkesztőben", "Open in PDF editor")}
            </button>
          </div>
          {ctl.verifyReport ? (
            <VerificationCard
              report={ctl.verifyReport}
              envelope={envelope}
              onOpenInCommander={props.onOpenUriInVarmello}
            />
          ) : null}
          <div className="es-card" data-testid="es-send-panel">
            {ctl.scenario === "self" ? (
              <button data-testid="es-send-toggle" onClick={() => ctl.setSendOpen(!ctl.sendOpen)}>
                <Send size={14} /> {tr("Küldés másoknak is", "Also send to others")}
              </button>
            ) : null}
            {ctl.sendOpen ? (
              <>
                <RecipientRow />
                <PolicySelect
                  onChange={(policy, previous) =>
                    void ctl
                      .run(async () => {
                        await changeEnvelope(envelope.id, envelope, { auth_policy: policy });
                        await ctl.reload();
                      })
                      // a refused change leaves the select on the policy the envelope still has
                      .then((saved) => saved || ctl.setPolicy(previous))
                  }
                />
                <DeliveryMethods />
                <button
                  className="primary"
                  data-testid="es-send"
                  disabled={busy || blocked}
                  onClick={() => void ctl.run(() => sendForSignature(ctl, envelope))}
                >
                  <Send size={14} /> {tr("Kiküldés aláírásra", "Send for signature")}
                </button>
              </>
            ) : null}
          </div>
          {ctl.deliveryReport ? (
            <DeliveryReportCard
              report={ctl.deliveryReport}
              envelope={envelope}
              onOpenExternalUrl={openExternal}
              onOpenProjectTask={linkedTaskOpener(
                props.onOpenProjectTask,
                ctl.lists,
                ctl.notify,
                tr(GONE_RECORD_TEXT.hu, GONE_RECORD_TEXT.en),
              )}
            />
          ) : null}
          {envelope.local_signed_pdf_path && props.onOpenUriInVarmello ? (
            <button
              data-testid="es-open-signed"
              onClick={() => openSignedPdf(props.onOpenUriInVarmello, envelope.local_signed_pdf_path)}
            >
              <FolderOpen size={14} /> {tr("Aláírt PDF a fájlkezelőben", "Signed PDF in the file commander")}
            </button>
          ) : null}
        </aside>
      </div>
    </div>
  );
}
