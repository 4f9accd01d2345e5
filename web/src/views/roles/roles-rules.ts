// The roles view's rules: the records it edits, the label tables, the card summaries and the
// request bodies. Kept apart from the component so they can be tested without a page.
import type { RoleAssignmentDto, RoleChannelPermsDto, RoleDefinitionDto } from "../../generated/records";
import { commaList } from "../../helpers/typed-lists";

export type ChannelPerms = RoleChannelPermsDto;

/** A role as stored, or as the editor drafts it before the service has stamped it. */
export type RoleDefinition = Omit<RoleDefinitionDto, "created_at_ms" | "updated_at_ms"> &
  Partial<Pick<RoleDefinitionDto, "created_at_ms" | "updated_at_ms">>;

export type RoleAssignment = RoleAssignmentDto;

export interface RoleHistoryEntry {
  seq: number;
  ts_ms: number;
  who: string;
  what: string;
  where_host: string;
  how: string;
  target: string;
}

type Label = readonly [id: string, hu: string, en: string];

export const kSubjectTypes: readonly Label[] = [
  ["owner_company", "Tulajdonos cég", "Owner Company"],
  ["owner_user", "Tulajdonos személy", "Owner User"],
  ["user", "Felhasználó", "User"],
  ["workspace", "Munkatér", "Workspace"],
  ["employee", "Munkavállaló", "Employee"],
  ["supplier", "Beszállító / Alvállalkozó", "Supplier / Contractor"],
  ["client", "Ügyfél", "Client"],
  ["ai_agent", "AI Agent", "AI Agent"],
];

export const kMachineAccess: readonly Label[] = [
  ["full_remote", "Egész gépet lát & módosít bárhol", "Full Machine View & Edit Anywhere"],
  ["full_lan_only", "Egész gépet lát & módosít csak helyi LAN-on", "Full View & Edit on Local LAN Only"],
  ["read_all", "Csak olvas minden adatot", "Read All Data Only"],
  ["presence_only", "Csak a gép jelenlétét látja", "Machine Presence Only"],
  ["hidden", "A gépet sem látja", "Hidden from Machine"],
];

export const kStorageScopes: readonly Label[] = [
  ["all_drives", "Összes meghajtó", "All Drives"],
  ["specific_drives", "Kiválasztott meghajtó(k)", "Specific Drive(s)"],
  ["single_folder", "Csak egy adott mappa", "Single Folder"],
  ["multi_folder", "Több kijelölt mappa", "Multiple Folders"],
  ["single_file", "Csak egy adott fájl", "Single File"],
  ["multi_file", "Kijelölt fájlok", "Multiple Files"],
  ["none", "Nincs fájlelérés", "No Storage Access"],
];

export const kWidgets: readonly Label[] = [
  ["storage-meter", "Tárhely mérő", "Storage Meter"],
  ["sync-pulse", "P2P Szinkron pulzus", "Sync Pulse"],
  ["blake3-quickcheck", "Brisquell BLAKE3 állapot", "Brisquell BLAKE3 Status"],
];

export const kModules: readonly (readonly [id: string, label: string])[] = [
  ["varmello", "Varmello"],
  ["brindlet", "Brindlet"],
  ["haldervinor", "Haldervinor"],
  ["tessorin", "Tessorin"],
  ["wendolary", "Wendolary"],
  ["murrowen", "Murrowen"],
  ["drives", "Cobrelane"],
  ["astrevina", "Astrevina"],
  ["kelvastrope", "Kelvastrope"],
  ["draevolinth", "Draevolinth"],
  ["gantrell", "Gantrell"],
  ["benthalursia", "Benthalursia"],
  ["tollevarmiquen", "Tollevarmiquen"],
  ["ysmerwood", "Ysmerwood"],
  ["palquinder", "Palquinder"],
  ["jorrimund", "Jorrimund"],
  ["thaddrien", "Thaddrien"],
  ["ustervane", "Ustervaine"],
  ["corvastine", "Corvastine"],
  ["sync", "P2P Sync"],
  ["vault", "VO Daduz"],
];

export const kChannelFlags: readonly (readonly [key: keyof ChannelPerms, hu: string, en: string])[] = [
  ["read", "Olvas", "Read"],
  ["draft", "Piszkozat", "Draft"],
  ["reply", "Válaszol", "Reply"],
  ["edit", "Szerkeszt", "Edit"],
  ["delete", "Töröl", "Delete"],
];

export type Tr = (hu: string, en: string) => string;

/** The label of `id` in `table`, or the id itself for a value the table does not know. */
export function labelOf(table: readonly Label[], id: string, tr: Tr): string {
  const row = table.find(([value]) => value === id);
  return row ? tr(row[1], row[2]) : id;
}

/** A label table as the choices of a drop-down, in the interface's language. */
export function choiceOptions(table: readonly Label[], tr: Tr): { value: string; label: string }[] {
  return table.map(([value, hu, en]) => ({ value, label: tr(hu, en) }));
}

