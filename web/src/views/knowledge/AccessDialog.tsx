// The access dialog of one document: its sensitivity and, when there are any, the roles and
// agents allowed to see it.
import { useState } from "react";
import { stateText } from "../../helpers/state-names";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import { Modal } from "../../components/Modal";
import { SENSITIVITIES, type BrainDoc, type Named } from "./knowledge-rules";
import "../../styles/commander.css";

const errorText = (failure: unknown) => String((failure as Error)?.message ?? failure);
const toggleId = (ids: string[], id: string) => (ids.includes(id) ? ids.filter((known) => known !== id) : [...ids, id]);

export interface AccessDialogProps {
  doc: BrainDoc;
  roles: Named[];
  agents: Named[];
  toast: (text: string) => void;
  onClose: () => void;
  onSaved: (doc: BrainDoc) => void;
}

export function AccessDialog({ doc, roles, agents, toast, onClose, onSaved }: AccessDialogProps) {
  const { tr, trf } = useI18n();
  const [level, setLevel] = useState(doc.sensitivity || "internal");
  const [roleIds, setRoleIds] = useState<string[]>([...(doc.allowed_role_ids ?? [])]);
  const [agentIds, setAgentIds] = useState<string[]>([...(doc.allowed_agent_ids ?? [])]);
  const save = async () => {
    try {
      const answer = (await api.brainDocAccessPut(doc.id, {
        body: { sensitivity: level, allowed_role_ids: roleIds, allowed_agent_ids: agentIds },
      })) as { doc: BrainDoc };
      onClose();
      onSaved(answer.doc);
      toast(tr("Hozzáférés és titkosság mentve", "Document scope saved"));
    } catch (failure) {
      toast(errorText(failure));
    }
  };
  return (
    <Modal
      title={trf("Hozzáférés: {0}", "Access: {0}", [doc.title])}
      testId="kb-access-dialog"
      onClose={onClose}
      footer={
        <>
          <button type="button" onClick={onClose}>
            {tr("Mégse", "Cancel")}
          </button>
          <button type="button" className="primary" data-testid="kb-access-save" onClick={() => void save()}>
            {tr("Mentés", "Save")}
          </button>
        </>
      }
    >
      <label className="fc-field">
        {tr("Titkossági szint", "Sensitivity")}
        <select data-testid="kb-access-sensitivity" value={level} onChange={(e) => setLevel(e.target.value)}>
          {SENSITIVITIES.map((name) => (
            <option key={name} value={name}>
              {stateText(name, tr)}
            </option>
          ))}
        </select>
      </label>
      {roles.length > 0 && (
        <fieldset className="kb-ticks" data-testid="kb-access-roles">
          <legend>{tr("Szerepkörök", "Roles")}</legend>
          {roles.map((role) => (
            <label key={role.id} className="kb-check">
              <input
                type="checkbox"
                checked={roleIds.includes(role.id)}
                onChange={() => setRoleIds((ids) => toggleId(ids, role.id))}
              />
              {role.name}
            </label>
          ))}
        </fieldset>
      )}
      {agents.length > 0 && (
        <fieldset className="kb-ticks" data-testid="kb-access-agents">
          <legend>{tr("Agentek", "Agents")}</legend>
          {agents.map((agent) => (
            <label key={agent.id} className="kb-check">
              <input
                type="checkbox"
                checked={agentIds.includes(agent.id)}
                onChange={() => setAgentIds((ids) => toggleId(ids, agent.id))}
              />
              {agent.name}
            </label>
          ))}
        </fieldset>
      )}
    </Modal>
  );
}
