// The editor of one workspace card: name, colour, description, members with their roles and
// allowed apps, and the protected data sources with their protection switches.
import { useState } from "react";
import { Select } from "../../components/Select";
import { useI18n } from "../../i18n/I18nProvider";
import type { Workspace } from "../../shell/workspaces";
import { Checkbox } from "../../components/Checkbox";
import { TextInput } from "../../components/TextInput";
import { LabelledTextInput } from "../../components/LabelledText";
import { valueOptions } from "../../components/select-options";
import { useFormFields } from "../../components/useFormFields";

export interface WorkspaceMember {
  id: string;
  label: string;
  email: string;
  role: string;
  allowed_apps: string[];
  allowed_widgets: string[];
  can_export: boolean;
  can_share: boolean;
  can_manage_data_sources: boolean;
}

export interface ProtectedDataSource {
  id: string;
  name: string;
  kind: string;
  uri_or_dsn: string;
  description: string;
  protection: Record<(typeof PROTECTION_FLAGS)[number], boolean>;
}

export const MEMBER_ROLES = ["restricted_app", "viewer", "editor", "admin"] as const;
export const RESTRICTED_APPS = [
  "varmello",
  "omberlayne",
  "pellinor",
  "wendolary",
  "haldervinor",
  "lintorve",
  "murrowen",
  "cobrelane",
  "vault",
];
export const SOURCE_KINDS = ["learning_db", "vector_kb", "sqlite", "postgres", "local_folder", "api"] as const;
export const PROTECTION_FLAGS = [
  "prevent_raw_export",
  "encrypted_at_rest",
  "ai_inference_only",
  "watermark_queries",
  "audit_reads",
] as const;

/** A new member: a label is required; admins may export and share. */
export function newMember(label: string, email: string, role: string, now = Date.now()): WorkspaceMember | null {
  if (label.trim() === "") return null;
  const admin = role === "admin";
  return {
    id: `m-${now}`,
    label: label.trim(),
    email: email.trim(),
    role,
    allowed_apps: ["wendolary", "haldervinor"],
    allowed_widgets: [],
    can_export: admin,
    can_share: admin,
    can_manage_data_sources: false,
  };
}

export function newDataSource(
  name: string,
  kind: string,
  uri: string,
  description: string,
  now = Date.now(),
): ProtectedDataSource | null {
  if (name.trim() === "") return null;
  return {
    id: `ds-${now}`,
    name: name.trim(),
    kind,
    uri_or_dsn: uri.trim() || `vault://${kind}`,
    description,
    protection: Object.fromEntries(PROTECTION_FLAGS.map((flag) => [flag, true])) as ProtectedDataSource["protection"],
  };
}

/** A data source's location as the list shows it: the password of a connection text (the
 *  "user:password@" of an address, a password= or pwd= parameter) is hidden, the rest shown.
 *  The stored text keeps it: the workspace is saved back whole. */
