// The organisation chart's dialogues: place a member, edit a company, assign a machine's owner
// and grant a role.
import { useState } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import { Modal } from "../../components/Modal";
import { FormDialog } from "../../components/FormDialog";
import { useBusyAction } from "../../components/useBusyAction";
import { type Company, type Person } from "../contacts/contact-rules";
import {
  companyTypeLabel,
  deviceLabel,
  personRoleLabel,
  grantSubjectType,
  type Device,
  type Snapshot,
} from "./organigram-rules";
import { Select } from "../../components/Select";
import { useToastedAction } from "../../components/useToastedAction";

/** What a new member starts with when opened from a company card. */
export interface MemberPreset {
  company_id: string;
  department: string;
  role_tag: string;
}

/** Who a role is granted to, and the subject type the opening button gives. */
export interface GrantSubject {
  id: string;
  name: string;
  subjectType: string;
}

/** The choices of a person or company picker: the profiles not merged into another. */
function profileOptions(rows: Array<{ id: string; name: string; merged_into_id: string }>) {
  return rows
    .filter((row) => !row.merged_into_id)
    .map((row) => (
      <option key={row.id} value={row.id}>
        {row.name}
      </option>
    ));
}

export function MemberDialog({
  snapshot,
  person,
  managerId,
  preset,
  onClose,
  onSaved,
  showToast,
}: {
  snapshot: Snapshot;
  person: Person | null;
  managerId: string;
  preset?: MemberPreset;
  onClose: () => void;
  onSaved: () => Promise<void>;
  showToast: (text: string) => void;
}) {
  const { tr } = useI18n();
  const manager = snapshot.people.find((row) => row.id === managerId);
  const [form, setForm] = useState({
    name: person?.name ?? "",
    role_tag: person?.role_tag ?? preset?.role_tag ?? "colleague",
    position: person?.org_position || person?.title || "",
    department: person?.department ?? preset?.department ?? manager?.department ?? "",
    manager_contact_id: person?.manager_contact_id ?? managerId,
    company_id: person?.company_id ?? preset?.company_id ?? manager?.company_id ?? "",
    email: person?.email ?? "",
    phone: person?.phone ?? "",
    grant_role_id: "",
    device_id: "",
  });
  // Once the person is stored, a retry after a failed grant or machine step updates that record
  // instead of creating the new member a second time.
  const [savedId, setSavedId] = useState(person?.id ?? "");
  const { busy, error, run } = useBusyAction();
  const set = (key: keyof typeof form) => (event: { target: { value: string } }) =>
    setForm((old) => ({ ...old, [key]: event.target.value }));
  const save = async () => {
    if (!form.name.trim()) return;
    const company = snapshot.companies.find((row) => row.id === form.company_id);
    const fields = {
      name: form.name.trim(),
      role_tag: form.role_tag,
      department: form.department.trim(),
      org_position: form.position.trim(),
      title: form.position.trim(),
      manager_contact_id: form.manager_contact_id,
      company_id: form.company_id,
      company: company?.name ?? "",
      email: form.email.trim(),
      phone: form.phone.trim(),
    };
    const saved = await run(async () => {
      const stored = snapshot.people.find((row) => row.id === savedId);
      const id = savedId
        ? (await api.contactsPersonUpdate(savedId, { body: { ...(stored ?? {}), ...fields } })).id || savedId
        : (await api.contactsPersonUpsert({ body: fields })).id;
      setSavedId(id);
      const role = snapshot.roles.find((row) => row.id === form.grant_role_id);
      if (role) {
        const fallback =
          form.role_tag === "owner" ? "owner_user" : form.role_tag === "supplier" ? "supplier" : "employee";
        await api.roleAssignmentsCreate({
          body: {
            role_id: role.id,
            subject_type: grantSubjectType(role, fallback),
            subject_id: id,
            subject_label: fields.name,
            machine_ids: [],
            workspace_ids: [],
            channel_ids: [],
          },
        });
      }
      const device = snapshot.devices.find((row) => row.id === form.device_id);
      if (device) {
        await api.organigramAssignDevice({
          body: {
            id: device.id,
            device_name: device.device_name,
            owner_contact_id: id,
            owner_company_id: form.company_id,
            owner_name: fields.name,
          },
        });
      }
      showToast(
        person
          ? tr("Organigram tag frissítve.", "Organigram member updated.")
          : tr("Új tag felvéve az organigramba.", "New member added to Organigram."),
      );
    });
    if (!saved) return;
    onClose();
    await onSaved();
  };
  return (
    <FormDialog
      title={person ? tr("Munkatárs szerkesztése", "Edit member") : tr("Új munkatárs", "New member")}
      testId="organigram-member-dialog"
      onClose={onClose}
      busy={busy}
      error={error}
      onSubmit={() => void save()}
      submitTestId="member-save"
      submitDisabled={!form.name.trim()}
    >
      <label className="ct-field">
        <span>{tr("Név", "Name")}</span>
        <input data-testid="member-name" value={form.name} onChange={set("name")} />
      </label>
      <label className="ct-field">
        <span>{tr("Szerep", "Role")}</span>
        <select data-testid="member-role" value={form.role_tag} onChange={set("role_tag")}>
          {["owner", "colleague", "supplier", "partner", "client"].map((role) => (
            <option key={role} value={role}>
              {personRoleLabel(role, tr)}
            </option>
          ))}
        </select>
      </label>
      <label className="ct-field">
        <span>{tr("Beosztás", "Position")}</span>
        <input data-testid="member-position" value={form.position} onChange={set("position")} />
      </label>
      <label className="ct-field">
        <span>{tr("Osztály", "Department")}</span>
        <input data-testid="member-department" value={form.department} onChange={set("department")} />
      </label>
      <label className="ct-field">
        <span>{tr("Vezető", "Manager")}</span>
        <select data-testid="member-manager" value={form.manager_contact_id} onChange={set("manager_contact_id")}>
          <option value="">—</option>
          {profileOptions(snapshot.people.filter((row) => row.id !== person?.id))}
        </select>
      </label>
      <label className="ct-field">
        <span>{tr("Cég", "Company")}</span>
        <select value={form.company_id} onChange={set("company_id")}>
          <option value="">—</option>
          {profileOptions(snapshot.companies)}
        </select>
      </label>
      <label className="ct-field">
        <span>E-mail</span>
        <input value={form.email} onChange={set("email")} />
      </label>
      <label className="ct-field">
        <span>{tr("Telefon", "Phone")}</span>
        <input value={form.phone} onChange={set("phone")} />
      </label>
      <label className="ct-field">
        <span>{tr("Gantrell szerepkör (opcionális)", "Gantrell role (optional)")}</span>
        <select data-testid="member-grant-role" value={form.grant_role_id} onChange={set("grant_role_id")}>
          <option value="">—</option>
          {snapshot.roles.map((role) => (
            <option key={role.id} value={role.id}>
              {role.name}
            </option>
          ))}
        </select>
      </label>
      <label className="ct-field">
        <span>{tr("Gép hozzárendelése (opcionális)", "Assign machine (optional)")}</span>
        <select data-testid="member-device" value={form.device_id} onChange={set("device_id")}>
          <option value="">—</option>
          {snapshot.devices.map((device) => (
            <option key={device.id} value={device.id}>
              {deviceLabel(device)}
            </option>
          ))}
        </select>
      </label>
    </FormDialog>
  );
}

