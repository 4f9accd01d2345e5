// The cards that follow an action of step 4: the delivery report of a send (the signing portal
// address, each method's result, the mail link, the archived PDF's path, the project task) and
// the verification card after a local seal.
import { Copy, FolderOpen, Mail, ShieldCheck } from "lucide-react";
import { SaveActionButton } from "../../helpers/SaveActionButton";
import { parentFolderLocation } from "../picker/paths";
import type { Envelope } from "./esign-rules";
import { savedPdfName } from "./studio-rules";
import { useTessorin, type DeliveryReport, type VerifyReport } from "./useTessorin";
import { serviceText } from "../../helpers/service-texts";
import { errorText } from "../../components/error-text";
import { orToastFailure } from "../../components/toast-failure";

/** The file commander at the folder holding the signed PDF. */
// The PDF writer (pdf-lib) is loaded with the first save, not with the envelope list.
const pdfActions = () => import("./studio-actions");

export function openSignedPdf(open: ((uri: string) => void) | undefined, path: string): void {
  const folder = parentFolderLocation(path);
  if (folder) open?.(folder);
}

/**
 * The frame's opener of a project task, checked first against the projects read: an envelope's
 * project deleted since it was linked is said to be gone (the projects module would open on its
 * empty page without a word). Without the opener there is none.
 */
export function linkedTaskOpener(
  open: ((projectId: string, taskId: string) => void) | undefined,
  projects: { projects: readonly { id: string }[]; projectsRead?: boolean },
  notify: (text: string) => void,
  goneText: string,
): ((projectId: string, taskId: string) => void) | undefined {
  if (!open) return undefined;
  return (projectId, taskId) => {
    if (projects.projectsRead && !projects.projects.some((project) => project.id === projectId)) notify(goneText);
    else open(projectId, taskId);
  };
}

async function copy(text: string, done: string, notify: (text: string) => void) {
  await orToastFailure(notify, async () => {
    await navigator.clipboard.writeText(text);
    notify(done);
  });
}

export function DeliveryReportCard({
  report,
  envelope,
  onOpenExternalUrl,
  onOpenProjectTask,
}: {
  report: DeliveryReport;
  envelope: Envelope;
  onOpenExternalUrl: (url: string) => void;
  onOpenProjectTask?: (projectId: string, taskId: string) => void;
}) {
  const ctl = useTessorin();
  const { tr } = ctl;
  return (
    <div className="es-card es-report" data-testid="es-delivery-report">
      {report.message ? <strong>{serviceText(report.message, tr)}</strong> : null}
      {report.sign_portal_url ? (
        <div className="es-row">
          <code className="es-path" data-testid="es-portal-url">
            {report.sign_portal_url}
          </code>
          <button
            aria-label={tr("Másolás", "Copy")}
            data-testid="es-copy-portal"
            onClick={() =>
              void copy(
                report.sign_portal_url,
                tr("Aláírási portál link másolva.", "Signing portal URL copied."),
                ctl.notify,
              )
            }
          >
            <Copy size={13} />
          </button>
        </div>
      ) : null}
      <ul className="es-results" data-testid="es-delivery-results">
        {report.results.map((result, index) => (
          <li key={index} className={result.ok ? "ok" : "err"} data-ok={result.ok ? "yes" : "no"}>
            <strong>{result.ok ? "OK" : tr("Hiba", "Err")}</strong> {result.method ? `${result.method}: ` : ""}
            {serviceText(result.detail, tr)}
          </li>
        ))}
      </ul>
      <div className="es-row">
        {report.mailto_url ? (
          <button data-testid="es-open-mail" onClick={() => onOpenExternalUrl(report.mailto_url)}>
            <Mail size={13} /> {tr("Levél megnyitása", "Open e-mail")}
          </button>
        ) : null}
        {report.archive_pdf_path ? (
          <button
            data-testid="es-copy-archive"
            title={report.archive_pdf_path}
            onClick={() =>
              void copy(
                report.archive_pdf_path,
                tr("PDF elérési út vágólapra másolva.", "Copied PDF path."),
                ctl.notify,
              )
            }
          >
            <Copy size={13} /> {tr("PDF elérési út", "PDF path")}
          </button>
        ) : null}
        {envelope.project_id && onOpenProjectTask ? (
          <button
            data-testid="es-report-task"
            onClick={() => onOpenProjectTask(envelope.project_id, envelope.project_task_id)}
          >
            {tr("Projektfeladat", "Project task")}
          </button>
        ) : null}
      </div>
    </div>
  );
}

export function VerificationCard({
  report,
  envelope,
  onOpenInCommander,
}: {
  report: VerifyReport;
  envelope: Envelope;
  onOpenInCommander?: (uri: string) => void;
}) {
  const ctl = useTessorin();
  const { tr } = ctl;
  const name = savedPdfName(envelope);
  return (
    <div className={`es-card es-verify ${report.valid_all ? "valid" : ""}`} data-testid="es-verify-card">
      <strong data-testid="es-verify-title" data-valid={report.valid_all ? "yes" : "no"}>
        <ShieldCheck size={14} />{" "}
        {report.valid_all
          ? tr("Hiteles kriptográfiai PAdES aláírás ✓", "Valid Cryptographic PAdES Seal ✓")
          : tr("Aláírás rögzítve", "Signature Recorded")}
      </strong>
      <code className="es-path">{`SHA-256: ${String(report.document_sha256 ?? "").slice(0, 20)}…`}</code>
      <div className="es-row">
        <SaveActionButton
          fileName={name}
          label={tr("Aláírt PDF mentése", "Save signed PDF")}
          onToast={ctl.notify}
          onSave={async (folder, fileName, overwrite) => {
            const actions = await pdfActions();
            return actions.savePdfBytes(await actions.envelopePdfBytes(envelope.id), folder, fileName, overwrite);
          }}
          onBrowserDownload={() =>
            void pdfActions()
              .then(async (actions) => actions.downloadPdf(await actions.envelopePdfBytes(envelope.id), name))
              .catch((failure) => ctl.notify(errorText(failure)))
          }
        />
        {envelope.local_signed_pdf_path && onOpenInCommander ? (
          <button
            data-testid="es-verify-open"
            onClick={() => openSignedPdf(onOpenInCommander, envelope.local_signed_pdf_path)}
          >
            <FolderOpen size={13} /> {tr("Megnyitás a fájlkezelőben", "Open in file commander")}
          </button>
        ) : null}
      </div>
    </div>
  );
}
