// The parts of the profile document the settings forms edit, and how a save puts them on the
// service's current document: the profile tab and the sync centre edit the sync mask (and the
// cloud address), the apps tab the module settings. Everything else in the document (the
// service's own sections, what another window saved) comes from the copy read just before the
// write, never from the copy the form read when it opened.
type Doc = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any

const record = (value: unknown): Doc =>
  value !== null && typeof value === "object" && !Array.isArray(value) ? (value as Doc) : {};

/** `target` with the sync mask and the cloud address of `edited`, where it has them. */
export function withMaskEdits(target: Doc, edited: Doc | null | undefined): Doc {
  const next = { ...target };
  if (edited?.sync_mask !== undefined) next.sync_mask = edited.sync_mask;
  if (edited?.cloud_endpoint_url !== undefined) next.cloud_endpoint_url = edited.cloud_endpoint_url;
  return next;
}

/** `target` with the module settings of `edited`, where it has them. */
export function withAppSettingsEdits(target: Doc, edited: Doc | null | undefined): Doc {
  const settings = record(edited?.sections).app_settings;
  if (settings === undefined) return { ...target };
  return { ...target, sections: { ...record(target.sections), app_settings: settings } };
}
