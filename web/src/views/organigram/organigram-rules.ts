// The organisation chart's rules: who is internal staff, the reporting tree, and the machines of
// a person or a company.
import type { Company, Person } from "../contacts/contact-rules";
import { codeLabel } from "../../helpers/code-label";

export interface Device {
  id: string;
  device_name: string;
  custom_name: string;
  os: string;
  owner_contact_id: string;
  owner_company_id: string;
  owner_name: string;
  owner_email: string;
  owner_sub: string;
  allowed_contact_ids: string[];
  logged_in_users: Array<{ user_email: string; user_sub: string }>;
  group_name: string;
  physical_location: string;
}

export interface Snapshot {
  companies: Company[];
  people: Person[];
  devices: Device[];
  departments: string[];
  unassigned_devices_count: number;
  roles: Role[];
  assignments: Assignment[];
}

export interface Role {
  id: string;
  name: string;
  color: string;
  subject_type: string;
  machine_access_level: string;
  ai_model_allowed: boolean;
  ai_daily_token_limit: number;
}

export interface Assignment {
  id: string;
  role_id: string;
  subject_id: string;
  subject_label: string;
}

export interface HeldRole {
  assignment: Assignment;
  role: Role;
}

export interface TreeNode {
  person: Person;
  children: TreeNode[];
}

const kOutside = new Set(["supplier", "client"]);

/** People who are neither clients nor suppliers, nor belong to such a company; merged ones out. */
export function internalStaff(snapshot: Snapshot): Person[] {
  const companyType = new Map(snapshot.companies.map((company) => [company.id, company.company_type]));
  return snapshot.people.filter(
    (person) =>
      !person.merged_into_id &&
      !kOutside.has(person.role_tag) &&
      !kOutside.has(companyType.get(person.company_id) ?? ""),
  );
}

/** Every member's node with its direct reports among `members` (snapshot order). */
export function reportNodes(members: Person[]): Map<string, TreeNode> {
  const ids = new Set(members.map((person) => person.id));
  const nodes = new Map(members.map((person) => [person.id, { person, children: [] as TreeNode[] }]));
  for (const person of members) {
    const manager = person.manager_contact_id;
    if (manager && manager !== person.id && ids.has(manager)) nodes.get(manager)!.children.push(nodes.get(person.id)!);
  }
  return nodes;
}

/** The reporting tree: each member under its manager when that manager is among `members`. A
 *  manager chain that loops has no root and is not drawn. */
export function reportingTree(members: Person[]): TreeNode[] {
  const ids = new Set(members.map((person) => person.id));
  const nodes = reportNodes(members);
  return members
    .filter((person) => {
      const manager = person.manager_contact_id;
      return !(manager && manager !== person.id && ids.has(manager));
    })
    .map((person) => nodes.get(person.id)!);
}

/** Members grouped by trimmed department in order of first appearance; "" for none. */
export function departmentGroups(members: Person[]): Array<{ department: string; members: Person[] }> {
  const groups = new Map<string, Person[]>();
  for (const person of members) {
    const department = (person.department ?? "").trim();
    if (!groups.has(department)) groups.set(department, []);
    groups.get(department)!.push(person);
  }
  return [...groups].map(([department, list]) => ({ department, members: list }));
}

/** The department filter ("all" or a name) and the search text over name, position, department,
 *  e-mail and company name. */
export function personPasses(person: Person, department: string, search: string, companyName: string): boolean {
  if (department !== "all" && person.department !== department) return false;
  const needle = search.trim().toLowerCase();
  if (!needle) return true;
  const hay = [person.name, person.org_position || person.title, person.department, person.email, companyName]
    .join(" ")
    .toLowerCase();
  return hay.includes(needle);
}

const same = (a: string, b: string) => a.trim() !== "" && a.trim().toLowerCase() === b.trim().toLowerCase();

export function personMachines(person: Person, devices: Device[]): Device[] {
  return devices.filter(
    (device) =>
      device.owner_contact_id === person.id ||
      device.allowed_contact_ids.includes(person.id) ||
      same(device.owner_email, person.email) ||
      same(device.owner_sub, person.quendrial_id) ||
      device.logged_in_users.some(
        (user) => same(user.user_email, person.email) || same(user.user_sub, person.quendrial_id),
      ),
  );
}

export function deviceLabel(device: Device): string {
  return device.custom_name || device.device_name;
}

const folded = (text: string | undefined) => (text ?? "").trim().toLowerCase();

/** The roles held by a subject known by `keys` (id, name, e-mail, account id): assignments whose
 *  subject id or label equals one of the keys, trimmed and case-folded; empty keys never match
 *  and assignments of unknown roles are dropped. */
export function heldRoles(keys: Array<string | undefined>, snapshot: Pick<Snapshot, "roles" | "assignments">) {
  const wanted = new Set(keys.map(folded).filter(Boolean));
  const roles = new Map(snapshot.roles.map((role) => [role.id, role]));
  const held: HeldRole[] = [];
  for (const assignment of snapshot.assignments) {
    const role = roles.get(assignment.role_id);
    if (!role) continue;
    if (wanted.has(folded(assignment.subject_id)) || wanted.has(folded(assignment.subject_label))) {
      held.push({ assignment, role });
    }
  }
  return held;
}

