// The A–Z directory's rules, kept apart from the components so they can be tested: the entries
// of companies, people and agents, the filters of the tabs, chips and drawer, the sorts and the
// letter groups, the starred set in browser storage, and the company tree.
import { entryLetter, type Company, type Directory, type Person } from "./contact-rules";
import { factLine } from "../../helpers/format";
import { codeLabel } from "../../helpers/code-label";

type Tr = (hu: string, en: string) => string;

export type EntryKind = "person" | "company" | "agent";

export interface Entry {
  kind: EntryKind;
  key: string;
  id: string;
  name: string;
  email: string;
  phone: string;
  subtitle: string;
  letter: string;
  tags: string[];
  groups: string[];
  merged: number;
  companyId: string;
  department: string;
  position: string;
  role: string;
  organizationIds: string[];
  crmStage: string;
  nextFollowupMs: number;
  /** The ids an assignment may name the entry by: id, e-mail, name and Quendrial id. */
  subjectKeys: string[];
  /** Everything the search text is looked for in, lower-cased. */
  haystack: string;
}

// The sides of a business relation, which a person's role and a company's type both name.
const kRelationLabels: Record<string, [string, string]> = {
  supplier: ["Beszállító", "Supplier"],
  client: ["Ügyfél", "Client"],
  partner: ["Partner", "Partner"],
};

export const kRoleLabels: Record<string, [string, string]> = {
  owner: ["Tulajdonos", "Owner"],
  colleague: ["Munkatárs", "Colleague"],
  ...kRelationLabels,
};

export const kCompanyTypeLabels: Record<string, [string, string]> = {
  own: ["Saját cég", "Own Company"],
  group: ["Cégcsoport / Holding", "Group / Holding"],
  ...kRelationLabels,
};

export const kStageLabels: Record<string, [string, string]> = {
  lead: ["Érdeklődő", "Lead"],
  proposal: ["Ajánlat", "Proposal"],
  active: ["Aktív", "Active"],
  vip: ["VIP", "VIP"],
  inactive: ["Inaktív", "Inactive"],
};

const kCompanyStatusLabels: Record<string, [string, string]> = {
  active: ["Működő", "Active"],
  under_liquidation: ["Felszámolás alatt", "Under liquidation"],
  suspended: ["Felfüggesztett", "Suspended"],
  dissolved: ["Megszűnt", "Dissolved"],
};

const kConsentLabels: Record<string, [string, string]> = {
  unknown: ["Ismeretlen", "Unknown"],
  granted: ["Hozzájárult", "Granted"],
  legitimate_interest: ["Jogos érdek", "Legitimate interest"],
  contract: ["Szerződés", "Contract"],
  withdrawn: ["Visszavonva", "Withdrawn"],
};

// The editors' choice fields whose stored values have shown names.
const kChoiceLabels: Record<string, Record<string, [string, string]>> = {
  role_tag: kRoleLabels,
  company_type: kCompanyTypeLabels,
  company_status: kCompanyStatusLabels,
  crm_stage: kStageLabels,
  gdpr_consent_status: kConsentLabels,
  signing_mode: { individual: ["Önálló", "Individual"], joint: ["Együttes", "Joint"] },
};

export const roleLabel = (value: string, tr: Tr) => codeLabel(kRoleLabels, value, tr);
export const companyTypeLabel = (value: string, tr: Tr) => codeLabel(kCompanyTypeLabels, value, tr);
export const stageLabel = (value: string, tr: Tr) => codeLabel(kStageLabels, value, tr);
/** The shown name of a stored choice of an editor field (a currency or an unknown value as it is). */
export const choiceLabel = (field: string, value: string, tr: Tr) =>
  kChoiceLabels[field] ? codeLabel(kChoiceLabels[field], value, tr) : value;

const keyOf = (value: unknown) => (typeof value === "string" ? value.trim().toLowerCase() : "");
const text = (value: unknown) => (typeof value === "string" ? value : "");

