// The organisation chart's dialogues: place a member, edit a company, assign a machine's owner
// and grant a role.
import { useState, type ReactNode } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import { Modal } from "../../components/Modal";
import { FormDialog } from "../../components/FormDialog";
import { confirmDropChanges } from "../../components/unsaved-close";
import { useBusyAction } from "../../components/useBusyAction";
import { isStaleSave, STALE_RECORD_TEXT } from "../../helpers/stale-record";
import { type Company, type Person } from "../contacts/contact-rules";
import {
  companyTypeLabel,
  deviceLabel,
  personRoleLabel,
  grantBody,
  type Device,
  type Snapshot,
} from "./organigram-rules";
import { Select, type SelectOption } from "../../components/Select";
import { TextArea, TextInput } from "../../components/TextInput";
import { useToastedAction } from "../../components/useToastedAction";
import { namedOptions } from "../../components/select-options";
import { useFormFields } from "../../components/useFormFields";
import { codeOptions } from "../../components/code-options";
import { LabelledField } from "../contacts/LabelledField";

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

/** A text field of a dialog: its label above its box. */
function TextField({
  label,
  testId,
  value,
  onValue,
}: {
  label: ReactNode;
  testId?: string;
  value: string;
  onValue: (value: string) => void;
}) {
  return (
    <LabelledField label={label}>
      <TextInput testId={testId} value={value} onValue={onValue} />
    </LabelledField>
  );
}

/** A drop-down field of a dialog: its label above its choices. */
function ChoiceField({
  label,
  testId,
  value,
  onChange,
  options,
}: {
  label: ReactNode;
  testId?: string;
  value: string;
  onChange: (value: string) => void;
  options: SelectOption<string>[];
}) {
  return (
    <LabelledField label={label}>
      <Select testId={testId} value={value} onChange={onChange} options={options} />
    </LabelledField>
  );
}

