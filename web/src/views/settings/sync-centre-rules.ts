// The cloud sync centre's pure rules: the categories with their size estimates, the wizard
// presets, the effective mask and the conflict table's differences.
type Mask = Record<string, boolean>;

export const kSyncCategories: Array<{ key: string; hu: string; en: string; kb: number; group: "prefs" | "data" }> = [
  { key: "general", hu: "Téma, nyelv és elrendezés", en: "Theme, language & layout", kb: 12, group: "prefs" },
  { key: "workspaces", hu: "Munkaterek és rögzített appok", en: "Workspaces & pinned apps", kb: 28, group: "prefs" },
  { key: "hotlist", hu: "Csillagozott mappák", en: "Starred folders", kb: 16, group: "prefs" },
  { key: "editor_prefs", hu: "Lintorve IDE beállítások", en: "Lintorve IDE prefs", kb: 14, group: "prefs" },
  { key: "app_settings", hu: "Alkalmazás beállítások", en: "App settings", kb: 24, group: "prefs" },
  { key: "projects", hu: "Projektek és feladatok", en: "Projects & tasks", kb: 420, group: "data" },
  { key: "notes", hu: "Wendolary jegyzetek", en: "Wendolary notes", kb: 360, group: "data" },
  { key: "contacts", hu: "Névjegyek", en: "Contacts directory", kb: 180, group: "data" },
  { key: "murrowen", hu: "Murrowen üzenetek", en: "Murrowen messages", kb: 540, group: "data" },
  { key: "agents", hu: "Ügynökök és promptok", en: "Agents & prompts", kb: 150, group: "data" },
  { key: "drives", hu: "Cobrelane leltár", en: "Cobrelane inventory", kb: 680, group: "data" },
  { key: "automations", hu: "Automatizmusok", en: "Automations", kb: 65, group: "data" },
  { key: "shares_tickets", hu: "Megosztási linkek és Vault", en: "Share links & Vault", kb: 120, group: "data" },
  { key: "remote_hosts", hu: "Távoli gépek", en: "Remote hosts", kb: 45, group: "data" },
];

const kMaskKeys = [...kSyncCategories.map((c) => c.key), "locales", "sync_prefs"];

/** The defaults used when the profile has no mask: every part on, cloud sync off. */
export function defaultMask(): Mask {
  const mask: Mask = { cloud_sync_enabled: false };
  for (const key of kMaskKeys) mask[key] = true;
  return mask;
}

export function effectiveMask(profileMask: unknown): Mask {
  return profileMask && typeof profileMask === "object"
    ? { ...defaultMask(), ...(profileMask as Mask) }
    : defaultMask();
}

export type Preset = "recommended" | "drives_only" | "prefs_only";

/** A preset turns cloud sync on and sets only the shown rows; "locales" and "sync_prefs" keep theirs. */
export function applyPreset(mask: Mask, preset: Preset): Mask {
  const next: Mask = { ...mask, cloud_sync_enabled: true };
  for (const category of kSyncCategories) {
    next[category.key] =
      preset === "recommended"
        ? true
        : preset === "drives_only"
          ? ["drives", "workspaces", "general"].includes(category.key)
          : category.group === "prefs";
  }
  return next;
}

/** The estimated size of the ticked rows, in KB. */
export function estimateKb(mask: Mask, desktop: boolean): number {
  return kSyncCategories
    .filter((c) => (desktop || c.key !== "drives") && mask[c.key])
    .reduce((sum, c) => sum + c.kb, 0);
}

/** The conflict table's difference cell: "+n", "-n" or "=". */
export function difference(local: number, cloud: number): { text: string; color?: string } {
  const delta = local - cloud;
  if (delta > 0) return { text: `+${delta}`, color: "#059669" };
  if (delta < 0) return { text: String(delta), color: "#dc2626" };
  return { text: "=" };
}

export const kDismissKey = "quendrial-login-nudge-dismissed-at";
export const kDismissMs = 604_800_000;

/** Whether the stay-local button shows: no dismissal, or one at least seven days old. */
export function showStayLocal(stored: string | null, now: number): boolean {
  const at = Number(stored);
  return !stored || !Number.isFinite(at) || now - at >= kDismissMs;
}

export const kWifiOnlyKey = "quendrial-mobile-wifi-only-sync";

/** The phone wizard's Wi-Fi-only switch: the stored "true" / "false", else on for the phone layout. */
export function wifiOnlyStart(stored: string | null, phone: boolean): boolean {
  if (stored === "true") return true;
  if (stored === "false") return false;
  return phone;
}

type Trf = (hu: string, en: string, args: unknown[]) => string;

/** A profile route's answer split into the profile document and what the merge of its module
 *  records says the user should know: share links whose file is missing on this machine and
 *  remote hosts without a PIN, stored as they came but not usable here, or a merge that failed. */
export function splitImportAnswer(
  answer: Record<string, unknown> | null | undefined,
  trf: Trf,
): { profile: Record<string, unknown> | null | undefined; notice: string } {
  if (!answer || typeof answer !== "object") return { profile: answer, notice: "" };
  const { superapp_import: stats, superapp_import_error: error, ...profile } = answer;
  const notes: string[] = [];
  if (typeof error === "string" && error !== "")
    notes.push(trf("A modulok adatai nem kerültek át: {0}", "The module records were not merged: {0}", [error]));
  if (stats && typeof stats === "object") {
    const { share_links_missing_target: links, remote_hosts_missing_pin: hosts } = stats as Record<string, unknown>;
    if (Array.isArray(links) && links.length > 0)
      notes.push(
        trf(
          "{0} megosztási link fájlja hiányzik ezen a gépen.",
          "{0} share links point to files missing on this machine.",
          [links.length],
        ),
      );
    if (Array.isArray(hosts) && hosts.length > 0)
      notes.push(trf("{0} távoli gépnek nincs PIN-kódja.", "{0} remote hosts have no PIN.", [hosts.length]));
  }
  return { profile, notice: notes.join(" ") };
}
