import { describe, expect, it } from "vitest";
import { english as en } from "../../i18n/fixed-language.test-support";
import type { Company, Person } from "../contacts/contact-rules";
import {
  companyMachines,
  companyRoles,
  departmentGroups,
  personPasses,
  reportingTree,
  grantBody,
  grantSubjectType,
  machineAccessLabel,
  personRoles,
  segmentCompanies,
  type Device,
  type Role,
} from "./organigram-rules";

const role = (id: string, extra: Partial<Role> = {}): Role => ({
  id,
  name: id.toUpperCase(),
  color: "#2563EB",
  subject_type: "",
  machine_access_level: "read_all",
  ai_model_allowed: true,
  ai_daily_token_limit: 1000,
  ...extra,
});

describe("held roles", () => {
  const snapshot = {
    roles: [role("admin"), role("viewer")],
    assignments: [
      { id: "a1", role_id: "admin", subject_id: "p1", subject_label: "" },
      { id: "a2", role_id: "viewer", subject_id: "other", subject_label: "  ANNA@Example.hu " },
      { id: "a3", role_id: "gone", subject_id: "p1", subject_label: "" },
      { id: "a4", role_id: "viewer", subject_id: "", subject_label: "" },
      { id: "a5", role_id: "admin", subject_id: "c1", subject_label: "Acme" },
    ],
  };

  it("matches by id or by the label's e-mail, ignoring case; unknown roles and empty keys drop out", () => {
    const anna = { id: "p1", name: "Anna", email: "anna@example.hu", quendrial_id: "" } as Person;
    expect(personRoles(anna, snapshot).map((held) => held.assignment.id)).toEqual(["a1", "a2"]);
    const nobody = { id: "p9", name: "", email: "", quendrial_id: "" } as Person;
    expect(personRoles(nobody, snapshot)).toEqual([]);
  });

  it("finds a company's roles by id or name", () => {
    const acme = { id: "x", name: "acme", email: "" } as Company;
    expect(companyRoles(acme, snapshot).map((held) => held.role.name)).toEqual(["ADMIN"]);
  });

  it("grants with the role's own subject type when it has one", () => {
    expect(grantSubjectType(role("r", { subject_type: "supplier" }), "employee")).toBe("supplier");
    expect(grantSubjectType(role("r", { subject_type: " " }), "employee")).toBe("employee");
    expect(grantSubjectType(undefined, "owner_user")).toBe("owner_user");
  });

  it("grants a role to its subject on everything the role covers, the role's subject type first", () => {
    const subject = { id: "p1", name: "Anna" };
    expect(grantBody(role("r1", { subject_type: "supplier" }), "employee", subject)).toEqual({
      role_id: "r1",
      subject_type: "supplier",
      subject_id: "p1",
      subject_label: "Anna",
      machine_ids: [],
      workspace_ids: [],
      channel_ids: [],
    });
    expect(grantBody(role("r2", { subject_type: "" }), "employee", subject).subject_type).toBe("employee");
  });

  it("labels machine access, unknown levels unchanged", () => {
    expect(machineAccessLabel("full_lan_only", en)).toBe("Full LAN Control");
    expect(machineAccessLabel("custom", en)).toBe("custom");
  });
});

describe("suppliers tab", () => {
  const company = (id: string, company_type: string, merged_into_id = "") =>
    ({ id, name: id, company_type, merged_into_id }) as Company;
  it("segments companies by type and leaves merged ones out", () => {
    const list = [company("a", "supplier"), company("b", "own"), company("c", "client", "a"), company("d", "group")];
    expect(segmentCompanies(list, "all").map((c) => c.id)).toEqual(["a", "b", "d"]);
    expect(segmentCompanies(list, "external").map((c) => c.id)).toEqual(["a"]);
    expect(segmentCompanies(list, "internal").map((c) => c.id)).toEqual(["b", "d"]);
  });
  it("counts a company's machines by its own ownership or a linked person's", () => {
    const people = [{ id: "p1", company_id: "a" } as Person];
    const devices = [
      { id: "d1", owner_company_id: "a", owner_contact_id: "" },
      { id: "d2", owner_company_id: "", owner_contact_id: "p1" },
      { id: "d3", owner_company_id: "b", owner_contact_id: "p9" },
    ] as Device[];
    expect(companyMachines(company("a", "supplier"), people, devices).map((d) => d.id)).toEqual(["d1", "d2"]);
  });
});

describe("chart modes and filters", () => {
  const person = (id: string, department: string, manager_contact_id = "") =>
    ({ id, name: `Name ${id}`, department, manager_contact_id, email: "", org_position: "", title: "" }) as Person;
  const staff = [person("a", "IT"), person("b", " Sales ", "a"), person("c", ""), person("d", "IT", "b")];

  it("groups by trimmed department in order of first appearance", () => {
    expect(departmentGroups(staff).map((g) => [g.department, g.members.map((p) => p.id).join("")])).toEqual([
      ["IT", "ad"],
      ["Sales", "b"],
      ["", "c"],
    ]);
  });

  it("places reports under their manager; a loop has no root", () => {
    const tree = reportingTree(staff);
    expect(tree.map((n) => n.person.id)).toEqual(["a", "c"]);
    expect(tree[0].children[0].children[0].person.id).toBe("d");
    expect(reportingTree([person("x", "", "y"), person("y", "", "x")])).toEqual([]);
  });

  it("filters by department and by search text", () => {
    expect(personPasses(staff[0], "IT", "", "")).toBe(true);
    expect(personPasses(staff[0], "Sales", "", "")).toBe(false);
    expect(personPasses(staff[0], "all", " name A ", "")).toBe(true);
    expect(personPasses(staff[0], "all", "acme", "Acme Kft")).toBe(true);
    expect(personPasses(staff[0], "all", "zzz", "Acme Kft")).toBe(false);
  });
});
