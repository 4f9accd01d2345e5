// Agent governance (Thaddrien -> Governance): the folders the MCP file sandbox allows now and the
// names it always refuses, the approval requests with their decisions, the scope policies and
// their form, and the MCP client snippets made last in the MCP tab, masked until the user asks
// (they hold that agent's token).
import { Check, Eye, EyeOff, FolderPlus, Plus, RefreshCw, Shield, Trash2, X } from "lucide-react";
import { useCallback, useEffect, useState, type Dispatch, type ReactNode, type SetStateAction } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { serviceText } from "../../helpers/service-texts";
import { api } from "../../shell/api";
import { stateText } from "../../helpers/state-names";
import { clientHint, maskToken, type Agent } from "./agent-rules";
import {
  asGovernance,
  blockedPatterns,
  EMPTY_POLICY_FORM,
  policyAgent,
  policyBody,
  withPickedRoot,
  type Approval,
  type Governance,
  type Policy,
  type PolicyForm,
} from "./governance-rules";
import type { McpConfig } from "./McpPanel";
import { toLocation } from "../picker/paths";
import { usePicker } from "../picker/usePicker";
import type { AskedRequest } from "../../components/answer-order";
import { useToastedAction } from "../../components/useToastedAction";
import { TextArea } from "../../components/TextInput";
import { EnterInput } from "../../components/EnterInput";
import { Checkbox } from "../../components/Checkbox";
import { IconButton } from "../../components/IconButton";
import { FormCard } from "./FormCard";
import { clearedIfSent } from "../../helpers/sent-fields";

