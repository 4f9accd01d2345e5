// The organisation chart's dialogues: place a member, edit a company, assign a machine's owner
// and grant a role.
import { useState, type ReactNode } from "react";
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
import { Select, type SelectOption } from "../../components/Select";
import { TextArea, TextInput } from "../../components/TextInput";
import { useToastedAction } from "../../components/useToastedAction";
import { namedOptions } from "../../components/select-options";
import { useFormFields } from "../../components/useFormFields";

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

/** The choices of a person or company picker, led by "—" for none: the profiles not merged into another. */
function profileChoices(rows: Array<{ id: string; name: string; merged_into_id: string }>) {
  return noneAnd(namedOptions(rows.filter((row) => !row.merged_into_id)));
}

/** A drop-down's choices led by "—" for none. */
function noneAnd(choices: SelectOption<string>[]): SelectOption<string>[] {
  return [{ value: "", label: "—" }, ...choices];
}

/** A dialog field: its label above its control. */
function OrgField({ label, children }: { label: ReactNode; children: ReactNode }) {
  return (
    <label className="ct-field">
      <span>{label}</span>
      {children}
    </label>
  );
}

/** What every dialog here is handed: close itself, reload the chart after a save, tell the user. */
interface DialogDone {
  onClose: () => void;
  onSaved: () => Promise<void>;
  showToast: (text: string) => void;
}

/**
 * A dialog's save: runs it, and once it succeeded closes the dialog and reloads the chart; a
 * failure stays shown in the dialog, which stays open for another try.
 */
function useSaveAndClose({ onClose, onSaved }: Omit<DialogDone, "showToast">) {
  const { busy, error, run } = useBusyAction();
  const save = async (action: () => Promise<void>) => {
    if (!(await run(action))) return;
    onClose();
    await onSaved();
  };
  return { busy, error, save };
}

