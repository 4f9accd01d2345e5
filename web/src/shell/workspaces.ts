// Workspaces as the page applies them: defaults and the mapping of stored pane folders to the
// machine the page runs on.

export interface Workspace {
  id: string;
  name?: string;
  description?: string;
  left_uri?: string;
  right_uri?: string;
  show_hidden?: boolean;
  theme?: string;
  language?: string;
  verify_after_copy?: boolean;
  conflict_policy?: string;
  installed_apps?: string[];
  pinned_widgets?: string[];
  color?: string;
  members?: unknown[];
  data_sources?: unknown[];
  marketplace_items?: unknown[];
  published_to_marketplace?: boolean;
}

export const CONFLICT_POLICIES = ["overwrite", "overwrite_newer", "skip", "rename"] as const;
export const DEFAULT_INSTALLED_APPS = ["viewer-editor", "archive-manager"];
export const DEFAULT_PINNED_WIDGETS = ["storage-meter"];

const kDriveLetter = /^local:\/\/\/?[A-Za-z]:/;

export function isDriveLetterUri(uri: string): boolean {
  return kDriveLetter.test(uri);
}

/** Whether a local URI names a folder of another kind of machine. */
export function isForeignUri(uri: string, driveLetters: boolean): boolean {
  if (!uri.startsWith("local://")) return false;
  if (driveLetters) {
    const path = uri.replace(/^local:\/\//, "");
    return ["/Users", "/home", "/Volumes", "/Applications", "/storage/emulated/"].some(
      (prefix) => path === prefix || path.startsWith(prefix.endsWith("/") ? prefix : `${prefix}/`),
    );
  }
  return isDriveLetterUri(uri);
}

export function mapPaneUri(uri: string | undefined, left: string, right: string, driveLetters: boolean): string {
  const fallbackLeft = left && !isForeignUri(left, driveLetters) ? left : "local:///";
  const fallbackRight = right && !isForeignUri(right, driveLetters) ? right : fallbackLeft;
  if (!uri) return fallbackLeft;
  if (!isForeignUri(uri, driveLetters)) return uri;
  return uri.split("/").includes("Varmello") ? fallbackRight : fallbackLeft;
}

export function workspaceIdFromName(name: string, now = Date.now()): string {
  const id = name
    .toLowerCase()
    .replace(/[^a-z0-9_-]+/g, "-")
    .replace(/^-+|-+$/g, "");
  return id || `ws-${now}`;
}

const kRoleAreaModules: Record<string, string> = {
  files: "varmello",
  notes: "wendolary",
  project: "haldervinor",
  talk: "murrowen",
  drive: "drives",
  monitor: "kelvastrope",
  agents: "thaddrien",
  models: "ustervane",
};

/** A role's areas as the modules of its workspace: mapped, without repeats, the file commander when empty. */
export function roleWorkspaceModules(areas: string[]): string[] {
  const modules = [...new Set(areas.map((area) => kRoleAreaModules[area] ?? area))];
  return modules.length > 0 ? modules : ["varmello"];
}
