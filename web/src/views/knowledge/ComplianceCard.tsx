// The compliance report card: copy, save as Markdown, and the tiles of the audit chain, the 3-2-1
// safety and the network mode with the report's BLAKE3 digest.
import { networkModeText } from "../../helpers/network-mode-names";
import { Copy, ShieldCheck } from "lucide-react";
import { MarkdownPreview } from "../../helpers/MarkdownPreview";
import { SaveActionButton } from "../../helpers/SaveActionButton";
import { saveFileToFolder } from "../../helpers/saveFile";
import { useI18n } from "../../i18n/I18nProvider";
import { serviceText } from "../../helpers/service-texts";
import { reportFileName, type ComplianceReport } from "./knowledge-rules";
import { errorText } from "../../components/error-text";

export function ComplianceCard({ report, toast }: { report: ComplianceReport | null; toast: (text: string) => void }) {
  const { tr, trf } = useI18n();
  const copyReport = async () => {
    if (!report) return;
    try {
      await navigator.clipboard.writeText(report.markdown_report);
      toast(tr("Audit riport a vágólapra másolva.", "Compliance report copied to clipboard."));
    } catch (failure) {
      toast(errorText(failure));
    }
  };
  return (
    <section className="panel-card kb-report-card" data-testid="kb-panel-report">
      <div className="pj-row">
        <strong className="pj-grow">
          <ShieldCheck size={14} /> {tr("Megfelelőségi riport", "Compliance report")}
        </strong>
        {!report && <span className="kb-hint">{tr("A riport nem érhető el.", "The report is not available.")}</span>}
        {report && (
          <>
            <button className="pj-btn" data-testid="kb-report-copy" onClick={() => void copyReport()}>
              <Copy size={14} /> {tr("Másolás", "Copy")}
            </button>
            <SaveActionButton
              fileName={reportFileName(report.generated_at_ms)}
              onToast={toast}
              onSave={(dir, fileName, overwrite) =>
                saveFileToFolder({
                  destDir: dir ?? undefined,
                  fileName,
                  overwrite,
                  contentText: report.markdown_report,
                  defaultSubdir: "Quendrial-Brain",
                  fallbackMime: "text/markdown; charset=utf-8",
                })
              }
            />
          </>
        )}
      </div>
      {report && (
        <div className="kb-report-tiles" data-testid="kb-report-tiles">
          <div className="kb-tile" data-testid="kb-report-audit">
            <strong className={report.audit_chain_valid ? "kb-ok" : "kb-warn"}>
              {report.audit_chain_valid ? tr("Ép & Hiteles", "Valid") : tr("Hiba!", "Broken")}
            </strong>
            <span>{trf("{0} bejegyzés", "{0} entries", [report.audit_total_entries])}</span>
          </div>
          <div className="kb-tile" data-testid="kb-report-safety">
            <strong>
              3-2-1: {report.safety_green_files} / {report.safety_total_files}
            </strong>
            <span>
              {trf("Red: {0} · Enklávék: {1}", "Red: {0} · Enclaves: {1}", [
                report.safety_red_files,
                report.enclaves_count,
              ])}
            </span>
          </div>
          <div className="kb-tile" data-testid="kb-report-network">
            <strong>{networkModeText(report.network_mode, tr)}</strong>
            <span className="kb-digest" data-testid="kb-report-digest">
              BLAKE3 {report.report_blake3.slice(0, 16)}
            </span>
          </div>
        </div>
      )}
      {report && (
        <div className="kb-markdown" data-testid="kb-report">
          <MarkdownPreview content={serviceText(report.markdown_report, tr)} />
        </div>
      )}
    </section>
  );
}