export function newRoleDraft(): RoleDefinition {
  return {
    id: "",
    name: "",
    description: "",
    color: "#2563EB",
    subject_type: "employee",
    machine_access_level: "read_all",
    storage_scope_kind: "specific_drives",
    storage_targets: [],
    storage_actions: ["read"],
    ai_model_allowed: true,
    ai_allowed_models: [],
    ai_daily_token_limit: 50_000,
    ai_monthly_token_limit: 1_000_000,
    channel_perms: { read: true, draft: true, reply: false, edit: false, delete: false },
    allowed_modules: ["varmello", "wendolary", "haldervinor", "murrowen"],
    allowed_widgets: ["storage-meter"],
  };
}

/** Storage targets typed one per line or separated by commas. */
export function splitTargets(text: string): string[] {
  return text
    .split(/[\n,]/)
    .map((item) => item.trim())
    .filter((item) => item !== "");
}

/** A whole number of at least 0; anything else counts as 0, as does a number too large to be
 *  sent as an exact whole number (above 2^53 the service reads a float and refuses the save). */
export function tokenLimit(text: string): number {
  const value = Math.floor(Number(text));
  return Number.isSafeInteger(value) && value >= 0 ? value : 0;
}

/** The body of a role save: every field the service reads, none of the stored ones. */
export function roleBody(role: RoleDefinition): Omit<RoleDefinition, "id" | "created_at_ms" | "updated_at_ms"> {
  return {
    name: role.name,
    description: role.description,
    color: role.color,
    subject_type: role.subject_type,
    machine_access_level: role.machine_access_level,
    storage_scope_kind: role.storage_scope_kind,
    storage_targets: role.storage_targets,
    storage_actions: role.storage_actions,
    ai_model_allowed: role.ai_model_allowed,
    ai_allowed_models: role.ai_allowed_models,
    ai_daily_token_limit: role.ai_daily_token_limit,
    ai_monthly_token_limit: role.ai_monthly_token_limit,
    channel_perms: role.channel_perms,
    allowed_modules: role.allowed_modules,
    allowed_widgets: role.allowed_widgets,
  };
}

/** `id` taken out of `list` when present, else added at the end. */
export function toggled(list: readonly string[], id: string): string[] {
  return list.includes(id) ? list.filter((item) => item !== id) : [...list, id];
}

export function storageSummary(role: RoleDefinition, tr: Tr): string {
  const actions = role.storage_actions.length ? role.storage_actions.join(", ") : tr("Csak olvasás", "Read");
  const targets = role.storage_targets.length ? ` · ${role.storage_targets.length} ${tr("útvonal", "paths")}` : "";
  return `${labelOf(kStorageScopes, role.storage_scope_kind, tr)} · ${actions}${targets}`;
}

export function aiSummary(role: RoleDefinition, tr: Tr, format: (n: number) => string): [string, string] {
  let first: string;
  if (!role.ai_model_allowed) first = tr("AI letiltva", "AI Disabled");
  else if (role.ai_daily_token_limit > 0)
    first = tr("{0} token / nap", "{0} tokens / day").replace("{0}", format(role.ai_daily_token_limit));
  else first = tr("Korlátlan AI", "Unlimited AI");
  const second =
    role.ai_model_allowed && role.ai_monthly_token_limit > 0
      ? tr("Havi max: {0}", "Monthly max: {0}").replace("{0}", format(role.ai_monthly_token_limit))
      : tr("Gazdagép Kelvastrope alapján", "Bound by Kelvastrope host");
  return [first, second];
}

export function channelSummary(perms: ChannelPerms, tr: Tr): string {
  const set = kChannelFlags.filter(([key]) => perms[key]).map(([, hu, en]) => tr(hu, en));
  return set.length ? set.join(" · ") : tr("Tiltva", "None");
}

/** The assignment form's body: the trimmed subject, the label or else the id, the machines. */
export function assignmentBody(form: {
  role_id: string;
  subject_type: string;
  subject_id: string;
  subject_label: string;
  machines: string;
}) {
  const subject = form.subject_id.trim();
  return {
    role_id: form.role_id,
    subject_type: form.subject_type,
    subject_id: subject,
    subject_label: form.subject_label.trim() || subject,
    machine_ids: commaList(form.machines),
    workspace_ids: [] as string[],
    channel_ids: [] as string[],
  };
}

/** The entries whose fields hold the text, ignoring case; the action matches by its code and by
 *  the words the page shows for it (`actionWords`). */
export function filterHistory(
  entries: readonly RoleHistoryEntry[],
  text: string,
  actionWords: (code: string) => string = (code) => code,
): RoleHistoryEntry[] {
  const wanted = text.trim().toLowerCase();
  if (!wanted) return [...entries];
  return entries.filter((entry) =>
    [entry.who, entry.what, actionWords(entry.what), entry.where_host, entry.target, entry.how].some((value) =>
      (value ?? "").toLowerCase().includes(wanted),
    ),
  );
}
