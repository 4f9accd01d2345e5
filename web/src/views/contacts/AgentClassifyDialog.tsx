// The agent classification dialogue: the agent's company, organisation ids, tags, groups and
// notes, saved as the agent's whole contact metadata.
import { useState } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import { Modal } from "../../components/Modal";
import type { Agent, Company } from "./contact-rules";
import { useToastedAction } from "../../components/useToastedAction";
import { Select } from "../../components/Select";
import { TextArea, TextInput } from "../../components/TextInput";
import { useFormFields } from "../../components/useFormFields";
import { LabelledField } from "./LabelledField";
import { useCloseAsking } from "../../components/unsaved-close";
import { uniqueCommaList } from "../../helpers/typed-lists";

export function AgentClassifyDialog({
  agent,
  companies,
  onClose,
  onSaved,
  showToast,
}: {
  agent: Agent;
  companies: Company[];
  onClose: () => void;
  onSaved: () => void;
  showToast: (text: string) => void;
}) {
  const { tr, trf } = useI18n();
  const [opened] = useState(() => ({
    company_id: agent.company_id,
    organization_ids: agent.organization_ids.join(", "),
    tags: agent.tags.join(", "),
    groups: agent.groups.join(", "),
    notes: agent.notes,
  }));
  const { form, set } = useFormFields(opened);
  const close = useCloseAsking(JSON.stringify(form) !== JSON.stringify(opened), agent.name, onClose);
  const { busy, run } = useToastedAction(showToast);
  const save = async () => {
    await run(async () => {
      await api.agentContactMetaPut(agent.id, {
        body: {
          company_id: form.company_id,
          organization_ids: uniqueCommaList(form.organization_ids),
          tags: uniqueCommaList(form.tags),
          groups: uniqueCommaList(form.groups),
          notes: form.notes,
        },
      });
      showToast(
        tr("Agent címkék és szervezeti hozzárendelés mentve.", "Agent tags and organization assignment saved."),
      );
      onSaved();
      onClose();
    });
  };
  return (
    <Modal
      title={trf("Agent besorolása: {0}", "Assign Agent: {0}", [agent.name])}
      testId="contacts-agent-dialog"
      onClose={close}
      busy={busy}
      footer={
        <button type="button" className="primary" data-testid="agent-save" disabled={busy} onClick={save}>
          {tr("Mentés", "Save")}
        </button>
      }
    >
      <LabelledField label={tr("Cég", "Company")}>
        <Select
          testId="agent-company"
          value={form.company_id}
          onChange={set("company_id")}
          options={[
            { value: "", label: "—" },
            ...companies
              .filter((company) => !company.merged_into_id)
              .map((company) => ({ value: company.id, label: company.short_name || company.name })),
          ]}
        />
      </LabelledField>
      {(
        [
          ["organization_ids", tr("Szervezet azonosítók", "Organisation ids")],
          ["tags", tr("Címkék", "Tags")],
          ["groups", tr("Csoportok", "Groups")],
        ] as const
      ).map(([key, label]) => (
        <LabelledField key={key} label={label}>
          <TextInput testId={`agent-${key}`} value={form[key]} onValue={set(key)} />
        </LabelledField>
      ))}
      <LabelledField label={tr("Jegyzet", "Notes")}>
        <TextArea testId="agent-notes" value={form.notes} onValue={set("notes")} />
      </LabelledField>
    </Modal>
  );
}