export function DeviceOwnerDialog({
  snapshot,
  device,
  onClose,
  onSaved,
  showToast,
}: {
  snapshot: Snapshot;
  device: Device;
  onClose: () => void;
  onSaved: () => Promise<void>;
  showToast: (text: string) => void;
}) {
  const { tr, trf } = useI18n();
  const [owner, setOwner] = useState(device.owner_contact_id);
  const [company, setCompany] = useState(device.owner_company_id);
  const [group, setGroup] = useState(device.group_name);
  const [location, setLocation] = useState(device.physical_location);
  const { busy, error, run } = useBusyAction();
  const save = async () => {
    const saved = await run(async () => {
      await api.organigramAssignDevice({
        body: {
          id: device.id,
          device_name: device.device_name,
          owner_contact_id: owner,
          owner_company_id: company,
          group_name: group,
          physical_location: location,
        },
      });
      showToast(trf("Gép tulajdonosa mentve: {0}", "Device owner saved: {0}", [deviceLabel(device)]));
    });
    if (!saved) return;
    onClose();
    await onSaved();
  };
  return (
    <FormDialog
      title={trf("Gép tulajdonosának kijelölése: {0}", "Assign Device Owner: {0}", [deviceLabel(device)])}
      testId="organigram-device-dialog"
      onClose={onClose}
      busy={busy}
      error={error}
      onSubmit={() => void save()}
      submitTestId="device-save"
    >
      <label className="ct-field">
        <span>{tr("Tulajdonos", "Owner")}</span>
        <select
          data-testid="device-owner"
          value={owner}
          onChange={(event) => {
            const id = event.target.value;
            setOwner(id);
            const chosen = snapshot.people.find((row) => row.id === id);
            if (!company && chosen?.company_id) setCompany(chosen.company_id);
          }}
        >
          <option value="">—</option>
          {profileOptions(snapshot.people)}
        </select>
      </label>
      <label className="ct-field">
        <span>{tr("Cég", "Company")}</span>
        <select value={company} onChange={(event) => setCompany(event.target.value)}>
          <option value="">—</option>
          {profileOptions(snapshot.companies)}
        </select>
      </label>
      <label className="ct-field">
        <span>{tr("Csoport", "Group")}</span>
        <input value={group} onChange={(event) => setGroup(event.target.value)} />
      </label>
      <label className="ct-field">
        <span>{tr("Hely", "Location")}</span>
        <input value={location} onChange={(event) => setLocation(event.target.value)} />
      </label>
    </FormDialog>
  );
}