/** What every dialog here is handed: close itself, reload the chart after a save, tell the user. */
interface DialogDone {
  onClose: () => void;
  /** Reads the chart again; answers the snapshot read (none when the read failed). */
  onSaved: () => Promise<Snapshot | null | void>;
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
  /** What the dialog's frame shows of the save: its busy flag and failure, and the close. */
  const dialog = { busy, error, onClose };
  return { dialog, save };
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
  const formOf = (member: Person | null) => ({
    name: member?.name ?? "",
    role_tag: member?.role_tag ?? preset?.role_tag ?? "colleague",
    position: member?.org_position || member?.title || "",
    department: member?.department ?? preset?.department ?? manager?.department ?? "",
    manager_contact_id: member?.manager_contact_id ?? managerId,
    company_id: member?.company_id ?? preset?.company_id ?? manager?.company_id ?? "",
    email: member?.email ?? "",
    phone: member?.phone ?? "",
    grant_role_id: "",
    device_id: "",
  });
  const { form, setForm, set } = useFormFields(formOf(person));
  // The fields as the stored record gave them: what differs from these is the user's edit.
  const [loaded, setLoaded] = useState(form);
  // Once the person is stored, a retry after a failed grant or machine step updates that record
  // instead of creating the new member a second time.
  const [savedId, setSavedId] = useState(person?.id ?? "");
  // The role already granted to the stored person: a retry after a failed machine step does not
  // grant it a second time.
  const [grantedRoleId, setGrantedRoleId] = useState("");
  const { dialog, save: finish } = useSaveAndClose(done);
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
      // The member as the chart last read it; one that is no longer in the chart (another window
      // deleted it) is saved with the revision it was opened at, which the service refuses, so
      // that the deleted person is not made again.
      const stored = snapshot.people.find((row) => row.id === savedId) ?? (person?.id === savedId ? person : undefined);
      // The stored record goes back with the edited fields replaced and with the revision it was
      // read at: a person another window changed since the chart was loaded is refused (409)
      // instead of having that change written over with the chart's older copy.
      const revision = stored ? { expected_updated_at_ms: stored.updated_at_ms ?? 0 } : {};
      let id = savedId;
      try {
        id = savedId
          ? (await api.contactsPersonUpdate(savedId, { body: { ...(stored ?? {}), ...fields, ...revision } })).id ||
            savedId
          : (await api.contactsPersonUpsert({ body: fields })).id;
      } catch (failure) {
        if (!isStaleSave(failure)) throw failure;
        // The chart is read again, so that the next save starts from the stored record: the
        // fields the user did not edit take the stored values, the edited ones stay as typed.
        const fresh = (await done.onSaved())?.people.find((row) => row.id === savedId);
        if (fresh) {
          const stored = formOf(fresh);
          setForm((typed) => {
            const next = { ...typed };
            for (const key of Object.keys(stored) as Array<keyof typeof stored>) {
              if (typed[key] === loaded[key]) next[key] = stored[key];
            }
            return next;
          });
          setLoaded(stored);
        }
        throw new Error(tr(STALE_RECORD_TEXT.hu, STALE_RECORD_TEXT.en), { cause: failure });
      }
      setSavedId(id);
      try {
        const role = snapshot.roles.find((row) => row.id === form.grant_role_id);
        if (role && role.id !== grantedRoleId) {
          const fallback =
            form.role_tag === "owner" ? "owner_user" : form.role_tag === "supplier" ? "supplier" : "employee";
          await api.roleAssignmentsCreate({ body: grantBody(role, fallback, { id, name: fields.name }) });
          setGrantedRoleId(role.id);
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
      } catch (failure) {
        // The member is stored though a later step failed: the chart behind the dialogue shows it
        // as stored now, also when the dialogue is then closed without another try.
        void done.onSaved();
        throw failure;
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
      {...dialog}
      unsaved={
        JSON.stringify(form) !== JSON.stringify(loaded)
          ? person?.name || form.name.trim() || tr("Új munkatárs", "New member")
          : null
      }
      onSubmit={() => void save()}
      submitTestId="member-save"
      submitDisabled={!form.name.trim()}
    >
      <TextField label={tr("Név", "Name")} testId="member-name" value={form.name} onValue={set("name")} />
      <ChoiceField
        label={tr("Szerep", "Role")}
        testId="member-role"
        value={form.role_tag}
        onChange={set("role_tag")}
        options={codeOptions(["owner", "colleague", "supplier", "partner", "client"], personRoleLabel, tr)}
      />
      <TextField
        label={tr("Beosztás", "Position")}
        testId="member-position"
        value={form.position}
        onValue={set("position")}
      />
      <TextField
        label={tr("Osztály", "Department")}
        testId="member-department"
        value={form.department}
        onValue={set("department")}
      />
      <ChoiceField
        label={tr("Vezető", "Manager")}
        testId="member-manager"
        value={form.manager_contact_id}
        onChange={set("manager_contact_id")}
        options={profileChoices(snapshot.people.filter((row) => row.id !== person?.id))}
      />
      <ChoiceField
        label={tr("Cég", "Company")}
        value={form.company_id}
        onChange={set("company_id")}
        options={profileChoices(snapshot.companies)}
      />
      <TextField label="E-mail" value={form.email} onValue={set("email")} />
      <TextField label={tr("Telefon", "Phone")} value={form.phone} onValue={set("phone")} />
      <ChoiceField
        label={tr("Gantrell szerepkör (opcionális)", "Gantrell role (optional)")}
        testId="member-grant-role"
        value={form.grant_role_id}
        onChange={set("grant_role_id")}
        options={noneAnd(namedOptions(snapshot.roles))}
      />
      <ChoiceField
        label={tr("Gép hozzárendelése (opcionális)", "Assign machine (optional)")}
        testId="member-device"
        value={form.device_id}
        onChange={set("device_id")}
        options={noneAnd(snapshot.devices.map((device) => ({ value: device.id, label: deviceLabel(device) })))}
      />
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
  const { dialog, save: finish } = useSaveAndClose(done);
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
      {...dialog}
      unsaved={
        owner !== device.owner_contact_id ||
        company !== device.owner_company_id ||
        group !== device.group_name ||
        location !== device.physical_location
          ? deviceLabel(device)
          : null
      }
      onSubmit={() => void save()}
      submitTestId="device-save"
    >
      <ChoiceField
        label={tr("Tulajdonos", "Owner")}
        testId="device-owner"
        value={owner}
        onChange={(id) => {
          setOwner(id);
          const chosen = snapshot.people.find((row) => row.id === id);
          if (!company && chosen?.company_id) setCompany(chosen.company_id);
        }}
        options={profileChoices(snapshot.people)}
      />
      <ChoiceField
        label={tr("Cég", "Company")}
        value={company}
        onChange={setCompany}
        options={profileChoices(snapshot.companies)}
      />
      <TextField label={tr("Csoport", "Group")} value={group} onValue={setGroup} />
      <TextField label={tr("Hely", "Location")} value={location} onValue={setLocation} />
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
      await api.roleAssignmentsCreate({ body: { ...grantBody(role, subject.subjectType, subject), notes } });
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
      confirmClose={() => confirmDropChanges(trf, notes.trim() ? subject.name : null)}
      unsaved={notes.trim() ? subject.name : null}
      busy={busy}
      footer={
        <button type="button" className="primary" data-testid="grant-save" disabled={busy || !roleId} onClick={save}>
          {tr("Kiosztás", "Grant")}
        </button>
      }
    >
      <ChoiceField
        label={tr("Szerepkör", "Role")}
        testId="grant-role"
        value={roleId}
        onChange={setRoleId}
        options={namedOptions(snapshot.roles)}
      />
      <TextField label={tr("Megjegyzés", "Note")} testId="grant-notes" value={notes} onValue={setNotes} />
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
  const { form, set, changed } = useFormFields({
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
  const { dialog, save: finish } = useSaveAndClose(done);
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
      {...dialog}
      unsaved={changed ? company?.name || form.name.trim() || tr("Új cég", "New company") : null}
      onSubmit={() => void save()}
      submitTestId="og-company-save"
      submitDisabled={!form.name.trim()}
    >
      <TextField label={tr("Név", "Name")} testId="og-company-name" value={form.name} onValue={set("name")} />
      <ChoiceField
        label={tr("Típus", "Type")}
        testId="og-company-type"
        value={form.company_type}
        onChange={set("company_type")}
        options={codeOptions(["supplier", "partner", "client", "own", "group"], companyTypeLabel, tr)}
      />
      {kCompanyFields.map((key) => (
        <TextField key={key} label={labels[key]} testId={`og-company-${key}`} value={form[key]} onValue={set(key)} />
      ))}
      <LabelledField label={tr("Jegyzet", "Notes")}>
        <TextArea value={form.notes} onValue={set("notes")} />
      </LabelledField>
    </FormDialog>
  );
}