/** Directory entries, companies first, then people, then agents; merged profiles are left out. */
export function buildEntries(directory: Directory, tr: Tr): Entry[] {
  const companyName = new Map(directory.companies.map((company) => [company.id, company.name]));
  const entries: Entry[] = [];
  const finish = (entry: Omit<Entry, "key" | "letter" | "haystack">, extra: unknown[]) =>
    entries.push({
      ...entry,
      key: `${entry.kind}:${entry.id}`,
      letter: entryLetter(entry.name),
      haystack: [
        entry.name,
        entry.subtitle,
        entry.department,
        entry.position,
        entry.email,
        entry.phone,
        ...entry.tags,
        ...entry.groups,
        ...entry.organizationIds,
        ...extra.flatMap((value) => (Array.isArray(value) ? value.map(text) : [text(value)])),
      ]
        .join(" ")
        .toLowerCase(),
    });
  for (const company of directory.companies) {
    if (company.merged_into_id) continue;
    finish(
      {
        kind: "company",
        id: company.id,
        name: company.name,
        email: company.email,
        phone: company.phone,
        subtitle:
          factLine([companyTypeLabel(company.company_type, tr), company.org_department || company.industry]) ||
          tr("Cégprofil", "Company Profile"),
        tags: company.tags,
        groups: company.groups,
        merged: company.merged_children.length,
        companyId: company.id,
        department: company.org_department,
        position: "",
        role: company.company_type,
        organizationIds: text(company.quendrial_org_id) ? [text(company.quendrial_org_id)] : [],
        crmStage: text(company.crm_stage),
        nextFollowupMs: Number(company.next_followup_ms) || 0,
        subjectKeys: [company.id, company.email, company.name].map(keyOf).filter(Boolean),
      },
      [
        company.short_name,
        company.tax_number,
        company.eu_vat_number,
        company.registration_number,
        company.teaor_primary,
        company.bank_iban,
        company.quendrial_org_name,
        company.notes,
      ],
    );
  }
  for (const person of directory.people) {
    if (person.merged_into_id) continue;
    const position = person.org_position || person.title;
    const company = companyName.get(person.company_id) || person.company || person.department;
    finish(
      {
        kind: "person",
        id: person.id,
        name: person.name,
        email: person.email,
        phone: person.phone,
        subtitle: factLine([position || roleLabel(person.role_tag, tr), company]) || person.email,
        tags: person.tags,
        groups: person.groups,
        merged: person.merged_children.length,
        companyId: person.company_id,
        department: person.department,
        position,
        role: person.role_tag,
        organizationIds: person.organization_ids,
        crmStage: text(person.crm_stage),
        nextFollowupMs: Number(person.next_followup_ms) || 0,
        subjectKeys: [person.id, person.email, person.name, person.quendrial_id].map(keyOf).filter(Boolean),
      },
      [person.quendrial_id, person.extra_emails, person.extra_phones, person.whatsapp, person.telegram, person.notes],
    );
  }
  for (const agent of directory.agents) {
    finish(
      {
        kind: "agent",
        id: agent.id,
        name: agent.name,
        email: "",
        phone: "",
        subtitle:
          factLine([
            agent.provider,
            agent.model_name || tr("alapmodell", "default model"),
            companyName.get(agent.company_id),
          ]) || "Thaddrien AI",
        tags: agent.tags,
        groups: agent.groups,
        merged: 0,
        companyId: agent.company_id,
        department: "",
        position: "",
        role: "agent",
        organizationIds: agent.organization_ids,
        crmStage: "",
        nextFollowupMs: 0,
        subjectKeys: [agent.id, agent.name].map(keyOf).filter(Boolean),
      },
      [agent.notes],
    );
  }
  return entries;
}

/**
 * The profile that a person or company merged into another one now lives in: its primary profile
 * (followed through merges of merges), or null when `profile` is not merged, is an agent, or its
 * primary is not in the directory.
 */
export function primaryProfile(
  directory: Directory,
  profile: { kind: EntryKind; id: string },
): { kind: EntryKind; id: string } | null {
  if (profile.kind === "agent") return null;
  const rows: Array<{ id: string; merged_into_id: string }> =
    profile.kind === "person" ? directory.people : directory.companies;
  let row = rows.find((candidate) => candidate.id === profile.id);
  if (!row?.merged_into_id) return null;
  // A chain of merges ends at a profile that is not merged; a loop or a missing link ends nowhere.
  for (let hops = 0; row?.merged_into_id && hops < rows.length; hops += 1) {
    const next: string = row.merged_into_id;
    row = rows.find((candidate) => candidate.id === next);
  }
  return row && !row.merged_into_id ? { kind: profile.kind, id: row.id } : null;
}

/** Whether the directory holds the profile at all, merged ones included (one just saved may not
 *  be in it until the next load). */
export function holdsProfile(directory: Directory, profile: { kind: EntryKind; id: string }): boolean {
  const rows: Array<{ id: string }> =
    profile.kind === "person" ? directory.people : profile.kind === "company" ? directory.companies : directory.agents;
  return rows.some((row) => row.id === profile.id);
}