export function MemberDialog({
  snapshot,
  person,
  managerId,
  preset,
  showToast,
  ...done
}: DialogDone & {
  snapshot: Snapshot;
  person: Person | null;
  managerId: string;
  preset?: MemberPreset;
}) {
  const { tr } = useI18n();
  const manager = snapshot.people.find((row) => row.id === managerId);
  const { form, set } = useFormFields({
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
  const { busy, error, save: finish } = useSaveAndClose(done);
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
    await finish(async () => {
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
  };
  return (
    <FormDialog
      title={person ? tr("Munkatárs szerkesztése", "Edit member") : tr("Új munkatárs", "New member")}
      testId="organigram-member-dialog"
      onClose={done.onClose}
      busy={busy}
      error={error}
      onSubmit={() => void save()}
      submitTestId="member-save"
      submitDisabled={!form.name.trim()}
    >
      <OrgField label={tr("Név", "Name")}>
        <TextInput testId="member-name" value={form.name} onValue={set("name")} />
      </OrgField>
      <OrgField label={tr("Szerep", "Role")}>
        <Select
          testId="member-role"
          value={form.role_tag}
          onChange={set("role_tag")}
          options={["owner", "colleague", "supplier", "partner", "client"].map((role) => ({
            value: role,
            label: personRoleLabel(role, tr),
          }))}
        />
      </OrgField>
      <OrgField label={tr("Beosztás", "Position")}>
        <TextInput testId="member-position" value={form.position} onValue={set("position")} />
      </OrgField>
      <OrgField label={tr("Osztály", "Department")}>
        <TextInput testId="member-department" value={form.department} onValue={set("department")} />
      </OrgField>
      <OrgField label={tr("Vezető", "Manager")}>
        <Select
          testId="member-manager"
          value={form.manager_contact_id}
          onChange={set("manager_contact_id")}
          options={profileChoices(snapshot.people.filter((row) => row.id !== person?.id))}
        />
      </OrgField>
      <OrgField label={tr("Cég", "Company")}>
        <Select value={form.company_id} onChange={set("company_id")} options={profileChoices(snapshot.companies)} />
      </OrgField>
      <OrgField label="E-mail">
        <TextInput value={form.email} onValue={set("email")} />
      </OrgField>
      <OrgField label={tr("Telefon", "Phone")}>
        <TextInput value={form.phone} onValue={set("phone")} />
      </OrgField>
      <OrgField label={tr("Gantrell szerepkör (opcionális)", "Gantrell role (optional)")}>
        <Select
          testId="member-grant-role"
          value={form.grant_role_id}
          onChange={set("grant_role_id")}
          options={noneAnd(snapshot.roles.map((role) => ({ value: role.id, label: role.name })))}
        />
      </OrgField>
      <OrgField label={tr("Gép hozzárendelése (opcionális)", "Assign machine (optional)")}>
        <Select
          testId="member-device"
          value={form.device_id}
          onChange={set("device_id")}
          options={noneAnd(snapshot.devices.map((device) => ({ value: device.id, label: deviceLabel(device) })))}
        />
      </OrgField>
    </FormDialog>
  );
}

export function DeviceOwnerDialog({
  snapshot,
  device,
  showToast,
  ...done
}: DialogDone & {
  snapshot: Snapshot;
  device: Device;
}) {
  const { tr, trf } = useI18n();
  const [owner, setOwner] = useState(device.owner_contact_id);
  const [company, setCompany] = useState(device.owner_company_id);
  const [group, setGroup] = useState(device.group_name);
  const [location, setLocation] = useState(device.physical_location);
  const { busy, error, save: finish } = useSaveAndClose(done);
  const save = () =>
    finish(async () => {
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
  return (
    <FormDialog
      title={trf("Gép tulajdonosának kijelölése: {0}", "Assign Device Owner: {0}", [deviceLabel(device)])}
      testId="organigram-device-dialog"
      onClose={done.onClose}
      busy={busy}
      error={error}
      onSubmit={() => void save()}
      submitTestId="device-save"
    >
      <OrgField label={tr("Tulajdonos", "Owner")}>
        <Select
          testId="device-owner"
          value={owner}
          onChange={(id) => {
            setOwner(id);
            const chosen = snapshot.people.find((row) => row.id === id);
            if (!company && chosen?.company_id) setCompany(chosen.company_id);
          }}
          options={profileChoices(snapshot.people)}
        />
      </OrgField>
      <OrgField label={tr("Cég", "Company")}>
        <Select value={company} onChange={setCompany} options={profileChoices(snapshot.companies)} />
      </OrgField>
      <OrgField label={tr("Csoport", "Group")}>
        <TextInput value={group} onValue={setGroup} />
      </OrgField>
      <OrgField label={tr("Hely", "Location")}>
        <TextInput value={location} onValue={setLocation} />
      </OrgField>
    </FormDialog>
  );
}

export function GrantDialog({
  snapshot,
  subject,
  onClose,
  onSaved,
  showToast,
}: DialogDone & {
  snapshot: Snapshot;
  subject: GrantSubject;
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
      <OrgField label={tr("Szerepkör", "Role")}>
        <Select testId="grant-role" value={roleId} onChange={setRoleId} options={namedOptions(snapshot.roles)} />
      </OrgField>
      <OrgField label={tr("Megjegyzés", "Note")}>
        <TextInput testId="grant-notes" value={notes} onValue={setNotes} />
      </OrgField>
    </Modal>
  );
}

const kCompanyFields = ["org_department", "tax_number", "industry", "email", "phone", "website"] as const;

export function CompanyDialog({
  company,
  showToast,
  ...done
}: DialogDone & {
  company: Company | null;
}) {
  const { tr } = useI18n();
  const { form, set } = useFormFields({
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
  const { busy, error, save: finish } = useSaveAndClose(done);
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
    await finish(async () => {
      if (company) await api.companiesUpdate(company.id, { body: { ...company, ...fields } });
      else await api.companiesUpsert({ body: fields });
      showToast(
        company
          ? tr("Cégadatok frissítve.", "Company profile updated.")
          : tr("Külső cég / beszállító felvéve.", "External company / supplier added."),
      );
    });
  };
  return (
    <FormDialog
      title={company ? tr("Cég szerkesztése", "Edit company") : tr("Új cég", "New company")}
      testId="organigram-company-dialog"
      onClose={done.onClose}
      busy={busy}
      error={error}
      onSubmit={() => void save()}
      submitTestId="og-company-save"
      submitDisabled={!form.name.trim()}
    >
      <OrgField label={tr("Név", "Name")}>
        <TextInput testId="og-company-name" value={form.name} onValue={set("name")} />
      </OrgField>
      <OrgField label={tr("Típus", "Type")}>
        <Select
          testId="og-company-type"
          value={form.company_type}
          onChange={set("company_type")}
          options={["supplier", "partner", "client", "own", "group"].map((type) => ({
            value: type,
            label: companyTypeLabel(type, tr),
          }))}
        />
      </OrgField>
      {kCompanyFields.map((key) => (
        <OrgField key={key} label={labels[key]}>
          <TextInput testId={`og-company-${key}`} value={form[key]} onValue={set(key)} />
        </OrgField>
      ))}
      <OrgField label={tr("Jegyzet", "Notes")}>
        <TextArea value={form.notes} onValue={set("notes")} />
      </OrgField>
    </FormDialog>
  );
}
