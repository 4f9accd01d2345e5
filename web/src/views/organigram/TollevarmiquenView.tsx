// The organisation chart (Tollevarmiquen): the reporting hierarchy of the own staff, the
// machines with their owners, suppliers and permissions; the dialogues are in their own file.
import { KeyRound, Monitor, Network, Smartphone, UserPlus } from "lucide-react";
import { useCallback, useEffect, useMemo, useState, type ReactNode } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import type { ModuleHandOver, ModuleViewProps } from "../../shell/views";
import { readViewCache, writeViewCache } from "../../helpers/viewCache";
import { countText } from "../../helpers/format";
import { serviceText } from "../../helpers/service-texts";
import { errorText } from "../../components/error-text";
import { useAnswerOrder } from "../../components/answer-order";
import { TextInput } from "../../components/TextInput";
import { ToggleButton } from "../../components/ToggleButton";
import { LoadingPlaceholder } from "../../shell/LoadingPlaceholder";
import { initials, type Company, type Person } from "../contacts/contact-rules";
import {
  companiesShown,
  companyMachines,
  companyRoles,
  type CompanySegment,
  companyTypeLabel,
  departmentGroups,
  deviceLabel,
  personPasses,
  personRoleLabel,
  reportNodes,
  segmentCompanies,
  type HeldRole,
  internalStaff,
  machineAccessLabel,
  personMachines,
  personRoles,
  reportingTree,
  type Device,
  type Snapshot,
  treeIndentStep,
  type TreeNode,
} from "./organigram-rules";
import {
  CompanyDialog,
  DeviceOwnerDialog,
  GrantDialog,
  MemberDialog,
  type GrantSubject,
  type MemberPreset,
} from "./OrganigramDialogs";
import { OrgFacts, OrgRow } from "./OrgRow";
import "../../styles/commander.css";
import "../../styles/contacts.css";
import "../../components/card-rows.css";
import { RefreshButton } from "../../components/RefreshButton";
import { CountedTabs } from "../contacts/CountedTabs";

const kCacheKey = "tollevarmiquen_v1";
type Tab = "chart" | "devices" | "suppliers" | "permissions";

const personSubjectType = (person: Person) =>
  person.role_tag === "owner" ? "owner_user" : person.role_tag === "supplier" ? "supplier" : "employee";