export type TopTab = "people" | "companies" | "agents" | "starred" | "devices" | "all";
export type SortMode = "alpha" | "starred" | "kind";

export interface Filters {
  tab: TopTab;
  roleChip: string;
  typeChip: string;
  company: string;
  department: string;
  role: string;
  tag: string;
  group: string;
  stage: string;
  overdue: boolean;
  orgOnly: boolean;
  letter: string;
  search: string;
}

export const kNoFilters: Filters = {
  tab: "people",
  roleChip: "all",
  typeChip: "all",
  company: "all",
  department: "all",
  role: "all",
  tag: "all",
  group: "all",
  stage: "all",
  overdue: false,
  orgOnly: false,
  letter: "",
  search: "",
};

/** The number of drawer filters and the letter that are set (the filter button's badge). */
export function activeFilterCount(filters: Filters): number {
  const set = [filters.company, filters.department, filters.role, filters.tag, filters.group, filters.stage];
  return (
    set.filter((value) => value !== "all").length +
    Number(filters.overdue) +
    Number(filters.orgOnly) +
    Number(filters.letter !== "")
  );
}

/** Clears the chips, the drawer, the letter and the search; the tab stays. */
export function clearFilters(filters: Filters): Filters {
  return { ...kNoFilters, tab: filters.tab };
}

/** The trimmed lower-cased ids and labels of the assignments of each role. */
export function roleSubjects(assignments: Array<{ role_id: string; subject_id: string; subject_label: string }>) {
  const out = new Map<string, Set<string>>();
  for (const assignment of assignments) {
    const set = out.get(assignment.role_id) ?? new Set<string>();
    for (const value of [assignment.subject_id, assignment.subject_label]) if (keyOf(value)) set.add(keyOf(value));
    out.set(assignment.role_id, set);
  }
  return out;
}

/** The entries every filter keeps (the letter rail's own filter included). */
export function filterEntries(
  entries: Entry[],
  filters: Filters,
  context: { starred: Set<string>; roleSubjects: Map<string, Set<string>>; now: number },
  withLetter = true,
): Entry[] {
  const needle = filters.search.trim().toLowerCase();
  const holders = filters.role === "all" ? null : (context.roleSubjects.get(filters.role) ?? new Set<string>());
  return entries.filter((entry) => {
    const tabKinds: Record<TopTab, boolean> = {
      people: entry.kind === "person",
      companies: entry.kind === "company",
      agents: entry.kind === "agent",
      starred: context.starred.has(entry.key),
      devices: false,
      all: true,
    };
    if (!tabKinds[filters.tab]) return false;
    if (filters.tab === "people" && filters.roleChip !== "all" && entry.role !== filters.roleChip) return false;
    if (filters.tab === "companies" && filters.typeChip !== "all" && entry.role !== filters.typeChip) return false;
    if (filters.company !== "all" && entry.companyId !== filters.company) return false;
    if (filters.department !== "all" && entry.department.trim() !== filters.department) return false;
    if (filters.tag !== "all" && !entry.tags.includes(filters.tag)) return false;
    if (filters.group !== "all" && !entry.groups.includes(filters.group)) return false;
    if (filters.stage !== "all" && (entry.crmStage || "active") !== filters.stage) return false;
    if (filters.overdue && !(entry.nextFollowupMs > 0 && entry.nextFollowupMs <= context.now)) return false;
    if (filters.orgOnly && entry.organizationIds.length === 0) return false;
    if (holders && !entry.subjectKeys.some((key) => holders.has(key))) return false;
    if (needle && !entry.haystack.includes(needle)) return false;
    if (withLetter && filters.letter) {
      if (filters.letter === "★") return context.starred.has(entry.key);
      return entry.letter === filters.letter;
    }
    return true;
  });
}

/** Sorted by name in the UI language; starred first or people, companies, agents by the sort. */
export function sortEntries(entries: Entry[], sort: SortMode, starred: Set<string>, collator: Intl.Collator) {
  const kindRank: Record<EntryKind, number> = { person: 0, company: 1, agent: 2 };
  return [...entries].sort((a, b) => {
    if (sort === "starred") {
      const byStar = Number(starred.has(b.key)) - Number(starred.has(a.key));
      if (byStar) return byStar;
    } else if (sort === "kind") {
      const byKind = kindRank[a.kind] - kindRank[b.kind];
      if (byKind) return byKind;
    }
    return collator.compare(a.name, b.name);
  });
}

