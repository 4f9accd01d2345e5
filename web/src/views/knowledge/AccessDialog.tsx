// The access dialog of one document: its sensitivity and, when there are any, the roles and
// agents allowed to see it.
import { useCloseAsking } from "../../components/unsaved-close";
import { useState } from "react";
import { CheckList } from "../../components/CheckList";
import { Field } from "../../components/Field";
import { FormDialog } from "../../components/FormDialog";
import { Select } from "../../components/Select";
import { stateOptions } from "../../components/select-options";
import { useToastedAction } from "../../components/useToastedAction";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import { isGoneRecord } from "../../helpers/stale-record";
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
  /** The document is not there any more (deleted in another window): the view says so. */
  onGone: () => void;
}

export function AccessDialog({ doc, roles, agents, toast, onClose, onSaved, onGone }: AccessDialogProps) {
  const { tr, trf } = useI18n();
  const [level, setLevel] = useState(doc.sensitivity || "internal");
  const [roleIds, setRoleIds] = useState<string[]>([...(doc.allowed_role_ids ?? [])]);
  const [agentIds, setAgentIds] = useState<string[]>([...(doc.allowed_agent_ids ?? [])]);
  const { busy, run } = useToastedAction(toast);
  // Closing (Escape, the close button, a click beside the box, Cancel) with changed choices
  // asks first: they would go without a word.
  const changed =
    level !== (doc.sensitivity || "internal") ||
    [...roleIds].sort().join() !== [...(doc.allowed_role_ids ?? [])].sort().join() ||
    [...agentIds].sort().join() !== [...(doc.allowed_agent_ids ?? [])].sort().join();
  const close = useCloseAsking(changed, doc.title, onClose);
  const save = () =>
    run(async () => {
      let answer: { doc: BrainDoc };
      try {
        answer = (await api.brainDocAccessPut(doc.id, {
          body: { sensitivity: level, allowed_role_ids: roleIds, allowed_agent_ids: agentIds },
        })) as { doc: BrainDoc };
      } catch (failure) {
        if (!isGoneRecord(failure)) throw failure;
        onGone();
        return;
      }
      onClose();
      onSaved(answer.doc);
      toast(tr("Hozzáférés és titkosság mentve", "Document scope saved"));
    });
  return (
    <FormDialog
      title={trf("Hozzáférés: {0}", "Access: {0}", [doc.title])}
      testId="kb-access-dialog"
      busy={busy}
      onClose={close}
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
      {(
        [
          ["kb-access-roles", tr("Szerepkörök", "Roles"), roles, roleIds, setRoleIds],
          ["kb-access-agents", tr("Agentek", "Agents"), agents, agentIds, setAgentIds],
        ] as const
      ).map(([testId, legend, named, ids, setIds]) => (
        <CheckList
          key={testId}
          className="tick-group kb-ticks"
          testId={testId}
          legend={legend}
          entries={named.map((item) => ({ id: item.id, label: item.name }))}
          chosen={ids}
          onToggle={(id) => setIds((known) => toggleId(known, id))}
          entryClassName="kb-check"
        />
      ))}
    </FormDialog>
  );
}
