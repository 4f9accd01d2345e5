// The per-module settings kept in the profile document's `sections.app_settings`: the panel's
// defaults, merged module by module under what the document holds.
export type Values = Record<string, unknown>;

export const kAppDefaults: Record<string, Values> = {
  varmello: {
    dual_pane_default: true,
    show_hidden: false,
    verify_blake3: true,
    default_conflict_policy: "overwrite_newer",
  },
  lintorve: {
    autosave: true,
    confirm_unsaved_close: true,
    csv_colorize: true,
    font_size: 13,
    editor_mode: "split",
    show_project_explorer: true,
  },
  haldervinor: { default_view: "kanban", auto_record_agent_talk: true, auto_link_project_folders: true },
  murrowen: { default_lang: "hu", auto_translate: false, record_agent_sessions: true },
  cobrelane: { auto_scan_on_mount: false, verify_bitrot_blake3: true, include_in_cloud_inventory: false },
  corvastine: { allow_unattended: false, default_kind: "desktop" },
  thaddrien: {
    ollama_url: "http://127.0.0.1:11434",
    mlx_url: "http://127.0.0.1:8080",
    mcp_http_enabled: true,
    mcp_auto_log_murrowen: true,
  },
  vault: { auto_lock_minutes: 15, require_321_alerts: true },
};

/** The document's module objects over the defaults; an absent module takes all defaults.
 *  `frame` gives the defaults that are the frame's own values (the file manager's show-hidden
 *  switch, verification and conflict policy of the active workspace), over the fixed ones. */
export function mergeAppSettings(stored: unknown, frame: Record<string, Values> = {}): Record<string, Values> {
  const source = stored && typeof stored === "object" ? (stored as Record<string, unknown>) : {};
  const out: Record<string, Values> = {};
  for (const [module, defaults] of Object.entries(kAppDefaults)) {
    const own = source[module];
    out[module] = { ...defaults, ...frame[module], ...(own && typeof own === "object" ? (own as Values) : {}) };
  }
  return out;
}

/** The defaults the active workspace gives the file manager's module object (its show-hidden
 *  switch, verification and conflict policy), where it has them. */
export function workspaceAppDefaults(
  showHidden: boolean | undefined,
  verify: boolean | undefined,
  conflict: string | undefined,
): Record<string, Values> {
  const varmello: Values = {};
  if (showHidden !== undefined) varmello.show_hidden = showHidden;
  if (verify !== undefined) varmello.verify_blake3 = verify;
  if (conflict) varmello.default_conflict_policy = conflict;
  return { varmello };
}

/**
 * A number typed into a bounded field: empty, non-numeric or not positive gives the default;
 * above the maximum gives the maximum. Values under the minimum are kept while the user types
 * ("1" on the way to "18"); the field's own min attribute flags them.
 */
export function boundedNumber(text: string, max: number, fallback: number): number {
  const value = Number(text);
  if (text.trim() === "" || !Number.isFinite(value) || value <= 0) return fallback;
  return Math.min(max, Math.round(value));
}
