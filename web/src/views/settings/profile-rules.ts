// The profile tab's pure rules: which mask boxes are checked, the end-to-end key line, the
// history entries' badges and sizes, the version conflict a failed request carries.
import { RequestFailure } from "../../shell/connection";
import { DATA_PARTS, SETTINGS_PARTS } from "./profile-parts";
import { kSyncCategories } from "./sync-centre-rules";

export { DATA_PARTS, SETTINGS_PARTS };

type Doc = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any
type Tr = (hu: string, en: string) => string;

/** The version conflict a failed profile request answers with, for the user to resolve. */
export function conflictOf(failure: unknown): Doc | undefined {
  const payload = failure instanceof RequestFailure ? (failure.payload as Doc | undefined) : undefined;
  return payload?.conflict || undefined;
}

/** What a profile request tells its panel: the busy flag, the line its answer says, a version
 *  conflict for resolving, any other failure, and that it is over (the history is reloaded). */
export interface ProfileRequestHandlers {
  setBusy: (on: boolean) => void;
  say: (line: string | null) => void;
  onConflict: (conflict: Doc) => void;
  onFailure: (failure: unknown) => void;
  after: () => void;
}

/** Runs a profile or history request: busy while it runs, its line said when it succeeds; a
 *  refusal that carries a version conflict is offered for resolving instead of told as a failure. */
export async function runProfileRequest(work: () => Promise<string | null>, handlers: ProfileRequestHandlers) {
  handlers.setBusy(true);
  try {
    handlers.say(await work());
  } catch (failure) {
    const found = conflictOf(failure);
    if (found) handlers.onConflict(found);
    else handlers.onFailure(failure);
  } finally {
    handlers.setBusy(false);
    handlers.after();
  }
}

/** A part's name for the user: the sync centre's category label, and for the two parts the centre
 *  does not list, labels of their own. */
export function maskPartLabel(part: string, tr: Tr): string {
  if (part === "locales") return tr("Egyéni nyelvek", "Custom languages");
  if (part === "sync_prefs") return tr("Szinkron beállítások", "Sync preferences");
  const category = kSyncCategories.find((c) => c.key === part);
  return category ? tr(category.hu, category.en) : part;
}

export function maskChecked(mask: Doc | undefined, part: string): boolean {
  return SETTINGS_PARTS.includes(part) ? mask?.[part] === true : mask?.[part] !== false;
}

/** The line under the key: a custom passphrase whose key file is damaged (the service's notice
 *  names the file and its copy), a custom passphrase, else the automatic key, else how to get
 *  one. */
export function keyLine(keyStatus: Doc | null | undefined, signedIn: boolean, tr: Tr): string {
  if (keyStatus?.key_damaged)
    return typeof keyStatus.damaged_file_notice === "string"
      ? keyStatus.damaged_file_notice
      : tr(
          "A Szinkron jelmondat kulcsfájlja sérült: amíg a jelmondatot újra meg nem adod vagy ki nem törlöd, semmi sem kerül titkosítva a felhőbe.",
          "The sync passphrase's key file is damaged: nothing is sealed for the cloud until you set the passphrase again or clear it.",
        );
  if (keyStatus?.custom_passphrase_set)
    return tr(
      "Saját Zero-Knowledge Szinkron Jelmondat aktív (ChaCha20-Poly1305) — automatikus felhőszinkron minden gépen.",
      "Custom Zero-Knowledge Sync Passphrase active (ChaCha20-Poly1305) — automatic cloud sync across devices.",
    );
  if (keyStatus?.auto_e2e_ready || signedIn)
    return tr(
      "Automatikus E2E titkosítás aktív (ChaCha20-Poly1305) — a jegyzetek, Murrowen és mentések a Vault külön nyitása nélkül is szinkronizálnak.",
      "Automatic E2E encryption active (ChaCha20-Poly1305) — Wendolary, Murrowen & backups sync seamlessly without unlocking your local Vault.",
    );
  return tr(
    "Lépj be Quendrial ID-vel (vagy adj meg egyedi Szinkron jelmondatot) az automatikus E2E felhőtitkosításhoz.",
    "Sign in with Quendrial ID (or set a custom Sync passphrase) for automatic E2E cloud encryption.",
  );
}

const kSources: Record<string, [string, string]> = {
  "manual-save": ["Mentés", "Save"],
  "manual-snapshot": ["Manuális", "Manual"],
  "pre-cloud-pull": ["Letöltés előtti", "Pre-Pull"],
  "pre-push-cloud-backup": ["Felhő másolat", "Cloud Backup"],
  "cloud-push": ["Feltöltés", "Push"],
  "pre-import": ["Import előtti", "Pre-Import"],
  "pre-restore": ["Visszaállítás előtti", "Pre-Restore"],
};

export function sourceBadge(source: string, tr: Tr): string {
  const known = kSources[source];
  return known ? tr(known[0], known[1]) : source;
}

/** A history entry's size: the larger of 1 and the rounded kilobytes, with " KB". */
export function historySize(bytes: number | null | undefined): string {
  return `${Math.max(1, Math.round((bytes ?? 0) / 1024))} KB`;
}

/** A drive's cloud mode: its own mode, else structure-only when it opted in, else off. */
export function driveMode(drive: Doc): string {
  const mode = drive?.share_policy?.cloud_sync_mode;
  if (typeof mode === "string" && mode !== "") return mode;
  return drive?.cloud_sync_opt_in ? "structure_only" : "off";
}

/** The profile document of a chosen snapshot file: a JSON object (a leading byte-order mark
 *  allowed); a file that does not parse, or holds anything else, gives none. */
export function profileFileDocument(text: string): Doc | null {
  try {
    const parsed: unknown = JSON.parse(text.replace(/^\uFEFF/, ""));
    return parsed !== null && typeof parsed === "object" && !Array.isArray(parsed) ? (parsed as Doc) : null;
  } catch {
    return null;
  }
}