export function personRoles(person: Person, snapshot: Pick<Snapshot, "roles" | "assignments">): HeldRole[] {
  return heldRoles([person.id, person.name, person.email, person.quendrial_id], snapshot);
}

export function companyRoles(company: Company, snapshot: Pick<Snapshot, "roles" | "assignments">): HeldRole[] {
  return heldRoles([company.id, company.name, company.email], snapshot);
}

/** The subject type a grant is stored with: the role's own when it has one, else the caller's. */
export function grantSubjectType(role: Pick<Role, "subject_type"> | undefined, fallback: string): string {
  return role?.subject_type?.trim() ? role.subject_type : fallback;
}

/** The body that grants a role to a person or company on every machine, workspace and channel the
 *  role covers; the role's own subject type wins over the one the caller gives. */
export function grantBody(
  role: Pick<Role, "id" | "subject_type">,
  subjectType: string,
  subject: { id: string; name: string },
) {
  return {
    role_id: role.id,
    subject_type: grantSubjectType(role, subjectType),
    subject_id: subject.id,
    subject_label: subject.name,
    machine_ids: [],
    workspace_ids: [],
    channel_ids: [],
  };
}

type Translate = (hu: string, en: string) => string;

export const kMachineAccessLabels: Record<string, [string, string]> = {
  full_remote: ["Teljes irányítás bárhol", "Full Remote Control"],
  full_lan_only: ["Teljes LAN-on", "Full LAN Control"],
  read_all: ["Csak olvasás", "Read Only"],
  presence_only: ["Csak jelenlét", "Presence Only"],
  hidden: ["Rejtett", "Hidden"],
};

export function machineAccessLabel(level: string, tr: Translate): string {
  return codeLabel(kMachineAccessLabels, level, tr);
}

export type CompanySegment = "all" | "external" | "internal";

const kExternal = new Set(["supplier", "partner", "client"]);
const kInternal = new Set(["own", "group"]);

/** The suppliers tab's companies: not merged, of the segment's types, in stored order. */
export function segmentCompanies(companies: Company[], segment: CompanySegment): Company[] {
  return companies.filter(
    (company) =>
      !company.merged_into_id &&
      (segment === "all" || (segment === "external" ? kExternal : kInternal).has(company.company_type)),
  );
}

/** The suppliers tab's companies that pass the filters: of the segment's types, of the chosen
 *  department ("all" for any, matched on `org_department`), and holding the search text (trimmed,
 *  case-folded) in their name, department, industry, tax number or e-mail. */
export function companiesShown(
  companies: Company[],
  segment: CompanySegment,
  department: string,
  search: string,
): Company[] {
  const needle = search.trim().toLowerCase();
  return segmentCompanies(companies, segment).filter(
    (company) =>
      (department === "all" || company.org_department === department) &&
      (!needle ||
        [company.name, company.org_department, company.industry, company.tax_number, company.email]
          .join(" ")
          .toLowerCase()
          .includes(needle)),
  );
}

/** How far a member's card is indented at `depth`: 20 pixels a level, at most 60, none on a
 *  phone's narrow screen. */
export function treeIndent(depth: number, narrow: boolean): number {
  return narrow ? 0 : Math.min(depth * 20, 60);
}

/** What a card's own wrapper adds to the indent of its manager's wrapper, which it is drawn in:
 *  the step from the level above to its own (20 pixels up to the third level, then nothing). */
export function treeIndentStep(depth: number, narrow: boolean): number {
  return depth <= 0 ? 0 : treeIndent(depth, narrow) - treeIndent(depth - 1, narrow);
}

/** A company's machines: owned by it, or by a person linked to it. */
export function companyMachines(company: Company, people: Person[], devices: Device[]): Device[] {
  const linked = new Set(people.filter((person) => person.company_id === company.id).map((person) => person.id));
  return devices.filter((device) => device.owner_company_id === company.id || linked.has(device.owner_contact_id));
}

export const kCompanyTypeLabels: Record<string, [string, string]> = {
  own: ["Saját cég", "Own Company"],
  group: ["Cégcsoport", "Holding Group"],
  supplier: ["Külső beszállító", "External Supplier"],
  partner: ["Külső partner", "External Partner"],
  client: ["Ügyfél", "Client"],
};

export function companyTypeLabel(type: string, tr: Translate): string {
  return codeLabel(kCompanyTypeLabels, type, tr);
}

export const kPersonRoleLabels: Record<string, [string, string]> = {
  owner: ["Tulajdonos", "Owner"],
  colleague: ["Munkatárs", "Employee"],
  supplier: ["Beszállító", "Supplier"],
  client: ["Ügyfél", "Client"],
  partner: ["Partner", "Partner"],
};

export function personRoleLabel(role: string, tr: Translate): string {
  return codeLabel(kPersonRoleLabels, role, tr);
}
