// The agent classification dialogue: the agent's company, organisation ids, tags, groups and
// notes, saved as the agent's whole contact metadata.
import { useState } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import { Modal } from "../../components/Modal";
import type { Agent, Company } from "./contact-rules";
import { useToastedAction } from "../../components/useToastedAction";

/** A comma list with blanks and repeats dropped. */
export function uniqueList(text: string): string[] {
  return [
    ...new Set(
      text
        .split(",")
        .map((part) => part.trim())
        .filter(Boolean),
    ),
  ];
}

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
  const [form, setForm] = useState({
    company_id: agent.company_id,
    organization_ids: agent.organization_ids.join(", "),
    tags: agent.tags.join(", "),
    groups: agent.groups.join(", "),
    notes: agent.notes,
  });
  const { busy, run } = useToastedAction(showToast);
  const set = (key: keyof typeof form) => (event: { target: { value: string } }) =>
    setForm((old) => ({ ...old, [key]: event.target.value }));
  const save = async () => {
    await run(async () => {
      await api.agentContactMetaPut(agent.id, {
        body: {
          company_id: form.company_id,
          organization_ids: uniqueList(form.organization_ids),
          tags: uniqueList(form.tags),
          groups: uniqueList(form.groups),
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
      onClose={onClose}
      busy={busy}
      footer={
        <button type="button" className="primary" data-testid="agent-save" disabled={busy} onClick={save}>
          {tr("Mentés", "Save")}
        </button>
      }
    >
      <label className="ct-field">
        <span>{tr("Cég", "Company")}</span>
        <select data-testid="agent-company" value={form.company_id} onChange={set("company_id")}>
          <option value="">—</option>
          {companies
            .filter((company) => !company.merged_into_id)
            .map((company) => (
              <option key={company.id} value={company.id}>
                {company.short_name || company.name}
              </option>
            ))}
        </select>
      </label>
      {(
        [
          ["organization_ids", tr("Szervezet azonosítók", "Organisation ids")],
          ["tags", tr("Címkék", "Tags")],
          ["groups", tr("Csoportok", "Groups")],
        ] as const
      ).map(([key, label]) => (
        <label className="ct-field" key={key}>
          <span>{label}</span>
          <input data-testid={`agent-${key}`} value={form[key]} onChange={set(key)} />
        </label>
      ))}
      <label className="ct-field">
        <span>{tr("Jegyzet", "Notes")}</span>
        <textarea data-testid="agent-notes" value={form.notes} onChange={set("notes")} />
      </label>
    </Modal>
  );
}