/** The sorted entries by letter in order of first appearance; "alpha" orders the letters, "#" last. */
export function letterGroups(sorted: Entry[], sort: SortMode): Array<[string, Entry[]]> {
  const groups = new Map<string, Entry[]>();
  for (const entry of sorted) {
    const rows = groups.get(entry.letter);
    if (rows) rows.push(entry);
    else groups.set(entry.letter, [entry]);
  }
  const out = [...groups.entries()];
  if (sort !== "alpha") return out;
  return out.sort(([a], [b]) => (a === "#" ? 1 : b === "#" ? -1 : a.localeCompare(b, "en")));
}

export type DirectoryItem = { kind: "letter"; letter: string } | { kind: "entry"; entry: Entry };

/** The letter groups as one list of letter heads and entries, for a windowed list. */
export function directoryItems(groups: Array<[string, Entry[]]>): DirectoryItem[] {
  const items: DirectoryItem[] = [];
  for (const [letter, rows] of groups) {
    items.push({ kind: "letter", letter });
    for (const entry of rows) items.push({ kind: "entry", entry });
  }
  return items;
}

/** One of three avatar colours per kind: h = h × 31 + code as an unsigned 32-bit number, mod 3. */
export function avatarIndex(name: string): number {
  let hash = 0;
  for (let i = 0; i < name.length; i++) hash = (Math.imul(hash, 31) + name.charCodeAt(i)) >>> 0;
  return hash % 3;
}

export const kStarredKey = "quendrial_contacts_starred_v1";

/** The starred entry keys; anything but an array of strings reads as none. */
export function readStarred(storage: Pick<Storage, "getItem"> | undefined = globalThis.localStorage): Set<string> {
  try {
    const value: unknown = JSON.parse(storage?.getItem(kStarredKey) ?? "[]");
    if (Array.isArray(value) && value.every((item) => typeof item === "string")) return new Set(value);
  } catch {
    // unreadable storage counts as nothing starred
  }
  return new Set();
}

export function toggleStarred(
  starred: Set<string>,
  key: string,
  storage: Pick<Storage, "setItem"> | undefined = globalThis.localStorage,
): Set<string> {
  const next = new Set(starred);
  if (next.has(key)) next.delete(key);
  else next.add(key);
  try {
    storage?.setItem(kStarredKey, JSON.stringify([...next]));
  } catch {
    // a failed write is ignored
  }
  return next;
}

/** The trimmed non-empty departments of people and companies, sorted in the UI language; a page
 *  of the directory brings those of every person. */
export function departmentChoices(
  directory: Directory & { people_departments?: string[] },
  collator: Intl.Collator,
): string[] {
  const values = new Set<string>();
  for (const department of directory.people_departments ?? []) if (department.trim()) values.add(department.trim());
  for (const person of directory.people)
    if (!person.merged_into_id && person.department.trim()) values.add(person.department.trim());
  for (const company of directory.companies)
    if (!company.merged_into_id && company.org_department.trim()) values.add(company.org_department.trim());
  return [...values].sort((a, b) => collator.compare(a, b));
}

export interface CompanyNode {
  company: Company;
  people: number;
  children: CompanyNode[];
}

/** Non-merged companies under their parent when it is a known company, else at the top; each with
 *  its people, counted in `people` or given by the service's `counts` (a page of the directory). */
export function companyTree(companies: Company[], people: Person[], counts?: Record<string, number>): CompanyNode[] {
  const live = companies.filter((company) => !company.merged_into_id);
  const nodes = new Map(
    live.map((company) => [
      company.id,
      {
        company,
        people: counts
          ? (counts[company.id] ?? 0)
          : people.filter((person) => !person.merged_into_id && person.company_id === company.id).length,
        children: [] as CompanyNode[],
      },
    ]),
  );
  const roots: CompanyNode[] = [];
  for (const node of nodes.values()) {
    const parent = nodes.get(node.company.parent_company_id);
    // A company that is its own ancestor would never be drawn: it stays at the top instead.
    if (parent && !isAncestor(node.company.id, parent.company.id, nodes)) parent.children.push(node);
    else roots.push(node);
  }
  return roots;
}

function isAncestor(id: string, start: string, nodes: Map<string, CompanyNode>): boolean {
  const seen = new Set<string>();
  for (let at: string | undefined = start; at && !seen.has(at); at = nodes.get(at)?.company.parent_company_id) {
    if (at === id) return true;
    seen.add(at);
  }
  return false;
}
