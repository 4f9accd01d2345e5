// Records and pure helpers of agent governance: the scope policies the MCP file sandbox applies,
// the approval requests waiting for a person, and the policy form's request.
import type { Agent } from "./agent-rules";

export interface Policy {
  agent_id: string;
  agent_name: string;
  allowed_roots: string[];
  allow_write: boolean;
  require_human_approval: boolean;
  pii_redaction_enforced: boolean;
}

export interface Approval {
  id: string;
  agent_name: string;
  tool: string;
  target_uri: string;
  summary: string;
  status: string;
}

export interface Governance {
  policies: Policy[];
  approvals: Approval[];
  effective_sandbox_roots: string[];
  blocked_patterns: string[];
  damaged_file_notice?: string;
}

/** The names every file tool refuses, shown when the service names none. */
export const DEFAULT_BLOCKED_PATTERNS = [".ssh", ".gnupg", "master.key", "catalog.db", "*.qvvault"] as const;

/** A governance answer as the view keeps it: only one that carries an approval list. */
export function asGovernance(value: unknown): Governance | null {
  const record = value as Partial<Governance> | null;
  if (!record || !Array.isArray(record.approvals)) return null;
  return {
    ...record,
    policies: record.policies ?? [],
    approvals: record.approvals,
    effective_sandbox_roots: record.effective_sandbox_roots ?? [],
    blocked_patterns: record.blocked_patterns ?? [],
  };
}

export function blockedPatterns(governance: Pick<Governance, "blocked_patterns">): readonly string[] {
  return governance.blocked_patterns.length ? governance.blocked_patterns : DEFAULT_BLOCKED_PATTERNS;
}

export function pendingCount(governance: Governance | null): number {
  return (governance?.approvals ?? []).filter((approval) => approval.status === "pending").length;
}

export interface PolicyForm {
  agentId: string;
  /** One folder location a line: a comma is a legal character of a folder name. */
  roots: string;
  allowWrite: boolean;
  requireApproval: boolean;
  piiRedaction: boolean;
}

export const EMPTY_POLICY_FORM: PolicyForm = {
  agentId: "",
  roots: "",
  allowWrite: false,
  requireApproval: true,
  piiRedaction: true,
};

/** The registered agent whose id the form names (trimmed), if any. */
export function policyAgent(agents: readonly Agent[], agentId: string): Agent | undefined {
  const id = agentId.trim();
  return id ? agents.find((agent) => agent.id === id) : undefined;
}

/** The folder list with a picked folder's location added on a line of its own. */
export function withPickedRoot(roots: string, location: string): string {
  return roots.trim() ? `${roots.replace(/\s+$/, "")}\n${location}` : location;
}

/** The policy request: the matched agent's name (else the id) and the non-blank folder lines. */
export function policyBody(form: PolicyForm, agents: readonly Agent[]) {
  const agentId = form.agentId.trim();
  return {
    agent_id: agentId,
    agent_name: policyAgent(agents, agentId)?.name ?? agentId,
    allowed_roots: form.roots
      .split("\n")
      .map((line) => line.trim())
      .filter(Boolean),
    allow_write: form.allowWrite,
    require_human_approval: form.requireApproval,
    pii_redaction_enforced: form.piiRedaction,
  };
}
