// The organisation chart's rules: who is internal staff, the reporting tree, and the machines of
// a person or a company.
import type { Company, Person } from "../contacts/contact-rules";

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
  roles: unknown[];
  assignments: unknown[];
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

/** The reporting tree: each member under its manager when that manager is among `members`. A
 *  manager chain that loops has no root and is not drawn. */
export function reportingTree(members: Person[]): TreeNode[] {
  const ids = new Set(members.map((person) => person.id));
  const nodes = new Map(members.map((person) => [person.id, { person, children: [] as TreeNode[] }]));
  const roots: TreeNode[] = [];
  for (const person of members) {
    const node = nodes.get(person.id)!;
    const manager = person.manager_contact_id;
    if (manager && manager !== person.id && ids.has(manager)) nodes.get(manager)!.children.push(node);
    else roots.push(node);
  }
  return roots;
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