export function shownLocation(uri: string): string {
  return uri
    .replace(/^([A-Za-z][A-Za-z0-9+.-]*:\/\/[^/?#@:]*):[^/?#@]*@/, "$1:•••@")
    .replace(/((?:^|[\s;&?])(?:password|pwd)\s*=\s*)('[^']*'|[^\s;&]*)/gi, "$1•••");
}

// The add rows' fields before anything is typed (and again after an add).
const kNoMember = { label: "", email: "", role: "restricted_app" };
const kNoSource = { name: "", kind: "learning_db", uri: "" };

/** A row of named checkboxes (a member's allowed apps, a data source's protections). */
function CheckboxChips<T extends string>({
  names,
  isOn,
  onToggle,
}: {
  names: readonly T[];
  isOn: (name: T) => boolean;
  onToggle: (name: T) => void;
}) {
  return (
    <span className="settings-ws-apps">
      {names.map((name) => (
        <Checkbox key={name} checked={isOn(name)} onChange={() => onToggle(name)} label={name} className="" />
      ))}
    </span>
  );
}

export function WorkspaceEditor({
  workspace,
  onSave,
  onCancel,
}: {
  workspace: Workspace;
  onSave: (change: Partial<Workspace>) => Promise<void> | void;
  onCancel: () => void;
}) {
  const { tr } = useI18n();
  const [name, setName] = useState(workspace.name ?? "");
  const [color, setColor] = useState((workspace.color || "#2563EB").toUpperCase());
  const [description, setDescription] = useState(workspace.description ?? "");
  const [members, setMembers] = useState<WorkspaceMember[]>(() => (workspace.members ?? []) as WorkspaceMember[]);
  const [sources, setSources] = useState<ProtectedDataSource[]>(
    () => (workspace.data_sources ?? []) as ProtectedDataSource[],
  );
  const { form: member, setForm: setMember, set: setMemberField } = useFormFields(kNoMember);
  const { form: source, setForm: setSource, set: setSourceField } = useFormFields(kNoSource);
  const [busy, setBusy] = useState(false);

  const changeMember = (id: string, change: Partial<WorkspaceMember>) =>
    setMembers((list) => list.map((m) => (m.id === id ? { ...m, ...change } : m)));
  const changeSource = (id: string, change: Partial<ProtectedDataSource>) =>
    setSources((list) => list.map((s) => (s.id === id ? { ...s, ...change } : s)));

  const removeButton = (remove: () => void) => (
    <button type="button" onClick={remove}>
      {tr("Eltávolítás", "Remove")}
    </button>
  );

  return (
    <div className="settings-ws-editor" data-testid="settings-ws-editor">
      <div className="settings-form">
        <LabelledTextInput label={tr("Név", "Name")} value={name} onValue={setName} testId="ws-edit-name" />
        <label>
          {tr("Szín", "Colour")}
          <input
            type="color"
            value={color}
            onChange={(e) => setColor(e.target.value.toUpperCase())}
            data-testid="ws-edit-color"
          />
        </label>
        <LabelledTextInput
          label={tr("Leírás", "Description")}
          value={description}
          onValue={setDescription}
          testId="ws-edit-description"
        />
      </div>

      <h4>{tr("Tagok", "Members")}</h4>
      <ul className="settings-ws-members">
        {members.map((m) => (
          <li key={m.id} data-testid="ws-edit-member">
            <strong>{m.label}</strong> <span>{m.email}</span> <code>{m.role}</code>
            {m.role === "restricted_app" && (
              <CheckboxChips
                names={RESTRICTED_APPS}
                isOn={(app) => m.allowed_apps.includes(app)}
                onToggle={(app) =>
                  changeMember(m.id, {
                    allowed_apps: m.allowed_apps.includes(app)
                      ? m.allowed_apps.filter((a) => a !== app)
                      : [...m.allowed_apps, app],
                  })
                }
              />
            )}
            {removeButton(() => setMembers((list) => list.filter((x) => x.id !== m.id)))}
          </li>
        ))}
      </ul>
      <div className="settings-actions">
        <TextInput
          placeholder={tr("Címke", "Label")}
          value={member.label}
          onValue={setMemberField("label")}
          testId="ws-member-label"
        />
        <TextInput
          placeholder="E-mail"
          value={member.email}
          onValue={setMemberField("email")}
          testId="ws-member-email"
        />
        <Select
          value={member.role}
          onChange={setMemberField("role")}
          testId="ws-member-role"
          options={valueOptions(MEMBER_ROLES)}
        />
        <button
          type="button"
          data-testid="ws-member-add"
          onClick={() => {
            const made = newMember(member.label, member.email, member.role);
            if (!made) return;
            setMembers((list) => [...list, made]);
            setMember(kNoMember);
          }}
        >
          {tr("Tag hozzáadása", "Add member")}
        </button>
      </div>

      <h4>{tr("Védett adatforrások", "Protected data sources")}</h4>
      <ul className="settings-ws-members">
        {sources.map((s) => (
          <li key={s.id} data-testid="ws-edit-source">
            <strong>{s.name}</strong> <code>{s.kind}</code> <span>{shownLocation(s.uri_or_dsn)}</span>
            <CheckboxChips
              names={PROTECTION_FLAGS}
              isOn={(flag) => Boolean(s.protection?.[flag])}
              onToggle={(flag) =>
                changeSource(s.id, { protection: { ...s.protection, [flag]: !s.protection?.[flag] } })
              }
            />
            {removeButton(() => setSources((list) => list.filter((x) => x.id !== s.id)))}
          </li>
        ))}
      </ul>
      <div className="settings-actions">
        <TextInput
          placeholder={tr("Név", "Name")}
          value={source.name}
          onValue={setSourceField("name")}
          testId="ws-source-name"
        />
        <Select value={source.kind} onChange={setSourceField("kind")} options={valueOptions(SOURCE_KINDS)} />
        <TextInput placeholder="vault://…" value={source.uri} onValue={setSourceField("uri")} />
        <button
          type="button"
          data-testid="ws-source-add"
          onClick={() => {
            const made = newDataSource(
              source.name,
              source.kind,
              source.uri,
              tr("Munkatérhez kötött védett adatforrás", "Workspace-bound protected data source"),
            );
            if (!made) return;
            setSources((list) => [...list, made]);
            setSource(kNoSource);
          }}
        >
          {tr("Adatforrás hozzáadása", "Add data source")}
        </button>
      </div>

      <div className="settings-actions">
        <button
          type="button"
          className="primary"
          disabled={busy || name.trim() === ""}
          data-testid="ws-edit-save"
          onClick={async () => {
            setBusy(true);
            try {
              await onSave({
                name: name.trim(),
                description: description.trim(),
                color,
                members,
                data_sources: sources,
              });
            } finally {
              setBusy(false);
            }
          }}
        >
          {tr("Mentés", "Save")}
        </button>
        <button type="button" onClick={onCancel}>
          {tr("Mégse", "Cancel")}
        </button>
      </div>
    </div>
  );
}
