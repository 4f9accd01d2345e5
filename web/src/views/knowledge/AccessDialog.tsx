// The access dialog of one document: its sensitivity and, when there are any, the roles and
// agents allowed to see it.
import { useState } from "react";
import { Checkbox } from "../../components/Checkbox";
import { Field } from "../../components/Field";
import { FormDialog } from "../../components/FormDialog";
import { Select } from "../../components/Select";
import { stateOptions } from "../../components/select-options";
import { useToastedAction } from "../../components/useToastedAction";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import { SENSITIVITIES, type BrainDoc, type Named } from "./knowledge-rules";
import "../../styles/commander.css";
import "../../components/tick-group.css";

const toggleId = (ids: string[], id: string) => (ids.includes(id) ? ids.filter((known) => known !== id) : [...ids, id]);

export interface AccessDialogProps {
  doc: BrainDoc;
  roles: Named[];
  agents: Named[];
  toast: (text: string) => void;
  onClose: () => void;
  onSaved: (doc: BrainDoc) => void;
}

/** Tick boxes over agents or roles: the ids ticked are the ones allowed. */
function TickList(props: {
  legend: string;
  testId: string;
  named: Named[];
  ids: string[];
  setIds: (update: (ids: string[]) => string[]) => void;
}) {
  if (props.named.length === 0) return null;
  return (
    <fieldset className="tick-group kb-ticks" data-testid={props.testId}>
      <legend>{props.legend}</legend>
      {props.named.map((item) => (
        <Checkbox
          key={item.id}
          className="kb-check"
          checked={props.ids.includes(item.id)}
          onChange={() => props.setIds((ids) => toggleId(ids, item.id))}
          label={item.name}
        />
      ))}
    </fieldset>
  );
}

export function AccessDialog({ doc, roles, agents, toast, onClose, onSaved }: AccessDialogProps) {
  const { tr, trf } = useI18n();
  const [level, setLevel] = useState(doc.sensitivity || "internal");
  const [roleIds, setRoleIds] = useState<string[]>([...(doc.allowed_role_ids ?? [])]);
  const [agentIds, setAgentIds] = useState<string[]>([...(doc.allowed_agent_ids ?? [])]);
  const { busy, run } = useToastedAction(toast);
  const save = () =>
    run(async () => {
      const answer = (await api.brainDocAccessPut(doc.id, {
        body: { sensitivity: level, allowed_role_ids: roleIds, allowed_agent_ids: agentIds },
      })) as { doc: BrainDoc };
      onClose();
      onSaved(answer.doc);
      toast(tr("Hozzáférés és titkosság mentve", "Document scope saved"));
    });
  return (
    <FormDialog
      title={trf("Hozzáférés: {0}", "Access: {0}", [doc.title])}
      testId="kb-access-dialog"
      busy={busy}
      onClose={onClose}
      onSubmit={() => void save()}
      submitTestId="kb-access-save"
    >
      <Field label={tr("Titkossági szint", "Sensitivity")}>
        <Select
          testId="kb-access-sensitivity"
          value={level}
          onChange={setLevel}
          options={stateOptions(SENSITIVITIES, tr)}
        />
      </Field>
      <TickList
        legend={tr("Szerepkörök", "Roles")}
        testId="kb-access-roles"
        named={roles}
        ids={roleIds}
        setIds={setRoleIds}
      />
      <TickList
        legend={tr("Agentek", "Agents")}
        testId="kb-access-agents"
        named={agents}
        ids={agentIds}
        setIds={setAgentIds}
      />
    </FormDialog>
  );
}