export default function TollevarmiquenView({ moduleId, showToast, onOpenModule, phone }: ModuleViewProps) {
  const { tr, trf, bcp47 } = useI18n();
  const [stored, setSnapshot] = useState<Snapshot | null>(() => readViewCache<Snapshot>(kCacheKey) ?? null);
  // Loading from the start when nothing was cached: the skeleton shows until the first answer.
  const [loading, setLoading] = useState(stored === null);
  // The snapshot as shown: the service names its built-in roles in Hungarian, so they are named
  // in the page's language (a role the user named keeps its name).
  const snapshot = useMemo(
    () => stored && { ...stored, roles: stored.roles.map((role) => ({ ...role, name: serviceText(role.name, tr) })) },
    [stored, tr],
  );
  const [tab, setTab] = useState<Tab>("chart");
  const [member, setMember] = useState<{ person: Person | null; managerId: string; preset?: MemberPreset } | null>(
    null,
  );
  const [companyEdit, setCompanyEdit] = useState<{ company: Company | null } | null>(null);
  const [segment, setSegment] = useState<CompanySegment>("all");
  const [mode, setMode] = useState<"hierarchy" | "departments">("hierarchy");
  const [department, setDepartment] = useState("all");
  const [search, setSearch] = useState("");
  const [device, setDevice] = useState<Device | null>(null);
  const [grant, setGrant] = useState<GrantSubject | null>(null);
  // The assignments whose revoke runs: each chip waits disabled until its own is answered (a
  // second press would revoke it again and tell it twice).
  const [revoking, setRevoking] = useState<ReadonlySet<string>>(new Set());

  // Every save and revoke reloads, beside the refresh button: a snapshot asked earlier that
  // answers after a later one is dropped, so that a revoked role or a moved person does not
  // come back.
  const loadOrder = useAnswerOrder();
  const load = useCallback(async () => {
    setLoading(true);
    const asked = loadOrder();
    try {
      const next = (await api.organigramSnapshot()) as Snapshot;
      if (!asked.show()) return null;
      setSnapshot(next);
      writeViewCache(kCacheKey, next);
      return next;
    } catch (error) {
      if (asked.newest()) showToast(errorText(error));
      return null;
    } finally {
      if (asked.newest()) setLoading(false);
    }
  }, [showToast, loadOrder]);
  useEffect(() => {
    void load();
  }, [load]);

  const staff = useMemo(() => (snapshot ? internalStaff(snapshot) : []), [snapshot]);
  const outside = useMemo(
    () =>
      (snapshot?.companies ?? []).filter(
        (row) => !row.merged_into_id && (row.company_type === "supplier" || row.company_type === "partner"),
      ),
    [snapshot],
  );
  const shown = useMemo(() => {
    const companies = new Map((snapshot?.companies ?? []).map((row) => [row.id, row.name]));
    return staff.filter((person) =>
      personPasses(person, department, search, companies.get(person.company_id) ?? person.company),
    );
  }, [snapshot, staff, department, search]);
  const tree = useMemo(() => reportingTree(shown), [shown]);
  const nodes = useMemo(() => reportNodes(shown), [shown]);
  if (!snapshot) {
    return loading ? (
      <LoadingPlaceholder moduleId={moduleId} />
    ) : (
      <section className="ct-view" data-testid="organigram-view" />
    );
  }
  const companyName = (id: string) => snapshot.companies.find((company) => company.id === id)?.name ?? "";
  const personName = (id: string) => snapshot.people.find((person) => person.id === id)?.name ?? "";
  // A company's people (not merged into another profile), machines and roles, counted.
  const companyCounts = (company: Company) =>
    [
      `${snapshot.people.filter((person) => !person.merged_into_id && person.company_id === company.id).length} ${tr("fő", "people")}`,
      `${companyMachines(company, snapshot.people, snapshot.devices).length} ${tr("gép", "devices")}`,
      `${companyRoles(company, snapshot).length} ${tr("szerepkör", "roles")}`,
    ].join(" · ");
  const visiblePeople = snapshot.people.filter((person) => !person.merged_into_id);
  const needle = search.trim().toLowerCase();
  const deviceShown = (row: Device) =>
    !needle ||
    [
      row.custom_name,
      row.device_name,
      row.os,
      row.owner_name,
      personName(row.owner_contact_id),
      companyName(row.owner_company_id),
      row.group_name,
      row.physical_location,
    ]
      .join(" ")
      .toLowerCase()
      .includes(needle);
  const grantFor = (person: Person) =>
    setGrant({ id: person.id, name: person.name, subjectType: personSubjectType(person) });
  // A new person at a company: its department and the role it has there are filled in.
  const addCompanyPerson = (company: Company, role_tag: string) =>
    setMember({
      person: null,
      managerId: "",
      preset: { company_id: company.id, department: company.org_department, role_tag },
    });
  const grantForCompany = (company: Company, subjectType: GrantSubject["subjectType"]) =>
    setGrant({ id: company.id, name: company.name, subjectType });
  const revoke = async (held: HeldRole) => {
    const id = held.assignment.id;
    if (revoking.has(id)) return;
    setRevoking((old) => new Set(old).add(id));
    try {
      await api.roleAssignmentsDelete(id);
      showToast(tr("Jogosultság visszavonva.", "Role revoked."));
      await load();
    } catch {
      // A failed revoke shows nothing; the chip stays.
    } finally {
      setRevoking((old) => {
        const next = new Set(old);
        next.delete(id);
        return next;
      });
    }
  };
  const roleStrip = (person: Person) => {
    const held = personRoles(person, snapshot);
    if (held.length === 0) {
      return (
        <button type="button" className="og-grant" data-testid="organigram-grant" onClick={() => grantFor(person)}>
          <KeyRound size={12} aria-hidden="true" /> {tr("+ Szerepkör", "+ Role")}
        </button>
      );
    }
    return held.map(({ assignment, role }) => (
      <span
        key={assignment.id}
        className="ct-chip"
        data-testid="organigram-role"
        title={machineAccessLabel(role.machine_access_level, tr)}
        style={{ borderColor: role.color }}
      >
        {role.name}
      </span>
    ));
  };

  const card = (node: TreeNode, depth: number) => {
    const person = node.person;
    const machines = personMachines(person, snapshot.devices);
    return (
      <div key={person.id} style={{ marginLeft: treeIndentStep(depth, phone) }} className="og-tree">
        <div className="og-card" data-testid="organigram-member" data-id={person.id} data-depth={depth}>
          <span className={`ct-avatar${person.role_tag === "owner" ? " ct-avatar-company" : ""}`}>
            {initials(person.name)}
          </span>
          <span className="og-card-text">
            <strong>{person.name}</strong>
            <OrgFacts
              facts={[
                personRoleLabel(person.role_tag, tr),
                person.department,
                person.org_position || person.title || tr("Munkakör nincs megadva", "No position set"),
                companyName(person.company_id),
              ]}
            />
            <span className="og-machines" data-testid="organigram-machines">
              <Monitor size={12} aria-hidden="true" />
              {machines.length === 0
                ? tr("nincs", "none")
                : machines.map((machine) => (
                    <button
                      key={machine.id}
                      type="button"
                      className="link-button"
                      data-testid="organigram-machine"
                      onClick={() => onOpenModule?.("kelvastrope", { deviceName: machine.device_name })}
                    >
                      {deviceLabel(machine)}
                    </button>
                  ))}
            </span>
            <span className="og-roles" data-testid="organigram-roles">
              {roleStrip(person)}
            </span>
          </span>
          <ProfileActions
            testIds={{ grant: "organigram-grant-role", open: "organigram-open-dossier", edit: "organigram-edit" }}
            addLabel={tr("+ Beosztott", "+ Report")}
            onAdd={() => setMember({ person: null, managerId: person.id })}
            onGrant={() => grantFor(person)}
            onOpenModule={onOpenModule}
            handOver={{ kind: "person", id: person.id }}
            openLabel={
              <>
                {tr("Adatlap", "Dossier")}
                {person.merged_children.length > 0 && ` +${person.merged_children.length}`}
              </>
            }
            onEdit={() => setMember({ person, managerId: "" })}
          />
        </div>
        {node.children.map((child) => card(child, depth + 1))}
      </div>
    );
  };

  // What every dialog of the chart is given: it reloads the chart and tells the outcome.
  const dialogBase = { onSaved: load, showToast };
  return (
    <section className="ct-view" data-testid="organigram-view">
      <header className="ct-head">
        <h2>
          <Network size={18} aria-hidden="true" /> Tollevarmiquen
          <span className="fc-muted" data-testid="organigram-counts">
            {[
              countText(trf, snapshot.departments.length, "{0} osztály", "{0} department", "{0} departments"),
              countText(trf, staff.length, "{0} munkatárs", "{0} staff member", "{0} staff members"),
              countText(
                trf,
                snapshot.companies.filter(
                  (row) => !row.merged_into_id && (row.company_type === "supplier" || row.company_type === "partner"),
                ).length,
                "{0} beszállító",
                "{0} supplier",
                "{0} suppliers",
              ),
              `${countText(trf, snapshot.devices.length, "{0} gép", "{0} device", "{0} devices")} (${snapshot.unassigned_devices_count})`,
              countText(trf, snapshot.assignments.length, "{0} jogosultság", "{0} grant", "{0} grants"),
            ].join(" · ")}
          </span>
        </h2>
        <div className="ct-actions">
          <button type="button" data-testid="organigram-add" onClick={() => setMember({ person: null, managerId: "" })}>
            <UserPlus size={14} aria-hidden="true" /> {tr("+ Munkatárs", "+ Employee")}
          </button>
          <RefreshButton onClick={() => void load()} />
        </div>
      </header>
      <CountedTabs
        tabs={
          [
            ["chart", tr("Ábra", "Chart"), staff.length],
            ["devices", tr("Gépek", "Devices"), snapshot.devices.length],
            ["suppliers", tr("Cégek", "Companies"), segmentCompanies(snapshot.companies, "all").length],
            ["permissions", tr("Jogosultságok", "Permissions"), snapshot.assignments.length],
          ] as const
        }
        testIdPrefix="organigram-tab-"
        value={tab}
        onChange={setTab}
      />
      <div className="ct-actions og-filters">
        <TextInput
          testId="organigram-search"
          value={search}
          placeholder={tr("Keresés...", "Search...")}
          onValue={setSearch}
        />
        {tab === "chart" && (
          <>
            <PressedChoices
              choices={[
                ["hierarchy", tr("Hierarchia", "Hierarchy")],
                ["departments", tr("Osztályok", "Departments")],
              ]}
              value={mode}
              onChange={setMode}
              testIdPrefix="organigram-mode-"
            />
            {snapshot.departments.map((name) => (
              <ToggleButton
                key={name}
                className="ct-chip"
                pressed={department === name}
                testId="organigram-department"
                onClick={() => setDepartment((old) => (old === name ? "all" : name))}
              >
                {name}
              </ToggleButton>
            ))}
          </>
        )}
      </div>
      {tab === "chart" && mode === "departments" && (
        <div className="og-tree" data-testid="organigram-departments">
          {departmentGroups(shown).map((group) => (
            <section key={group.department} data-testid="organigram-department-group">
              <h4>
                {group.department || tr("Osztály nélküli", "Unassigned Department")} ({group.members.length})
              </h4>
              {group.members.map((person) => card(nodes.get(person.id)!, 0))}
            </section>
          ))}
        </div>
      )}
      {tab === "chart" && mode === "hierarchy" && (
        <div className="og-tree" data-testid="organigram-chart">
          {tree.length === 0 && (
            <p className="fc-muted">
              {tr(
                "Még nincs munkatárs vagy tulajdonos az organigramban. Vedd fel az első vezetőt vagy munkatársat a fenti '+ Munkatárs' gombbal!",
                "No employees or owners in the organigram yet. Add your first leader or employee with '+ Employee' above!",
              )}
            </p>
          )}
          {tree.map((node) => card(node, 0))}
        </div>
      )}
      {tab === "chart" && outside.length > 0 && (
        <section className="og-tree" data-testid="organigram-outside">
          <h3>{tr("Külső beszállítók és partnerek", "Outside suppliers and partners")}</h3>
          {outside.map((row) => (
            <OrgRow
              key={row.id}
              testId="organigram-outside-company"
              id={row.id}
              title={row.name}
              facts={[row.org_department, row.industry || tr("Külső partner", "External Partner"), row.tax_number]}
              details={<span className="fc-muted">{companyCounts(row)}</span>}
            >
              <ProfileActions
                addLabel={tr("+ Kapcsolattartó", "+ Contact person")}
                onAdd={() => addCompanyPerson(row, "supplier")}
                onGrant={() => grantForCompany(row, "supplier")}
                onOpenModule={onOpenModule}
                handOver={{ kind: "company", id: row.id }}
                openLabel="Benthalursia"
              />
            </OrgRow>
          ))}
        </section>
      )}
      {tab === "devices" && (
        <div className="og-tree" data-testid="organigram-devices">
          {snapshot.unassigned_devices_count > 0 && (
            <p className="og-warning">
              {trf("{0} géphez még nincs kijelölt felelős tulajdonos!", "{0} device(s) have no assigned owner yet!", [
                snapshot.unassigned_devices_count,
              ])}
            </p>
          )}
          {snapshot.devices.filter(deviceShown).map((row) => {
            const owner = snapshot.people.find((person) => person.id === row.owner_contact_id);
            const ownerRoles = owner ? personRoles(owner, snapshot).map((held) => held.role.name) : [];
            return (
              <OrgRow
                key={row.id}
                testId="organigram-device"
                id={row.id}
                icon={
                  /android|ios/i.test(row.os) ? (
                    <Smartphone size={16} aria-label={tr("Telefon", "Phone")} />
                  ) : (
                    <Monitor size={16} aria-hidden="true" />
                  )
                }
                title={deviceLabel(row)}
                facts={[row.device_name, row.os]}
                details={
                  <>
                    <span className="fc-muted" data-testid="organigram-device-owner">
                      {personName(row.owner_contact_id) ||
                        row.owner_name ||
                        row.owner_email ||
                        tr("Nincs kijelölve", "Unassigned")}
                      {[companyName(row.owner_company_id), row.group_name, row.physical_location]
                        .filter(Boolean)
                        .map((part) => ` · ${part}`)
                        .join("")}
                    </span>
                    {ownerRoles.length > 0 && <span className="fc-muted">{ownerRoles.join(", ")}</span>}
                  </>
                }
              >
                {owner && (
                  <OpenModuleButton
                    onOpenModule={onOpenModule}
                    testId="organigram-device-owner-open"
                    module="benthalursia"
                    handOver={{ kind: "person", id: owner.id }}
                  >
                    {owner.name}
                  </OpenModuleButton>
                )}
                <button type="button" data-testid="organigram-assign" onClick={() => setDevice(row)}>
                  {tr("Tulajdonos", "Owner")}
                </button>
                <OpenModuleButton
                  onOpenModule={onOpenModule}
                  testId="organigram-device-monitor"
                  module="kelvastrope"
                  handOver={{ deviceName: row.device_name }}
                >
                  {tr("Rendszerfigyelő", "System monitor")}
                </OpenModuleButton>
              </OrgRow>
            );
          })}
        </div>
      )}
      {tab === "suppliers" && (
        <div className="og-tree" data-testid="organigram-suppliers">
          <div className="ct-actions og-filters">
            <PressedChoices
              choices={[
                ["all", tr("Mind", "All")],
                ["external", tr("Külső", "External")],
                ["internal", tr("Belső", "Internal")],
              ]}
              value={segment}
              onChange={setSegment}
              testIdPrefix="organigram-segment-"
            />
            <button
              type="button"
              data-testid="organigram-new-company"
              onClick={() => setCompanyEdit({ company: null })}
            >
              {tr("+ Cég", "+ Company")}
            </button>
          </div>
          {companiesShown(snapshot.companies, segment, department, search).map((row) => {
            const supplier = row.company_type === "supplier";
            return (
              <OrgRow
                key={row.id}
                testId="organigram-company"
                id={row.id}
                title={row.name}
                facts={[
                  companyTypeLabel(row.company_type, tr),
                  row.org_department,
                  row.industry,
                  row.tax_number,
                  row.email,
                ]}
                factsFallback="—"
                details={
                  <span className="fc-muted" data-testid="organigram-company-counts">
                    {companyCounts(row)}
                  </span>
                }
              >
                <ProfileActions
                  testIds={{
                    add: "organigram-company-person",
                    grant: "organigram-company-grant",
                    open: "organigram-company-open",
                    edit: "organigram-company-edit",
                  }}
                  addLabel={tr("+ Személy", "+ Person")}
                  onAdd={() => addCompanyPerson(row, supplier ? "supplier" : "colleague")}
                  onGrant={() => grantForCompany(row, supplier ? "supplier" : "owner_company")}
                  onOpenModule={onOpenModule}
                  handOver={{ kind: "company", id: row.id }}
                  openLabel={tr("Benthalursia", "Benthalursia")}
                  onEdit={() => setCompanyEdit({ company: row })}
                />
              </OrgRow>
            );
          })}
        </div>
      )}
      {companyEdit && (
        <CompanyDialog {...dialogBase} company={companyEdit.company} onClose={() => setCompanyEdit(null)} />
      )}
      {tab === "permissions" && (
        <div className="og-tree" data-testid="organigram-permissions">
          <OpenModuleButton onOpenModule={onOpenModule} testId="organigram-open-roles" module="gantrell">
            {tr("Gantrell szerepkörök megnyitása", "Open Gantrell roles")}
          </OpenModuleButton>
          {visiblePeople
            .filter((person) =>
              personPasses(person, department, search, companyName(person.company_id) || person.company),
            )
            .map((person) => (
              <OrgRow
                key={person.id}
                testId="organigram-permission"
                id={person.id}
                title={person.name}
                facts={[
                  personRoleLabel(person.role_tag, tr),
                  person.department,
                  `${personMachines(person, snapshot.devices).length} ${tr("gép", "devices")}`,
                ]}
                details={
                  <span className="og-roles">
                    {personRoles(person, snapshot).map((held) => (
                      <button
                        key={held.assignment.id}
                        type="button"
                        className="ct-chip"
                        data-testid="organigram-permission-chip"
                        disabled={revoking.has(held.assignment.id)}
                        title={tr("Visszavonás", "Revoke")}
                        style={{ borderColor: held.role.color }}
                        onClick={() => void revoke(held)}
                      >
                        {held.role.name} · {machineAccessLabel(held.role.machine_access_level, tr)} ·{" "}
                        {held.role.ai_model_allowed
                          ? `${held.role.ai_daily_token_limit.toLocaleString(bcp47)} tok`
                          : tr("AI tiltva", "No AI")}{" "}
                        ✕
                      </button>
                    ))}
                  </span>
                }
              >
                <button type="button" data-testid="organigram-grant-role" onClick={() => grantFor(person)}>
                  {tr("+ Szerepkör", "+ Role")}
                </button>
              </OrgRow>
            ))}
        </div>
      )}
      {grant && <GrantDialog {...dialogBase} snapshot={snapshot} subject={grant} onClose={() => setGrant(null)} />}
      {member && (
        <MemberDialog
          {...dialogBase}
          snapshot={snapshot}
          person={member.person}
          managerId={member.managerId}
          preset={member.preset}
          onClose={() => setMember(null)}
        />
      )}
      {device && (
        <DeviceOwnerDialog {...dialogBase} snapshot={snapshot} device={device} onClose={() => setDevice(null)} />
      )}
    </section>
  );
}

