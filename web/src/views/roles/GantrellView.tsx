// The roles module (`gantrell`): the permission matrix of role definitions, the assignments of
// roles to people, companies and agents, focused workspaces made from a role, and the history of
// changes read from the audit chain. The service evaluates nothing here; this view edits records.
import { ReadFailure } from "../../components/ReadFailure";
import { auditActionText } from "../../helpers/audit-actions";
import { Bot, KeyRound, Pencil, RefreshCw, Trash2, UserRound } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { serviceText } from "../../helpers/service-texts";
import "../../helpers/service-text-tables/role-descriptions";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import type { ModuleViewProps } from "../../shell/views";
import { readViewCache, writeViewCache } from "../../helpers/viewCache";
import {
  aiSummary,
  assignmentBody,
  channelSummary,
  choiceOptions,
  filterHistory,
  kChannelFlags,
  kMachineAccess,
  kModules,
  kStorageScopes,
  kSubjectTypes,
  kWidgets,
  labelOf,
  newRoleDraft,
  roleBody,
  splitTargets,
  storageSummary,
  toggled,
  tokenLimit,
  type RoleAssignment,
  type RoleDefinition,
  type RoleHistoryEntry,
} from "./roles-rules";
import "../../styles/commander.css";
import "../../styles/storage.css";
import "../../components/boxed-tabs.css";
import "./roles.css";
import { Checkbox } from "../../components/Checkbox";
import { errorText } from "../../components/error-text";
import { Select } from "../../components/Select";
import { TabStrip } from "../../components/TabStrip";
import { TextInput } from "../../components/TextInput";
import { SubmitForm } from "../../components/SubmitForm";
import { useFormFields } from "../../components/useFormFields";
import { orToastFailure } from "../../components/toast-failure";
import { useAnswerOrder } from "../../components/answer-order";
import { useBusyAction } from "../../components/useBusyAction";
import { LabelledTextArea, LabelledTextInput } from "../../components/LabelledText";
import { confirmDropChanges } from "../../components/unsaved-close";
import { keptRoleForms, type RoleDraft } from "./kept-forms";

const kCacheKey = "gantrell_v1";
type Tab = "matrix" | "assignments" | "workspaces" | "history";

interface HostSnapshot {
  cpu_brand?: string;
  ram_total_bytes?: number;
  ssid_or_adapter?: string;
  primary_lan_ip?: string;
}

type Draft = RoleDraft;