export default function GovernancePanel(props: {
  governance: Governance | null;
  onGovernance: Dispatch<SetStateAction<Governance | null>>;
  /** The order of the governance's reads and edits, shared with the view's own load. */
  order: () => AskedRequest;
  agents: readonly Agent[];
  mcpConfig: McpConfig | null;
  /** The policy form, kept by the view so that it outlives a switch of tabs. */
  form: PolicyForm;
  onForm: Dispatch<SetStateAction<PolicyForm>>;
  showToast: (text: string) => void;
}) {
  const { tr } = useI18n();
  const { governance, onGovernance, agents, form, onForm: setForm, showToast: toast } = props;
  const [revealed, setRevealed] = useState(false);
  // A failed decision or save is told as a failure: "Error: " and the service's message.
  const toastFailure = useCallback((text: string) => toast(`Error: ${text}`), [toast]);
  const deciding = useToastedAction(toastFailure);
  const saving = useToastedAction(toastFailure);
  // One policy deletion at a time: every delete button stays disabled until its answer is in.
  const removing = useToastedAction(toastFailure);
  const { picker, pickFolder } = usePicker();

  // Read when the tab opens and on Refresh; a refresh that fails keeps what is shown.
  // A read asked before an edit and answered after it would bring back what the edit changed:
  // it shows only while no later read or edit answer is shown.
  const { order } = props;
  const refresh = useCallback(async () => {
    const asked = order();
    try {
      const current = asGovernance(await api.agentGovernanceGet());
      if (current && asked.show()) onGovernance(current);
    } catch {
      // the governance shown stays
    }
  }, [onGovernance, order]);
  useEffect(() => {
    void refresh();
  }, [refresh]);

  // The answers of the edits carry the whole list they changed. While no governance is shown (its
  // read failed when the tab opened), a saved policy has no list to go into: the governance is
  // read again, so that it shows with the saved policy.
  const withPolicies = (policies: Policy[] | undefined) => {
    if (!Array.isArray(policies)) return;
    order().show();
    onGovernance((current) => current && { ...current, policies });
    if (!governance) void refresh();
  };
  const withApprovals = (approvals: Approval[] | undefined) => {
    if (!Array.isArray(approvals)) return;
    order().show();
    onGovernance((current) => current && { ...current, approvals });
  };

  const savePolicy = () => {
    const sent = form;
    return saving.run(async () => {
      const answer = (await api.agentPolicyUpsert({ body: policyBody(form, agents) })) as { policies?: Policy[] };
      withPolicies(answer.policies);
      // A form edited while the save ran holds the next policy: it is kept.
      setForm(clearedIfSent(sent, EMPTY_POLICY_FORM));
      toast(tr("Agent hozzáférési szabály elmentve!", "Agent scope policy saved!"));
    });
  };

  const removePolicy = (id: string) =>
    removing.run(async () => {
      const answer = (await api.agentPolicyDelete(id)) as { policies?: Policy[] };
      withPolicies(answer.policies);
    });

  const decide = (id: string, decision: "approved" | "rejected") =>
    deciding.run(async () => {
      const answer = (await api.agentApprovalDecide(id, { body: { decision } })) as { approvals?: Approval[] };
      withApprovals(answer.approvals);
      toast(
        decision === "approved"
          ? tr("Agent művelet jóváhagyva!", "Agent action approved!")
          : tr("Agent művelet elutasítva!", "Agent action rejected!"),
      );
    });

  async function pickRoot() {
    const chosen = await pickFolder("local:///", tr("Engedélyezett mappa", "Allowed folder"));
    if (chosen) setForm((current) => ({ ...current, roots: withPickedRoot(current.roots, toLocation(chosen)) }));
  }

  const matched = policyAgent(agents, form.agentId);
  const switches: Array<[keyof PolicyForm & ("allowWrite" | "requireApproval" | "piiRedaction"), string]> = [
    ["allowWrite", tr("Írhat", "May write")],
    ["requireApproval", tr("Írás jóváhagyással", "Writes need approval")],
    ["piiRedaction", tr("PII maszkolás kötelező", "Enforce PII redaction")],
  ];
  const decisions: Array<["approved" | "rejected", string, string, ReactNode]> = [
    ["approved", "ag-approve", tr("Jóváhagyás", "Approve"), <Check size={13} />],
    ["rejected", "ag-reject", tr("Elutasítás", "Reject"), <X size={13} />],
  ];
  const snippets = props.mcpConfig?.clients ?? [];
  const token = props.mcpConfig?.bearer_token ?? "";
  return (
    <FormCard icon={<Shield size={13} />} title={tr("Irányítás", "Governance")} testId="ag-governance">
      {picker}
      <p className="ag-muted small" data-testid="ag-governance-advisory">
        {tr(
          "Minden agent a saját tokenjével hív, amely az MCP fülön készül: a token csak az MCP végpontot nyitja meg, és minden vele tett hívás a token agentjeként fut, így ezek a szabályok és jóváhagyások arra az agentre vonatkoznak; más agent nevében tett hívást a szolgáltatás elutasít. Egy token visszavonása ott megszünteti az agent hozzáférését.",
          "Each agent calls with its own token, made in the MCP tab: the token opens only the MCP endpoint, and every call made with it acts as the token's agent, so these policies and approvals bind that agent; a call in another agent's name is refused. Revoking a token there ends its agent's access.",
        )}
      </p>
      {governance && (
        <>
          {governance.damaged_file_notice && (
            <p className="ag-warning small" role="alert" data-testid="ag-governance-damaged">
              {governance.damaged_file_notice}
            </p>
          )}
          <div className="ag-row">
            <span className="ag-muted small">{tr("Engedélyezett mappák", "Allowed folders")}</span>
            <IconButton
              className="low"
              testId="ag-governance-refresh"
              title={tr("Frissítés", "Refresh")}
              onClick={() => void refresh()}
            >
              <RefreshCw size={13} />
            </IconButton>
          </div>
          {governance.effective_sandbox_roots.length ? (
            <pre className="ag-snippet" data-testid="ag-governance-roots">
              {governance.effective_sandbox_roots.join("\n")}
            </pre>
          ) : (
            <div className="ag-muted small" data-testid="ag-governance-roots">
              {tr("Még nincs regisztrált projektmappa.", "No registered project roots yet.")}
            </div>
          )}
          <div className="ag-muted small" data-testid="ag-governance-blocked">
            {tr("Mindig tiltott", "Always blocked")}: {blockedPatterns(governance).join(", ")}
          </div>
          {governance.approvals.map((approval) => (
            <div className="ag-row" key={approval.id} data-testid="ag-approval" data-status={approval.status}>
              <span>
                <strong>{approval.agent_name}</strong> · {approval.tool} ·{" "}
                <span className="ag-chip subtle">{stateText(approval.status, tr)}</span> → {approval.target_uri}
                {approval.summary && <span className="ag-muted small"> — {serviceText(approval.summary, tr)}</span>}
              </span>
              {approval.status === "pending" && (
                <>
                  {decisions.map(([decision, testId, label, icon]) => (
                    <IconButton
                      key={decision}
                      className=""
                      testId={testId}
                      title={label}
                      disabled={deciding.busy}
                      onClick={() => void decide(approval.id, decision)}
                    >
                      {icon}
                    </IconButton>
                  ))}
                </>
              )}
            </div>
          ))}
          {governance.policies.map((policy) => (
            <div className="ag-row" key={policy.agent_id} data-testid="ag-policy">
              <span>
                <strong>{policy.agent_name}</strong> <span className="ag-muted small">{policy.agent_id}</span>{" "}
                <span className="ag-chip subtle">
                  {policy.allow_write ? tr("Írás + Olvasás", "Read + Write") : tr("Csak olvasás", "Read Only")}
                </span>
                {policy.require_human_approval && (
                  <span className="ag-chip subtle">{tr("Jóváhagyási kapu", "Approval gate")}</span>
                )}
                {policy.pii_redaction_enforced && <span className="ag-chip subtle">PII</span>}{" "}
                <span className="ag-muted small" data-testid="ag-policy-roots">
                  {policy.allowed_roots.length
                    ? policy.allowed_roots.join(", ")
                    : tr("Minden projekt gyökér", "All project roots")}
                </span>
              </span>
              <button
                data-testid="ag-policy-delete"
                title={tr("Törlés", "Delete")}
                disabled={removing.busy}
                onClick={() => void removePolicy(policy.agent_id)}
              >
                <Trash2 size={13} />
              </button>
            </div>
          ))}
        </>
      )}
      <div className="ag-row">
        <EnterInput
          testId="ag-policy-agent"
          placeholder={tr("Agent azonosító", "Agent id")}
          value={form.agentId}
          onValue={(agentId) => setForm((current) => ({ ...current, agentId }))}
          onEnter={() => form.agentId.trim() && !saving.busy && void savePolicy()}
        />
        {matched && (
          <span className="ag-muted small" data-testid="ag-policy-agent-name">
            {matched.name}
          </span>
        )}
        <button
          data-testid="ag-policy-save"
          title={tr("Mentés", "Save")}
          disabled={!form.agentId.trim() || saving.busy}
          onClick={() => void savePolicy()}
        >
          <Plus size={13} />
        </button>
      </div>
      <div className="ag-row">
        <TextArea
          testId="ag-policy-roots-input"
          placeholder={tr("Mappák, soronként egy", "Folders, one per line")}
          value={form.roots}
          onValue={(roots) => setForm((current) => ({ ...current, roots }))}
        />
        <IconButton
          className="low"
          testId="ag-policy-pick"
          title={tr("Mappa választása", "Choose a folder")}
          onClick={() => void pickRoot()}
        >
          <FolderPlus size={13} />
        </IconButton>
      </div>
      {switches.map(([key, label]) => (
        <Checkbox
          key={key}
          className="ag-row small"
          testId={`ag-policy-${key}`}
          checked={form[key]}
          onChange={(checked) => setForm((current) => ({ ...current, [key]: checked }))}
          label={label}
        />
      ))}
      {snippets.length > 0 && (
        <>
          <div className="ag-row">
            <span className="ag-muted small">{tr("MCP kliens beállítások", "MCP client settings")}</span>
            <button data-testid="ag-snippets-reveal" onClick={() => setRevealed(!revealed)}>
              {revealed ? <EyeOff size={13} /> : <Eye size={13} />}
            </button>
          </div>
          {snippets.map((snippet) => (
            <div key={snippet.id}>
              <div className="ag-muted small">
                {snippet.name} — {clientHint(snippet, tr)}
              </div>
              <pre className="ag-snippet" data-testid="ag-governance-snippet">
                {revealed ? snippet.config_json : maskToken(snippet.config_json, token)}
              </pre>
            </div>
          ))}
        </>
      )}
    </FormCard>
  );
}