export function GrantDialog({
  snapshot,
  subject,
  onClose,
  onSaved,
  showToast,
}: {
  snapshot: Snapshot;
  subject: GrantSubject;
  onClose: () => void;
  onSaved: () => Promise<void>;
  showToast: (text: string) => void;
}) {
  const { tr, trf } = useI18n();
  const [roleId, setRoleId] = useState(snapshot.roles[0]?.id ?? "");
  const [notes, setNotes] = useState("");
  const { busy, run } = useToastedAction(showToast);
  const save = async () => {
    const role = snapshot.roles.find((row) => row.id === roleId);
    if (!role) return;
    await run(async () => {
      await api.roleAssignmentsCreate({
        body: {
          role_id: role.id,
          subject_type: grantSubjectType(role, subject.subjectType),
          subject_id: subject.id,
          subject_label: subject.name,
          machine_ids: [],
          workspace_ids: [],
          channel_ids: [],
          notes,
        },
      });
      showToast(tr("Gantrell szerepkör kiosztva.", "Gantrell role granted."));
      onClose();
      await onSaved();
    });
  };
  return (
    <Modal
      title={trf("Gantrell kiosztás: {0}", "Grant Gantrell Role: {0}", [subject.name])}
      testId="organigram-grant-dialog"
      onClose={onClose}
      busy={busy}
      footer={
        <button type="button" className="primary" data-testid="grant-save" disabled={busy || !roleId} onClick={save}>
          {tr("Kiosztás", "Grant")}
        </button>
      }
    >
      <label className="ct-field">
        <span>{tr("Szerepkör", "Role")}</span>
        <Select
          testId="grant-role"
          value={roleId}
          onChange={setRoleId}
          options={snapshot.roles.map((role) => ({ value: role.id, label: role.name }))}
        />
      </label>
      <label className="ct-field">
        <span>{tr("Megjegyzés", "Note")}</span>
        <input data-testid="grant-notes" value={notes} onChange={(event) => setNotes(event.target.value)} />
      </label>
    </Modal>
  );
}

const kCompanyFields = ["org_department", "tax_number", "industry", "email", "phone", "website"] as const;

export function CompanyDialog({
  company,
  onClose,
  onSaved,
  showToast,
}: {
  company: Company | null;
  onClose: () => void;
  onSaved: () => Promise<void>;
  showToast: (text: string) => void;
}) {
  const { tr } = useI18n();
  const [form, setForm] = useState({
    name: company?.name ?? "",
    company_type: company?.company_type ?? "supplier",
    org_department: company?.org_department ?? "",
    tax_number: company?.tax_number ?? "",
    industry: company?.industry ?? "",
    email: company?.email ?? "",
    phone: company?.phone ?? "",
    website: company?.website ?? "",
    notes: company?.notes ?? "",
  });
  const { busy, error, run } = useBusyAction();
  const labels: Record<(typeof kCompanyFields)[number], string> = {
    org_department: tr("Kapcsolt osztály", "Connected department"),
    tax_number: tr("Adószám", "Tax number"),
    industry: tr("Iparág", "Industry"),
    email: "E-mail",
    phone: tr("Telefon", "Phone"),
    website: tr("Weboldal", "Website"),
  };
  const save = async () => {
    if (!form.name.trim()) return;
    const fields = {
      ...Object.fromEntries(kCompanyFields.map((key) => [key, form[key].trim()])),
      name: form.name.trim(),
      company_type: form.company_type,
      notes: form.notes,
    };
    const saved = await run(async () => {
      if (company) await api.companiesUpdate(company.id, { body: { ...company, ...fields } });
      else await api.companiesUpsert({ body: fields });
      showToast(
        company
          ? tr("Cégadatok frissítve.", "Company profile updated.")
          : tr("Külső cég / beszállító felvéve.", "External company / supplier added."),
      );
    });
    if (!saved) return;
    onClose();
    await onSaved();
  };
  return (
    <FormDialog
      title={company ? tr("Cég szerkesztése", "Edit company") : tr("Új cég", "New company")}
      testId="organigram-company-dialog"
      onClose={onClose}
      busy={busy}
      error={error}
      onSubmit={() => void save()}
      submitTestId="og-company-save"
      submitDisabled={!form.name.trim()}
    >
      <label className="ct-field">
        <span>{tr("Név", "Name")}</span>
        <input
          data-testid="og-company-name"
          value={form.name}
          onChange={(event) => setForm((old) => ({ ...old, name: event.target.value }))}
        />
      </label>
      <label className="ct-field">
        <span>{tr("Típus", "Type")}</span>
        <Select
          testId="og-company-type"
          value={form.company_type}
          onChange={(value) => setForm((old) => ({ ...old, company_type: value }))}
          options={["supplier", "partner", "client", "own", "group"].map((type) => ({
            value: type,
            label: companyTypeLabel(type, tr),
          }))}
        />
      </label>
      {kCompanyFields.map((key) => (
        <label key={key} className="ct-field">
          <span>{labels[key]}</span>
          <input
            data-testid={`og-company-${key}`}
            value={form[key]}
            onChange={(event) => setForm((old) => ({ ...old, [key]: event.target.value }))}
          />
        </label>
      ))}
      <label className="ct-field">
        <span>{tr("Jegyzet", "Notes")}</span>
        <textarea value={form.notes} onChange={(event) => setForm((old) => ({ ...old, notes: event.target.value }))} />
      </label>
    </FormDialog>
  );
}