export default function GantrellView(props: ModuleViewProps) {
  const { tr, trf, bcp47 } = useI18n();
  const toast = props.showToast;
  const cached = useMemo(
    () => readViewCache<{ roles: RoleDefinition[]; assignments: RoleAssignment[] }>(kCacheKey),
    [],
  );
  const [roles, setRoles] = useState<RoleDefinition[]>(cached?.roles ?? []);
  const [assignments, setAssignments] = useState<RoleAssignment[]>(cached?.assignments ?? []);
  const [history, setHistory] = useState<RoleHistoryEntry[]>([]);
  const [historyError, setHistoryError] = useState("");
  const [host, setHost] = useState<HostSnapshot | null>(null);
  const [loading, setLoading] = useState(false);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [tab, setTab] = useState<Tab>("matrix");
  // The role editor's draft and the role as it was opened in it: another role (or a new one)
  // opened over a changed draft asks first. Both, and the assignment form, outlive a visit to
  // another module.
  const [draft, setDraft] = useState<Draft | null>(() => keptRoleForms.read().draft);
  const [opened, setOpened] = useState<Draft | null>(() => keptRoleForms.read().opened);
  const editRole = (fields: Partial<Draft["role"]>) =>
    setDraft((old) => old && { ...old, role: { ...old.role, ...fields } });
  const openDraft = (next: Draft | null) => {
    const changed = draft !== null && JSON.stringify(draft) !== JSON.stringify(opened);
    const name = draft?.role.name.trim() || opened?.role.name || tr("Új szerepkör", "New role");
    if (next !== null && !confirmDropChanges(trf, changed ? serviceText(name, tr) : null)) return;
    setDraft(next);
    setOpened(next);
  };
  const {
    form,
    setForm,
    set: assignField,
  } = useFormFields(
    keptRoleForms.read().assignment ?? {
      role_id: "",
      subject_type: "employee",
      subject_id: "",
      subject_label: "",
      machines: "",
    },
  );
  const draftRef = useRef(draft);
  draftRef.current = draft;
  useEffect(() => {
    keptRoleForms.write({ draft, opened, assignment: form });
  }, [draft, opened, form]);
  const [filter, setFilter] = useState("");
  const numbers = useMemo(() => new Intl.NumberFormat(bcp47), [bcp47]);

  // Each write reloads, beside the refresh button: an earlier reload answering last is dropped.
  const loadOrder = useAnswerOrder();
  const load = useCallback(async () => {
    setLoading(true);
    const asked = loadOrder();
    const [roleList, assignmentList, historyList, snapshot] = await Promise.allSettled([
      api.rolesList(),
      api.roleAssignmentsList(),
      api.rolesHistory({ query: { limit: 150 } }) as Promise<RoleHistoryEntry[]>,
      api.monitorSnapshot() as Promise<HostSnapshot>,
    ]);
    if (asked.newest()) setLoading(false);
    if (!asked.show()) return;
    if (roleList.status === "fulfilled" && assignmentList.status === "fulfilled") {
      setRoles(roleList.value);
      setAssignments(assignmentList.value);
      setLoadError(null);
      writeViewCache(kCacheKey, { roles: roleList.value, assignments: assignmentList.value });
      // The role being edited was deleted meanwhile (another window, the delete button): its
      // editor ends and says so, since a save would make the deleted role again.
      const editing = draftRef.current?.role.id;
      if (editing && !roleList.value.some((role) => role.id === editing)) {
        setDraft(null);
        setOpened(null);
        toast(
          tr("Ez a szerepkör nem található vagy már törölve lett.", "This role was not found or has been deleted."),
        );
      }
      // The form takes the first role when it has none, or when its role was deleted meanwhile.
      const held = (id: string) => roleList.value.some((role) => role.id === id);
      setForm((old) =>
        held(old.role_id) || (!old.role_id && !roleList.value.length)
          ? old
          : { ...old, role_id: roleList.value[0]?.id ?? "" },
      );
    } else {
      const failed = roleList.status === "rejected" ? roleList : (assignmentList as PromiseRejectedResult);
      setLoadError(errorText(failed.reason));
    }
    // A history that could not be read keeps what it showed, and says why instead of "no entries".
    if (historyList.status === "fulfilled") setHistory(historyList.value);
    setHistoryError(historyList.status === "rejected" ? errorText(historyList.reason) : "");
    setHost(snapshot.status === "fulfilled" ? snapshot.value : null);
  }, [setForm, loadOrder, toast, tr]);

  useEffect(() => {
    void load();
  }, [load]);

  const saveRole = async (role: RoleDefinition) => {
    const body = roleBody(role);
    return role.id ? api.rolesUpdate(role.id, { body }) : api.rolesCreate({ body });
  };

  const savingRole = useBusyAction(toast);
  const saveDraft = async () => {
    if (!draft || !draft.role.name.trim()) return;
    const role = {
      ...draft.role,
      storage_targets: splitTargets(draft.targets),
      ai_daily_token_limit: tokenLimit(draft.daily),
      ai_monthly_token_limit: tokenLimit(draft.monthly),
    };
    // One save at a time: a second press while the first is stored would make a twin role.
    await savingRole.run(async () => {
      await saveRole(role);
      openDraft(null);
      toast(tr("Szerepkör elmentve", "Role saved"));
      await load();
    });
  };

  const deleteRole = (role: RoleDefinition) =>
    orToastFailure(toast, async () => {
      await api.rolesDelete(role.id);
      // Its own editor goes with it, without a second word.
      if (draftRef.current?.role.id === role.id) {
        draftRef.current = null;
        setDraft(null);
        setOpened(null);
      }
      toast(trf("Szerepkör törölve: {0}", "Role deleted: {0}", [serviceText(role.name, tr)]));
      await load();
    });

  const toggleChip = async (role: RoleDefinition, kind: "allowed_modules" | "allowed_widgets", id: string) => {
    try {
      await saveRole({ ...role, [kind]: toggled(role[kind], id) });
    } catch {
      // A failed toggle shows nothing; the reload shows what is stored.
    }
    await load();
  };

  // One assignment per press: a second press while the first is stored would grant it twice.
  const assigning = useBusyAction(toast);
  const saveAssignment = async () => {
    if (!form.subject_id.trim() || !form.role_id) return;
    await assigning.run(async () => {
      await api.roleAssignmentsCreate({ body: assignmentBody(form) });
      setForm((old) => ({ ...old, subject_id: "", subject_label: "", machines: "" }));
      toast(tr("Hozzárendelés mentve", "Role assignment saved"));
      await load();
    });
  };

  const deleteAssignment = async (assignment: RoleAssignment) => {
    try {
      await api.roleAssignmentsDelete(assignment.id);
    } catch {
      // Nothing to show: the reload tells what is stored.
    }
    await load();
  };

  const edit = (role: RoleDefinition) =>
    openDraft({
      role,
      targets: role.storage_targets.join("\n"),
      daily: String(role.ai_daily_token_limit),
      monthly: String(role.ai_monthly_token_limit),
    });

  // A built-in role's stored name is the service's Hungarian text: named in the page's language,
  // as on its card.
  const roleName = (id: string) => {
    const name = roles.find((role) => role.id === id)?.name;
    return name ? serviceText(name, tr) : undefined;
  };
  const shownHistory = filterHistory(history, filter, (code) => auditActionText(code, tr));
  const tabs: [Tab, string][] = [
    ["matrix", trf("Szerepkör Mátrix ({0})", "Role Matrix ({0})", [roles.length])],
    ["assignments", trf("Hozzárendelések ({0})", "Assignments ({0})", [assignments.length])],
    ["workspaces", tr("Munkatér Sablonok", "Role Workspaces")],
    ["history", trf("Napló: Ki/Mit/Hol ({0})", "History Audit ({0})", [history.length])],
  ];

  return (
    <section className="storage-view roles-view" data-testid="roles-view">
      <header className="st-head">
        <KeyRound size={18} />
        <strong>Gantrell</strong>
        <span className="fc-muted" data-testid="roles-counts">
          {trf("{0} szerepkör · {1} hozzárendelés", "{0} roles · {1} assignments", [roles.length, assignments.length])}
        </span>
        {host && (
          <span className="fc-muted">
            {trf(
              "Gazdagép kapacitás (Kelvastrope): {0} · {1} GB RAM · {2}",
              "Host capacity (Kelvastrope): {0} · {1} GB RAM · {2}",
              [
                host.cpu_brand ?? "",
                Math.round((host.ram_total_bytes ?? 0) / 1024 ** 3),
                host.ssid_or_adapter || host.primary_lan_ip || "LAN",
              ],
            )}
          </span>
        )}
        <button type="button" onClick={() => void load()} disabled={loading} title={tr("Frissítés", "Refresh")}>
          <RefreshCw size={14} />
        </button>
      </header>
      <p className="fc-muted roles-advisory" data-testid="roles-advisory">
        {tr(
          "A szerepkörök tájékoztató jellegűek: a szolgáltatás csak ott ellenőrzi őket, ahol egy kérés szerepkört vagy alanyt nevez meg. Nem hozzáférés-védelem; a gépeket az API-token és a P2P azonosítás védi.",
          "Roles are advisory: the service checks them only where a request names a role or a subject. They are not access control; the API token and the peer proofs protect the machines.",
        )}
      </p>
      {loadError && (
        <p className="fc-error-text" data-testid="roles-load-error">
          {loadError}
        </p>
      )}
      <TabStrip
        as="nav"
        className="boxed-tabs roles-tabs"
        tabs={tabs.map(([id, label]) => ({ id, label, testId: `roles-tab-${id}` }))}
        value={tab}
        onChange={setTab}
      />

      {tab === "matrix" && (
        <div className="st-body">
          <div className="fc-chips">
            <button
              type="button"
              className="primary"
              data-testid="roles-new"
              onClick={() => openDraft({ role: newRoleDraft(), targets: "", daily: "50000", monthly: "1000000" })}
            >
              {tr("Új szerepkör", "New role")}
            </button>
          </div>
          {draft && (
            <SubmitForm className="fc-card st-form" testId="roles-editor" onSubmit={() => void saveDraft()}>
              <LabelledTextInput
                label={tr("Név", "Name")}
                required
                testId="roles-editor-name"
                value={draft.role.name}
                onValue={(name) => editRole({ name })}
              />
              <ChoiceField
                label={tr("Alany típusa", "Subject type")}
                value={draft.role.subject_type}
                onChange={(subject_type) => editRole({ subject_type })}
                choices={kSubjectTypes}
              />
              <LabelledTextInput
                label={tr("Leírás", "Description")}
                value={draft.role.description}
                onValue={(description) => editRole({ description })}
              />
              <ChoiceField
                label={tr("Gép-hozzáférés", "Machine access")}
                testId="roles-editor-machine"
                value={draft.role.machine_access_level}
                onChange={(machine_access_level) => editRole({ machine_access_level })}
                choices={kMachineAccess}
              />
              <ChoiceField
                label={tr("Tárhely hatókör", "Storage scope")}
                value={draft.role.storage_scope_kind}
                onChange={(storage_scope_kind) => editRole({ storage_scope_kind })}
                choices={kStorageScopes}
              />
              <LabelledTextArea
                label={tr("Útvonalak (soronként vagy vesszővel)", "Targets (one per line or comma-separated)")}
                value={draft.targets}
                onValue={(targets) => setDraft({ ...draft, targets })}
              />
              <Checkbox
                className="st-row"
                checked={draft.role.ai_model_allowed}
                onChange={(ai_model_allowed) => editRole({ ai_model_allowed })}
                label={tr("AI engedélyezve", "AI allowed")}
              />
              {(
                [
                  ["daily", tr("Napi token limit", "Daily token limit"), "roles-editor-daily"],
                  ["monthly", tr("Havi token limit", "Monthly token limit"), undefined],
                ] as const
              ).map(([key, label, testId]) => (
                <label key={key}>
                  {label}
                  <TextInput
                    type="number"
                    min={0}
                    testId={testId}
                    value={draft[key]}
                    onValue={(limit) => setDraft({ ...draft, [key]: limit })}
                  />
                </label>
              ))}
              <div className="fc-chips">
                {kChannelFlags.map(([key, hu, en]) => (
                  <Checkbox
                    key={key}
                    className="st-row"
                    checked={draft.role.channel_perms[key]}
                    onChange={(checked) => editRole({ channel_perms: { ...draft.role.channel_perms, [key]: checked } })}
                    label={tr(hu, en)}
                  />
                ))}
              </div>
              <div className="fc-chips">
                <button
                  type="submit"
                  className="primary"
                  data-testid="roles-editor-save"
                  disabled={!draft.role.name.trim() || savingRole.busy}
                >
                  {tr("Mentés", "Save")}
                </button>
                <button type="button" onClick={() => openDraft(null)}>
                  {tr("Mégse", "Cancel")}
                </button>
              </div>
            </SubmitForm>
          )}
          {loading && roles.length === 0 && (
            <>
              <div className="fc-card roles-placeholder" />
              <div className="fc-card roles-placeholder" />
            </>
          )}
          {roles.map((role) => {
            const [aiFirst, aiSecond] = aiSummary(role, tr, (n) => numbers.format(n));
            return (
              <article
                key={role.id}
                className="fc-card roles-card"
                style={{ borderLeftColor: role.color || "#2563EB" }}
                data-testid="roles-card"
              >
                <div className="st-row">
                  <strong className="st-grow">{serviceText(role.name, tr)}</strong>
                  <span className="fc-badge">{labelOf(kSubjectTypes, role.subject_type, tr)}</span>
                  <span className="fc-badge">{labelOf(kMachineAccess, role.machine_access_level, tr)}</span>
                  <button type="button" title={tr("Szerkesztés", "Edit")} onClick={() => edit(role)}>
                    <Pencil size={14} />
                  </button>
                  <button
                    type="button"
                    className="danger"
                    title={tr("Törlés", "Delete")}
                    data-testid="roles-delete"
                    onClick={() => void deleteRole(role)}
                  >
                    <Trash2 size={14} />
                  </button>
                </div>
                {role.description && <p className="fc-muted">{serviceText(role.description, tr)}</p>}
                <div className="roles-dimensions">
                  <span>{storageSummary(role, tr)}</span>
                  <span data-testid="roles-ai">
                    {aiFirst} <span className="fc-muted">{aiSecond}</span>
                  </span>
                  <span>{channelSummary(role.channel_perms, tr)}</span>
                  <span>{trf("{0} látható modul", "{0} visible modules", [role.allowed_modules.length])}</span>
                </div>
              </article>
            );
          })}
        </div>
      )}

      {tab === "assignments" && (
        <div className="st-body">
          <SubmitForm className="fc-card st-form" testId="roles-assign-form" onSubmit={() => void saveAssignment()}>
            <Select
              value={form.role_id}
              onChange={assignField("role_id")}
              options={roles.map((role) => ({ value: role.id, label: serviceText(role.name, tr) }))}
            />
            <Select
              value={form.subject_type}
              onChange={assignField("subject_type")}
              options={choiceOptions(kSubjectTypes, tr)}
            />
            <TextInput
              required
              testId="roles-assign-subject"
              placeholder={tr("E-mail, azonosító vagy agent id", "E-mail, identity id or agent id")}
              value={form.subject_id}
              onValue={assignField("subject_id")}
            />
            <TextInput
              placeholder={tr("Megjelenített név", "Display label")}
              value={form.subject_label}
              onValue={assignField("subject_label")}
            />
            <TextInput
              placeholder={tr("Gépek (vesszővel)", "Machines (comma-separated)")}
              value={form.machines}
              onValue={assignField("machines")}
            />
            <button
              type="submit"
              className="primary"
              data-testid="roles-assign-save"
              disabled={!form.subject_id.trim() || assigning.busy}
            >
              {tr("Hozzárendelés", "Assign")}
            </button>
          </SubmitForm>
          {assignments.length === 0 && !loadError && (
            <p className="fc-muted">
              {tr(
                "Még nincs egyedi hozzárendelés. A fenti űrlapon köthetsz felhasználót, céget vagy AI agentet szerepkörhöz.",
                "No assignments yet. Bind a user, supplier, client or AI agent above.",
              )}
            </p>
          )}
          {assignments.map((assignment) => (
            <div key={assignment.id} className="fc-card st-row roles-assignment" data-testid="roles-assignment">
              {assignment.subject_type === "ai_agent" ? <Bot size={16} /> : <UserRound size={16} />}
              <span className="st-grow">
                <strong>{assignment.subject_label || assignment.subject_id}</strong>{" "}
                <span className="fc-muted fc-mono">{assignment.subject_id}</span>{" "}
                {roleName(assignment.role_id) && <span className="fc-badge">{roleName(assignment.role_id)}</span>}
                <br />
                <span className="fc-muted">
                  {assignment.machine_ids.length
                    ? trf("Gépek: {0}", "Machines: {0}", [assignment.machine_ids.join(", ")])
                    : tr("Összes engedélyezett gépre érvényes", "Applies across allowed machines")}
                </span>
              </span>
              <button type="button" className="danger" onClick={() => void deleteAssignment(assignment)}>
                <Trash2 size={14} />
              </button>
            </div>
          ))}
        </div>
      )}

      {tab === "workspaces" && (
        <div className="st-body">
          {roles.map((role) => (
            <article key={role.id} className="fc-card roles-workspace" data-testid="roles-workspace">
              <div className="st-row">
                <strong className="st-grow">{serviceText(role.name, tr)}</strong>
                <span className="fc-muted">
                  {trf("{0} modul · {1} widget", "{0} modules · {1} widgets", [
                    role.allowed_modules.length,
                    role.allowed_widgets.length,
                  ])}
                </span>
                <button
                  type="button"
                  className="primary"
                  onClick={() => props.onCreateRoleWorkspace?.(role.name, role.allowed_modules, role.allowed_widgets)}
                >
                  {tr("Munkatér létrehozása", "Create workspace")}
                </button>
              </div>
              <div className="fc-chips">
                {[
                  ...kModules.map(([id, label]) => ({
                    kind: "allowed_modules" as const,
                    id,
                    label,
                    testId: `roles-module-${id}`,
                  })),
                  ...kWidgets.map(([id, hu, en]) => ({
                    kind: "allowed_widgets" as const,
                    id,
                    label: tr(hu, en),
                    testId: undefined,
                  })),
                ].map(({ kind, id, label, testId }) => (
                  <button
                    key={`${kind}:${id}`}
                    type="button"
                    className={role[kind].includes(id) ? "on" : ""}
                    data-testid={testId}
                    onClick={() => void toggleChip(role, kind, id)}
                  >
                    {role[kind].includes(id) ? "✓ " : ""}
                    {label}
                  </button>
                ))}
              </div>
            </article>
          ))}
        </div>
      )}

      {tab === "history" && (
        <div className="st-body">
          <TextInput
            className="st-filter"
            testId="roles-history-filter"
            placeholder={tr("Szűrés", "Filter")}
            value={filter}
            onValue={setFilter}
          />
          {historyError && <ReadFailure error={historyError} onRetry={() => void load()} />}
          {shownHistory.length === 0 && !historyError && (
            <p className="fc-muted">
              {tr("Nincs megjeleníthető naplóbejegyzés.", "No audit history entries matched.")}
            </p>
          )}
          {shownHistory.map((entry) => (
            <div key={entry.seq} className="fc-card roles-history-entry" data-testid="roles-history-entry">
              <div className="st-row">
                <strong>#{entry.seq}</strong>
                <span className="st-grow">
                  {auditActionText(entry.what, tr)} <span className="fc-muted fc-mono">{entry.target}</span>
                </span>
                <span className="fc-muted">{new Date(entry.ts_ms).toLocaleString(bcp47)}</span>
              </div>
              <span className="fc-muted">
                {tr("Ki:", "Who:")} {entry.who} · {tr("Hol:", "Where:")}{" "}
                {entry.where_host || tr("helyi gép", "this machine")} · {tr("Hogyan:", "How:")} {entry.how}
              </span>
            </div>
          ))}
        </div>
      )}
    </section>
  );
}

/** A labelled drop-down of one of the role's fixed choices. */
function ChoiceField({
  label,
  value,
  onChange,
  choices,
  testId,
}: {
  label: string;
  value: string;
  onChange: (value: string) => void;
  choices: Parameters<typeof choiceOptions>[0];
  testId?: string;
}) {
  const { tr } = useI18n();
  return (
    <label>
      {label}
      <Select testId={testId} value={value} onChange={onChange} options={choiceOptions(choices, tr)} />
    </label>
  );
}