/** A button that opens another module with what it should show; left out where the chart cannot
 *  open modules. */
function OpenModuleButton({
  onOpenModule,
  module,
  handOver,
  testId,
  children,
}: {
  onOpenModule: ModuleViewProps["onOpenModule"];
  module: string;
  handOver?: ModuleHandOver;
  testId?: string;
  children: ReactNode;
}) {
  if (!onOpenModule) return null;
  return (
    <button type="button" data-testid={testId} onClick={() => onOpenModule(module, handOver)}>
      {children}
    </button>
  );
}

/** A profile's buttons on the chart: add someone under it, grant it a role, open it in the
 *  contacts module and, where the chart edits it, edit it. */
function ProfileActions({
  testIds = {},
  addLabel,
  onAdd,
  onGrant,
  onOpenModule,
  handOver,
  openLabel,
  onEdit,
}: {
  testIds?: { add?: string; grant?: string; open?: string; edit?: string };
  addLabel: string;
  onAdd: () => void;
  onGrant: () => void;
  onOpenModule: ModuleViewProps["onOpenModule"];
  handOver: ModuleHandOver;
  openLabel: ReactNode;
  onEdit?: () => void;
}) {
  const { tr } = useI18n();
  return (
    <>
      <button type="button" data-testid={testIds.add} onClick={onAdd}>
        {addLabel}
      </button>
      <button type="button" data-testid={testIds.grant} onClick={onGrant}>
        {tr("Szerepkör", "Role")}
      </button>
      <OpenModuleButton onOpenModule={onOpenModule} testId={testIds.open} module="benthalursia" handOver={handOver}>
        {openLabel}
      </OpenModuleButton>
      {onEdit && (
        <button type="button" data-testid={testIds.edit} onClick={onEdit}>
          {tr("Szerkesztés", "Edit")}
        </button>
      )}
    </>
  );
}

/** Buttons of which one is pressed: the chart's layout and the companies' segment. */
function PressedChoices<T extends string>({
  choices,
  value,
  onChange,
  testIdPrefix,
}: {
  choices: ReadonlyArray<readonly [T, string]>;
  value: T;
  onChange: (id: T) => void;
  testIdPrefix: string;
}) {
  return (
    <>
      {choices.map(([id, label]) => (
        <ToggleButton key={id} pressed={value === id} testId={`${testIdPrefix}${id}`} onClick={() => onChange(id)}>
          {label}
        </ToggleButton>
      ))}
    </>
  );
}
