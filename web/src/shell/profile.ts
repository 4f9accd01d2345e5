// The profile document as the page builds it from its state and applies it back.
import { APP_ID, CLOUD_SYNC_ENDPOINT, IDENTITY_SERVICE_URL } from "./build-settings";
import { CONFLICT_POLICIES, type Workspace } from "./workspaces";
import { DATA_PARTS, SETTINGS_PARTS } from "../views/settings/profile-parts";

export interface EditorPrefs {
  autosave: boolean;
  confirm_unsaved_close: boolean;
  csv_colorize: boolean;
  font_size: number;
  editor_mode: string;
}

export const DEFAULT_EDITOR_PREFS: EditorPrefs = {
  autosave: true,
  confirm_unsaved_close: true,
  csv_colorize: true,
  font_size: 13,
  editor_mode: "standard",
};

export interface FrameSettings {
  theme: "light" | "dark";
  language: string;
  show_hidden: boolean;
  verify_after_copy: boolean;
  conflict_policy: string;
  layout_mode: "dual" | "triple" | "focus";
  view_mode: "list" | "compact" | "grid";
  sync_nav: boolean;
  active_workspace_id: string | null;
  installed_apps: string[];
  pinned_widgets: string[];
}

type Doc = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any

// The mask has a flag for each part the settings' profile tab offers.
const kMaskKeys = [...SETTINGS_PARTS, ...DATA_PARTS];
const kServiceSections = ["superapp_snapshot", "transfer_states", "transfer_audit", "brindlet_presets"];
const kLegacySyncHost = "sync.legacy.quendrial.eu";

/** The document's cloud endpoint, or the default one when it names none, the legacy host or the
 *  identity service's domain. */
export function cloudEndpointFor(document: Doc | null | undefined): string {
  const url = String(document?.cloud_endpoint_url ?? "").trim();
  const identityHost = new URL(IDENTITY_SERVICE_URL).hostname;
  if (url === "" || url.includes(kLegacySyncHost) || url.includes(identityHost)) return CLOUD_SYNC_ENDPOINT;
  return url;
}

function pick<T>(section: Doc | undefined, key: string, fallback: T): T {
  return section && section[key] !== undefined ? (section[key] as T) : fallback;
}

export interface ProfileInputs {
  settings: FrameSettings;
  workspaces: Workspace[];
  hotlist: unknown[];
  editorPrefs: EditorPrefs;
  accountSub: string | null;
  syncDashboard: { device_name?: string; sync_interval_secs?: number } | null;
}

export function buildProfile(document: Doc | null, inputs: ProfileInputs): Doc {
  const doc = document ?? {};
  const sections = (doc.sections ?? {}) as Doc;
  const mask = (doc.sync_mask ?? {}) as Doc;
  const apps = (sections.app_settings ?? {}) as Doc;
  const { settings, editorPrefs } = inputs;
  const syncPrefs = (sections.sync_prefs ?? {}) as Doc;
  return {
    schema_version: 1,
    app_id: APP_ID,
    updated_at_ms: doc.updated_at_ms ?? 0,
    account_sub: inputs.accountSub ?? doc.account_sub ?? null,
    cloud_endpoint_url: cloudEndpointFor(doc),
    etag: doc.etag ?? null,
    terms_acceptance: doc.terms_acceptance ?? null,
    sync_mask: {
      ...Object.fromEntries(kMaskKeys.map((key) => [key, typeof mask[key] === "boolean" ? mask[key] : true])),
      cloud_sync_enabled: typeof mask.cloud_sync_enabled === "boolean" ? mask.cloud_sync_enabled : false,
    },
    sections: {
      // Sections the service itself keeps in the document travel on unchanged: a document
      // without them would erase them when it is saved.
      ...Object.fromEntries(
        kServiceSections.filter((key) => sections[key] !== undefined).map((key) => [key, sections[key]]),
      ),
      general: { ...settings },
      workspaces: inputs.workspaces,
      hotlist: inputs.hotlist,
      locales: sections.locales ?? [],
      sync_prefs: {
        device_name: inputs.syncDashboard?.device_name ?? syncPrefs.device_name ?? "",
        sync_interval_secs: inputs.syncDashboard?.sync_interval_secs ?? syncPrefs.sync_interval_secs ?? 30,
      },
      editor_prefs: { ...editorPrefs },
      app_settings: {
        varmello: {
          dual_pane_default: pick(apps.varmello, "dual_pane_default", true),
          show_hidden: pick(apps.varmello, "show_hidden", settings.show_hidden),
          verify_blake3: pick(apps.varmello, "verify_blake3", settings.verify_after_copy),
          default_conflict_policy: pick(apps.varmello, "default_conflict_policy", settings.conflict_policy),
        },
        lintorve: {
          autosave: pick(apps.lintorve, "autosave", editorPrefs.autosave),
          confirm_unsaved_close: pick(apps.lintorve, "confirm_unsaved_close", editorPrefs.confirm_unsaved_close),
          csv_colorize: pick(apps.lintorve, "csv_colorize", editorPrefs.csv_colorize),
          font_size: pick(apps.lintorve, "font_size", editorPrefs.font_size),
          editor_mode: pick(apps.lintorve, "editor_mode", editorPrefs.editor_mode),
          show_project_explorer: pick(apps.lintorve, "show_project_explorer", true),
        },
        haldervinor: {
          default_view: pick(apps.haldervinor, "default_view", "kanban"),
          auto_record_agent_talk: pick(apps.haldervinor, "auto_record_agent_talk", true),
          auto_link_project_folders: pick(apps.haldervinor, "auto_link_project_folders", true),
        },
        murrowen: {
          ...(apps.murrowen ?? {}),
          default_lang: pick(apps.murrowen, "default_lang", settings.language),
          auto_translate: pick(apps.murrowen, "auto_translate", false),
          record_agent_sessions: pick(apps.murrowen, "record_agent_sessions", true),
        },
        cobrelane: {
          auto_scan_on_mount: pick(apps.cobrelane, "auto_scan_on_mount", false),
          verify_bitrot_blake3: pick(apps.cobrelane, "verify_bitrot_blake3", true),
          include_in_cloud_inventory: pick(apps.cobrelane, "include_in_cloud_inventory", false),
        },
        corvastine: {
          allow_unattended: pick(apps.corvastine, "allow_unattended", false),
          default_kind: pick(apps.corvastine, "default_kind", "desktop"),
        },
        thaddrien: {
          ollama_url: pick(apps.thaddrien, "ollama_url", "http://127.0.0.1:11434"),
          mlx_url: pick(apps.thaddrien, "mlx_url", "http://127.0.0.1:8080"),
          mcp_http_enabled: pick(apps.thaddrien, "mcp_http_enabled", true),
          mcp_auto_log_murrowen: pick(apps.thaddrien, "mcp_auto_log_murrowen", true),
        },
        vault: {
          auto_lock_minutes: pick(apps.vault, "auto_lock_minutes", 15),
          require_321_alerts: pick(apps.vault, "require_321_alerts", true),
        },
      },
    },
  };
}

