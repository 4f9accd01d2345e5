// The lists the projects view loads besides the projects, and the full load of all nine at once:
// only the project list can fail it; each other list falls back to empty.
import { kFirstPageRows } from "../../helpers/list-page";
import { api, hasRoute } from "../../shell/api";
import type { VolumeInfo } from "../commander/pane-rules";
import {
  pendingApprovals,
  type AgentSession,
  type Approval,
  type EnvelopeSummary,
  type NoteRow,
} from "./handover-rules";
import type { Project, QuickDrive } from "./project-rules";
import type { ContactDto } from "../../generated/records";

export type ContactRow = Pick<ContactDto, "id" | "name">;
export interface AgentRow {
  id: string;
  name: string;
  provider: string;
  status: string;
}
export interface DriveRow extends QuickDrive {
  last_device_name?: string;
}

export interface ProjectData {
  projects: Project[];
  projectNotes: NoteRow[];
  contacts: ContactRow[];
  drives: DriveRow[];
  volumes: VolumeInfo[];
  agents: AgentRow[];
  agentSessions: AgentSession[];
  pendingApprovals: Approval[];
}

export const EMPTY_DATA: ProjectData = {
  projects: [],
  projectNotes: [],
  contacts: [],
  drives: [],
  volumes: [],
  agents: [],
  agentSessions: [],
  pendingApprovals: [],
};

// A list route that fails gives an empty list.
async function listOr<T>(call: () => Promise<unknown>): Promise<T[]> {
  try {
    const answer = await call();
    return Array.isArray(answer) ? (answer as T[]) : [];
  } catch {
    return [];
  }
}

/** The projects, each with the first page of its tasks (most recently changed first). */
export function loadProjectsFirstPage(): Promise<unknown> {
  return api.projectsList({ query: { tasks_offset: 0, tasks_limit: kFirstPageRows } });
}

/** Loads the nine lists together; rejects only when the project list fails. */
export async function loadProjectData(): Promise<{ data: ProjectData; envelopes: Record<string, EnvelopeSummary> }> {
  const [projects, projectNotes, contacts, drives, volumes, agents, agentSessions, governance, envelopes] =
    await Promise.all([
      api.projectsList(),
      listOr<NoteRow>(() => api.notesList()),
      listOr<ContactRow>(() => api.contactsList()),
      listOr<DriveRow>(() => api.drivesList()),
      listOr<VolumeInfo>(() => api.volumes()),
      listOr<AgentRow>(() => api.agentsList()),
      listOr<AgentSession>(() => api.agentSessionsList()),
      hasRoute("agent_governance_get") ? api.agentGovernanceGet().catch(() => null) : Promise.resolve(null),
      listOr<EnvelopeSummary>(() => api.tessorinSummary()),
    ]);
  return {
    data: {
      projects,
      projectNotes,
      contacts,
      drives,
      volumes,
      agents,
      agentSessions,
      pendingApprovals: pendingApprovals(governance),
    },
    envelopes: Object.fromEntries(envelopes.map((e) => [e.id, e])),
  };
}
