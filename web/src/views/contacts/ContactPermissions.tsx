// The dossier's permissions: the roles the entry holds (from its activity record) with their
// machine access, storage scope, AI quota, channel rights and modules, a revoke per role, and a
// role picker that grants a new one.
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import { useToastedAction } from "../../components/useToastedAction";
import { grantBody } from "../organigram/organigram-rules";
import type { Company, Person } from "./contact-rules";
import { AssignPicker, usePickList } from "./AssignPicker";
import { factLine } from "../../helpers/format";
import { codeLabel } from "../../helpers/code-label";
import { serviceText } from "../../helpers/service-texts";

export interface HeldRoleSummary {
  assignment_id: string;
  role_name: string;
  role_color: string;
  subject_type: string;
  machine_access_level: string;
  storage_scope_kind: string;
  ai_model_allowed: boolean;
  ai_daily_token_limit: number;
  channel_perms: { read: boolean; draft: boolean; reply: boolean; edit: boolean; delete: boolean };
  allowed_modules: string[];
}

/** The subject type a grant from the dossier falls back on when the role has none of its own. */
export function dossierSubjectType(person: Person | null, company: Company | null): string {
  if (!person && !company) return "ai_agent";
  if (company) {
    if (company.company_type === "supplier") return "supplier";
    return company.company_type === "own" ? "owner_company" : "client";
  }
  const tag = person?.role_tag ?? "";
  if (tag === "owner") return "owner_user";
  return tag === "supplier" || tag === "client" ? tag : "employee";
}

/** The dossier's own wording of the machine access levels. */
const kMachineAccess: Record<string, [string, string]> = {
  full_remote: ["Teljes irányítás bárhol", "Full Control Anywhere"],
  full_lan_only: ["Teljes LAN-on", "Full Control LAN"],
  read_all: ["Csak olvasás", "Read Only"],
  presence_only: ["Jelenlét", "Presence Only"],
  hidden: ["Rejtett", "Hidden"],
};

const kStorageScopes: Record<string, [string, string]> = {
  all_drives: ["Összes meghajtó", "All Drives"],
  specific_drives: ["Kijelölt meghajtók", "Specific Drives"],
  single_folder: ["Egy mappa", "Single Folder"],
  multi_folder: ["Több mappa", "Multiple Folders"],
  single_file: ["Egy fájl", "Single File"],
  multi_file: ["Kijelölt fájlok", "Multiple Files"],
  none: ["Nincs fájlelérés", "No File Access"],
};

const kChannelFlags = [
  ["read", "Olvas", "Read"],
  ["draft", "Piszkozat", "Draft"],
  ["reply", "Válasz", "Reply"],
  ["edit", "Szerkeszt", "Edit"],
  ["delete", "Töröl", "Delete"],
] as const;

export function ContactPermissions({
  roles,
  subjectId,
  subjectLabel,
  fallbackSubjectType,
  onChanged,
  showToast,
}: {
  roles: HeldRoleSummary[];
  subjectId: string;
  subjectLabel: string;
  fallbackSubjectType: string;
  onChanged: () => void;
  showToast: (text: string) => void;
}) {
  const { tr, bcp47 } = useI18n();
  const pick = usePickList(() => api.rolesList());
  // One change at a time: Assign and Revoke wait disabled until the running one is answered.
  const { busy, run } = useToastedAction(showToast);
  const assign = (role: NonNullable<typeof pick.picked>) =>
    void run(async () => {
      await api.roleAssignmentsCreate({
        body: grantBody(role, fallbackSubjectType, { id: subjectId, name: subjectLabel || subjectId }),
      });
      showToast(tr("Gantrell szerepkör hozzárendelve.", "Gantrell role assigned."));
      onChanged();
    });
  const revoke = (assignmentId: string) =>
    run(async () => {
      await api.roleAssignmentsDelete(assignmentId);
      showToast(tr("Jogosultság visszavonva.", "Role assignment revoked."));
      onChanged();
    });
  return (
    <section data-testid="dossier-permissions">
      <h4>
        {tr("Jogosultságok", "Permissions")} ({roles.length})
      </h4>
      <AssignPicker
        pick={pick}
        label={(role) => serviceText(role.name, tr)}
        testId="dossier-role-pick"
        assignTestId="dossier-role-assign"
        onAssign={assign}
        busy={busy}
      />
      <ul className="ct-history">
        {roles.map((role) => {
          const channels = kChannelFlags.filter(([key]) => role.channel_perms[key]).map(([, hu, en]) => tr(hu, en));
          return (
            <li
              key={role.assignment_id}
              data-testid="dossier-role"
              style={{ borderLeft: `3px solid ${role.role_color}` }}
            >
              <strong>{serviceText(role.role_name, tr)}</strong>{" "}
              <span className="fc-muted">
                {factLine([
                  role.subject_type,
                  codeLabel(kMachineAccess, role.machine_access_level, tr),
                  codeLabel(kStorageScopes, role.storage_scope_kind, tr),
                  role.ai_model_allowed
                    ? `${role.ai_daily_token_limit.toLocaleString(bcp47)} ${tr("token/nap", "tok/day")}`
                    : tr("Tiltva", "Disabled"),
                  channels.length ? channels.join(" · ") : "—",
                  role.allowed_modules.join(", "),
                ])}
              </span>{" "}
              <button
                type="button"
                data-testid="dossier-role-revoke"
                disabled={busy}
                onClick={() => void revoke(role.assignment_id)}
              >
                {tr("Visszavonás", "Revoke")}
              </button>
            </li>
          );
        })}
      </ul>
    </section>
  );
}
