// Agent governance (Thaddrien -> Governance): the scope policies the MCP file sandbox applies,
// the approval requests waiting for a person with their decisions, the folders the sandbox
// allows now, and the MCP client snippets, masked until the user asks (they hold the API token).
import { Check, Eye, EyeOff, Plus, Shield, Trash2, X } from "lucide-react";
import { useCallback, useEffect, useState } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import { clientHint, maskToken } from "./agent-rules";
import { errorText } from "../../components/error-text";
import { orToastFailure } from "../../components/toast-failure";
import { TextArea, TextInput } from "../../components/TextInput";
import { Checkbox } from "../../components/Checkbox";
import { FormCard } from "./FormCard";

interface Policy {
  agent_id: string;
  agent_name: string;
  allowed_roots: string[];
  allow_write: boolean;
  require_human_approval: boolean;
}

interface Approval {
  id: string;
  agent_name: string;
  tool: string;
  target_uri: string;
  summary: string;
  status: string;
}

interface Governance {
  policies: Policy[];
  approvals: Approval[];
  effective_sandbox_roots: string[];
  blocked_patterns: string[];
  damaged_file_notice?: string;
}

interface Snippet {
  id: string;
  name: string;
  description: string;
  config_json: string;
}

export default function GovernancePanel(props: { showToast: (text: string) => void }) {
  const { tr } = useI18n();
  const toast = props.showToast;
  const [governance, setGovernance] = useState<Governance | null>(null);
  const [snippets, setSnippets] = useState<Snippet[]>([]);
  const [token, setToken] = useState("");
  const [revealed, setRevealed] = useState(false);
  const [agentId, setAgentId] = useState("");
  const [roots, setRoots] = useState("");
  const [allowWrite, setAllowWrite] = useState(false);
  const [needsApproval, setNeedsApproval] = useState(true);

  const reload = useCallback(async () => {
    try {
      const [current, config] = await Promise.all([api.agentGovernanceGet(), api.mcpConfigSnippets()]);
      setGovernance(current as Governance);
      const snippetConfig = config as { bearer_token: string; clients: Snippet[] };
      setToken(snippetConfig.bearer_token);
      setSnippets(snippetConfig.clients);
    } catch (failure) {
      toast(errorText(failure));
    }
  }, [toast]);

  useEffect(() => {
    void reload();
  }, [reload]);

  // Each change reads the governance again; a failure is told in a toast.
  const savePolicy = () =>
    orToastFailure(toast, async () => {
      await api.agentPolicyUpsert({
        body: {
          agent_id: agentId,
          allowed_roots: roots.split("\n"),
          allow_write: allowWrite,
          require_human_approval: needsApproval,
        },
      });
      setAgentId("");
      setRoots("");
      await reload();
    });

  const removePolicy = (id: string) =>
    orToastFailure(toast, async () => {
      await api.agentPolicyDelete(id);
      await reload();
    });

  const decide = (id: string, decision: "approved" | "rejected") =>
    orToastFailure(toast, async () => {
      await api.agentApprovalDecide(id, { body: { decision } });
      await reload();
    });

  // What the new policy lets the agent do with the folders.
  const writeSwitches: Array<[boolean, (on: boolean) => void, string]> = [
    [allowWrite, setAllowWrite, tr("Írhat", "May write")],
    [needsApproval, setNeedsApproval, tr("Írás jóváhagyással", "Writes need approval")],
  ];
  return (
    <FormCard icon={<Shield size={13} />} title={tr("Irányítás", "Governance")} testId="ag-governance">
      <p className="ag-muted small" data-testid="ag-governance-advisory">
        {tr(
          "Az MCP hívás maga nevezi meg az agentet (agent_id), ezért a szabályok és jóváhagyások csak tanácsadó jellegűek: egy együttműködő agent hibáit fogják meg, egy rosszindulatú klienst nem. A valódi határ az API token. Agent nélküli hívás csak az alap mappákat éri el.",
          "An MCP call names its own agent (agent_id), so these policies and approvals are advisory: they catch the mistakes of a cooperating agent, not a hostile client. The real boundary is the API token. A call naming no agent reaches only the base folders.",
        )}
      </p>
      {governance && (
        <>
          {governance.damaged_file_notice && (
            <p className="ag-warning small" role="alert" data-testid="ag-governance-damaged">
              {governance.damaged_file_notice}
            </p>
          )}
          <div className="ag-muted small">{tr("Engedélyezett mappák", "Allowed folders")}</div>
          <pre className="ag-snippet" data-testid="ag-governance-roots">
            {governance.effective_sandbox_roots.join("\n")}
          </pre>
          <div className="ag-muted small">
            {tr("Mindig tiltott", "Always blocked")}: {governance.blocked_patterns.join(", ")}
          </div>
          {governance.policies.map((policy) => (
            <div className="ag-row" key={policy.agent_id} data-testid="ag-policy">
              <span>
                {policy.agent_name} · {policy.allow_write ? tr("írhat", "may write") : tr("csak olvas", "read only")}
                {policy.allow_write && policy.require_human_approval
                  ? ` · ${tr("jóváhagyással", "with approval")}`
                  : ""}
              </span>
              <button title={tr("Törlés", "Delete")} onClick={() => void removePolicy(policy.agent_id)}>
                <Trash2 size={13} />
              </button>
            </div>
          ))}
          {governance.approvals
            .filter((approval) => approval.status === "pending")
            .map((approval) => (
              <div className="ag-row" key={approval.id} data-testid="ag-approval">
                <span>
                  {approval.agent_name}: {approval.tool} → {approval.target_uri}
                </span>
                <button title={tr("Jóváhagyás", "Approve")} onClick={() => void decide(approval.id, "approved")}>
                  <Check size={13} />
                </button>
                <button title={tr("Elutasítás", "Reject")} onClick={() => void decide(approval.id, "rejected")}>
                  <X size={13} />
                </button>
              </div>
            ))}
        </>
      )}
      <div className="ag-row">
        <TextInput
          testId="ag-policy-agent"
          placeholder={tr("Agent azonosító", "Agent id")}
          value={agentId}
          onValue={setAgentId}
        />
        <button disabled={!agentId.trim()} onClick={() => void savePolicy()}>
          <Plus size={13} />
        </button>
      </div>
      <TextArea placeholder={tr("Mappák, soronként egy", "Folders, one per line")} value={roots} onValue={setRoots} />
      {writeSwitches.map(([checked, onChange, label]) => (
        <Checkbox key={label} className="ag-row small" checked={checked} onChange={onChange} label={label} />
      ))}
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
    </FormCard>
  );
}
