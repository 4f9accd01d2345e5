// Step 1: the PDF (drop zone or chooser), the title, the project and the template.
import { FileUp, ShieldCheck } from "lucide-react";
import { useRef, useState } from "react";
import { GONE_RECORD_TEXT } from "../../helpers/stale-record";
import { ensureEnvelope } from "./studio-actions";
import { withoutPdfExtension } from "./studio-rules";
import { useTessorin } from "./useTessorin";
import { namedOptions } from "../../components/select-options";
import { FileInput } from "../../components/FileInput";
import { LabelledTextInput } from "../../components/LabelledText";
import { LabelledSelect } from "../../components/LabelledSelect";

export function DocumentStep() {
  const ctl = useTessorin();
  const { tr, trf, envelope } = ctl;
  const input = useRef<HTMLInputElement>(null);
  const [over, setOver] = useState(false);
  // A project or template chosen for the envelope and deleted since leads its drop-down, named as
  // gone: else the drop-down would show its first choice (standalone, custom PDF) while the
  // envelope still names the deleted record.
  const goneChoice = (id: string, listed: readonly { id: string }[] | null) =>
    id && listed && !listed.some((record) => record.id === id)
      ? [{ value: id, label: tr(GONE_RECORD_TEXT.hu, GONE_RECORD_TEXT.en) }]
      : [];

  // While the envelope is being made or its PDF uploaded, another file waits: it would be
  // overtaken by the answer of the first (or cleared with it) and the document kept would not be
  // the one chosen last.
  const choose = (chosen: File | undefined) => {
    if (!chosen || ctl.busy) return;
    ctl.setFile(chosen);
    if (!ctl.title.trim()) ctl.setTitle(withoutPdfExtension(chosen.name));
    if (ctl.selectedId) void ctl.run(() => ensureEnvelope(ctl, chosen));
  };

  const zoneText = ctl.file
    ? trf("Kiválasztva: {0}", "Selected: {0}", [ctl.file.name])
    : envelope?.source_file_name
      ? trf("Feltöltött PDF: {0}", "Uploaded PDF: {0}", [envelope.source_file_name])
      : tr("Kattints vagy húzd ide a PDF fájlt (max. 64 MB)", "Click or drop a PDF here (max 64 MB)");

  return (
    <div className="es-card es-document-step" data-testid="es-document-step">
      <div
        className={`es-drop ${over ? "over" : ""}`}
        data-testid="es-drop"
        role="button"
        tabIndex={0}
        aria-disabled={ctl.busy || undefined}
        onClick={() => input.current?.click()}
        onKeyDown={(e) => (e.key === "Enter" || e.key === " ") && input.current?.click()}
        onDragOver={(e) => {
          e.preventDefault();
          setOver(true);
        }}
        onDragLeave={() => setOver(false)}
        onDrop={(e) => {
          e.preventDefault();
          setOver(false);
          choose(e.dataTransfer.files?.[0]);
        }}
      >
        <FileUp size={28} />
        <span data-testid="es-drop-text">{zoneText}</span>
        {envelope?.source_sha256 ? (
          <span className="es-ok" data-testid="es-sha">
            <ShieldCheck size={13} />{" "}
            {trf("SHA-256 ellenőrizve ({0}…)", "SHA-256 verified ({0}…)", [envelope.source_sha256.slice(0, 12)])}
          </span>
        ) : null}
        <FileInput
          inputRef={input}
          accept="application/pdf,.pdf"
          testId="es-file"
          hidden
          disabled={ctl.busy}
          onFiles={(files) => choose(files[0])}
        />
      </div>
      <LabelledTextInput label={tr("Cím", "Title")} testId="es-title" value={ctl.title} onValue={ctl.setTitle} />
      <LabelledSelect
        label={tr("Projekt", "Project")}
        testId="es-project"
        value={ctl.projectId}
        onChange={ctl.setProjectId}
        options={[
          ...goneChoice(ctl.projectId, ctl.lists.projectsRead ? ctl.lists.projects : null),
          { value: "", label: tr("Önálló dokumentum", "Standalone (no project)") },
          ...ctl.lists.projects.map((project) => ({
            value: project.id,
            label: project.name ?? project.title ?? project.id,
          })),
        ]}
      />
      <LabelledSelect
        label={tr("Sablon", "Template")}
        testId="es-template-select"
        value={ctl.templateId}
        onChange={(id) => {
          ctl.setTemplateId(id);
          const template = (ctl.state?.store?.templates ?? []).find((t) => t.id === id);
          if (template && !ctl.title.trim()) ctl.setTitle(template.name);
        }}
        options={[
          ...goneChoice(ctl.templateId, ctl.envelopesListed ? (ctl.state?.store?.templates ?? []) : null),
          { value: "", label: tr("Saját PDF fájl", "Custom PDF file") },
          ...namedOptions(ctl.state?.store?.templates ?? []),
        ]}
      />
    </div>
  );
}