/** What the general section of a document changes in the frame: only values the frame knows. */
export function generalSettingsOf(document: Doc | null): Partial<FrameSettings> {
  const general = document?.sync_mask?.general === false ? null : document?.sections?.general;
  if (!general || typeof general !== "object") return {};
  const out: Partial<FrameSettings> = {};
  if (general.theme === "dark" || general.theme === "light") out.theme = general.theme;
  if (typeof general.language === "string" && general.language) out.language = general.language;
  if (typeof general.show_hidden === "boolean") out.show_hidden = general.show_hidden;
  if (typeof general.verify_after_copy === "boolean") out.verify_after_copy = general.verify_after_copy;
  if ((CONFLICT_POLICIES as readonly string[]).includes(general.conflict_policy))
    out.conflict_policy = general.conflict_policy;
  if (["dual", "triple", "focus"].includes(general.layout_mode)) out.layout_mode = general.layout_mode;
  if (["list", "compact", "grid"].includes(general.view_mode)) out.view_mode = general.view_mode;
  if (typeof general.sync_nav === "boolean") out.sync_nav = general.sync_nav;
  if (Array.isArray(general.installed_apps)) out.installed_apps = general.installed_apps;
  if (Array.isArray(general.pinned_widgets)) out.pinned_widgets = general.pinned_widgets;
  if (typeof general.active_workspace_id === "string") out.active_workspace_id = general.active_workspace_id;
  return out;
}

export interface HotlistItem {
  uri: string;
  label: string;
}

export const kHotlistLimit = 20;

/** The file commander's values that travel in the profile document: the layout, view mode and
 *  synchronised-navigation switch in its general section, the hotlist in its own section. */
export interface CommanderPrefs {
  layout_mode: FrameSettings["layout_mode"];
  view_mode: FrameSettings["view_mode"];
  sync_nav: boolean;
  hotlist: HotlistItem[];
}

/** A hotlist as stored anywhere: items with a location text, the label defaulting to it; at most
 *  the first 20, each location once. */
export function normalizeHotlist(value: unknown): HotlistItem[] {
  if (!Array.isArray(value)) return [];
  const seen = new Set<string>();
  const out: HotlistItem[] = [];
  for (const item of value) {
    if (!item || typeof item !== "object" || typeof item.uri !== "string" || item.uri === "" || seen.has(item.uri))
      continue;
    seen.add(item.uri);
    out.push({ uri: item.uri, label: typeof item.label === "string" && item.label !== "" ? item.label : item.uri });
    if (out.length === kHotlistLimit) break;
  }
  return out;
}

/** What a document sets of the commander's values, by its sync mask: the general values only
 *  when the mask leaves `general` on, the hotlist only when it leaves `hotlist` on. */
export function commanderPrefsOf(document: Doc | null): Partial<CommanderPrefs> {
  const general = generalSettingsOf(document);
  const out: Partial<CommanderPrefs> = {};
  if (general.layout_mode) out.layout_mode = general.layout_mode;
  if (general.view_mode) out.view_mode = general.view_mode;
  if (general.sync_nav !== undefined) out.sync_nav = general.sync_nav;
  const hotlist = document?.sync_mask?.hotlist === false ? undefined : document?.sections?.hotlist;
  if (Array.isArray(hotlist)) out.hotlist = normalizeHotlist(hotlist);
  return out;
}

/** The document with the given commander values written into it (a new object; every other
 *  member and section as it was). */
export function withCommanderPrefs(document: Doc, prefs: Partial<CommanderPrefs>): Doc {
  const sections = (document.sections ?? {}) as Doc;
  const general = { ...(sections.general ?? {}) } as Doc;
  if (prefs.layout_mode !== undefined) general.layout_mode = prefs.layout_mode;
  if (prefs.view_mode !== undefined) general.view_mode = prefs.view_mode;
  if (prefs.sync_nav !== undefined) general.sync_nav = prefs.sync_nav;
  const next: Doc = { ...sections, general };
  if (prefs.hotlist !== undefined) next.hotlist = normalizeHotlist(prefs.hotlist);
  return { ...document, sections: next };
}

/** Whether a cloud pull failed only because the account has nothing in the cloud yet: the
 *  service's 404. The words are not read: a copy that cannot be decrypted (423) also speaks of
 *  the cloud snapshot, and a push after it would replace that copy. */
export function nothingInCloud(failure: unknown): boolean {
  return (failure as { status?: number } | null)?.status === 404;
}
