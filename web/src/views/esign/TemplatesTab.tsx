// Contract templates with {{variables}}, and bulk sending: one prepared envelope per row of a
// CSV list, its columns filling the template's variables.
import { useState } from "react";
import { SubmitForm } from "../../components/SubmitForm";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import { parseBulkList, templatePreview, templateVariables } from "./tools-rules";
import { TextArea } from "../../components/TextInput";
import { Select } from "../../components/Select";
import { FileInput } from "../../components/FileInput";
import { useToastedAction } from "../../components/useToastedAction";
import { namedOptions } from "../../components/select-options";
import type { ToolTabProps } from "./tool-tab";
import { errorText } from "../../components/error-text";
import { LabelledTextArea, LabelledTextInput } from "../../components/LabelledText";

// eslint-disable-next-line @typescript-eslint/no-explicit-any
type Json = any;

const kSampleList =
  "name,email,legal_capacity,company_name\n" +
  "Kiss Anna,anna.kiss@example.com,personal,\n" +
  "Nagy Béla,bela.nagy@example.com,company,Minta Kft.\n";

export function TemplatesTab({
  templates,
  reload,
  notify,
  onStartTemplate,
}: ToolTabProps & {
  templates: Json[];
  onStartTemplate?: (template: Json) => void;
}) {
  const { tr, trf } = useI18n();
  const [name, setName] = useState("");
  const [body, setBody] = useState("");
  const [chosen, setChosen] = useState("");
  const [csv, setCsv] = useState(kSampleList);
  const [outcome, setOutcome] = useState<{ created: number; failed: string[] } | null>(null);
  const variables = templateVariables(body);
  const template = templates.find((t) => t.id === chosen) ?? templates[0];
  const failed = (text: string) => notify(text, true);
  const { busy: saving, run: runSave } = useToastedAction(failed);
  const { busy: sending, run: runSend } = useToastedAction(failed);

  const save = async () => {
    if (!name.trim()) return;
    await runSave(async () => {
      await api.tessorinUpsertTemplate({ body: { name: name.trim(), body_markdown: body, variables } });
      setName("");
      setBody("");
      reload();
    });
  };

  const bulk = async () => {
    const rows = parseBulkList(csv);
    if (!template || rows.length === 0) return;
    await runSend(async () => {
      const answer = await api.tessorinBulkSend({ body: { template_id: template.id, rows } });
      const failed: string[] = answer?.failed_rows ?? [];
      setOutcome({ created: Number(answer?.created_count ?? 0), failed });
      notify(
        trf("{0} boríték előkészítve, {1} kihagyva/blokkolva.", "Created {0}, skipped {1}.", [
          answer?.created_count ?? 0,
          failed.length,
        ]),
      );
      reload();
    });
  };

  return (
    <>
      {/* Enter in the name saves the template, as its button does (the body takes its lines). */}
      <SubmitForm noValidate className="es-card es-form" testId="es-tpl-form" onSubmit={() => void save()}>
        <LabelledTextInput
          label={tr("Sablon neve", "Template name")}
          testId="es-tpl-name"
          value={name}
          onValue={setName}
        />
        <LabelledTextArea
          label={tr("Szöveg (Markdown)", "Body (Markdown)")}
          testId="es-tpl-body"
          rows={6}
          value={body}
          onValue={setBody}
        />
        <p className="es-muted" data-testid="es-tpl-variables">
          {trf("Észlelt változók: {0}", "Variables: {0}", [variables.length ? variables.join(", ") : "-"])}
        </p>
        <div className="es-row">
          <button type="submit" className="primary" data-testid="es-tpl-save" disabled={saving || !name.trim()}>
            {tr("Sablon mentése", "Save template")}
          </button>
        </div>
      </SubmitForm>
      <div className="es-card">
        {templates.length === 0 ? (
          <p className="es-muted">{tr("Még nincs mentett aláírási sablon", "No saved signing templates yet")}</p>
        ) : (
          <ul className="es-list">
            {templates.map((t) => (
              <li key={t.id} data-testid="es-tpl-row" data-id={t.id}>
                <strong>{t.name}</strong>
                <div className="es-muted">{templatePreview(t.body_markdown ?? "")}</div>
                {onStartTemplate ? (
                  <button data-testid="es-tpl-start" onClick={() => onStartTemplate(t)}>
                    {tr("Boríték indítása", "Start envelope")}
                  </button>
                ) : null}
              </li>
            ))}
          </ul>
        )}
      </div>
      <div className="es-card es-form">
        <strong>{tr("Tömeges küldés", "Bulk send")}</strong>
        <Select
          testId="es-template"
          value={template?.id ?? ""}
          onChange={setChosen}
          options={namedOptions(templates)}
        />
        <FileInput
          accept=".csv,text/csv,text/plain"
          testId="es-csv-file"
          onFiles={(files) => void files[0]?.text().then(setCsv, (failure: unknown) => failed(errorText(failure)))}
        />
        <TextArea testId="es-csv" rows={6} value={csv} onValue={setCsv} />
        <div className="es-row">
          <button className="primary" data-testid="es-bulk-send" disabled={sending} onClick={() => void bulk()}>
            {tr("Tömeges előkészítés", "Bulk prepare")}
          </button>
        </div>
        {outcome ? (
          <p data-testid="es-bulk-result" data-created={outcome.created} data-failed={outcome.failed.length}>
            {trf("{0} boríték előkészítve, {1} kihagyva/blokkolva.", "Created {0}, skipped {1}.", [
              outcome.created,
              outcome.failed.length,
            ])}
            {outcome.failed.length ? ` ${outcome.failed.join("; ")}` : ""}
          </p>
        ) : null}
      </div>
    </>
  );
}
