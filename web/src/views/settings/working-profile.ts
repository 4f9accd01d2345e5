// The parts of the profile document the settings forms edit, and how a save puts them on the
// service's current document: the profile tab and the sync centre edit the sync mask (and the
// cloud address), the apps tab the module settings. Everything else in the document (the
// service's own sections, what another window saved) comes from the copy read just before the
// write, never from the copy the form read when it opened.
import { mergeAppSettings, type Values } from "./app-settings";
import { DATA_PARTS, maskChecked, SETTINGS_PARTS } from "./profile-rules";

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

/** Whether a sync mask part is on; a part the boxes do not name is on only when set true. */
const partOn = (mask: Doc | undefined, part: string) =>
  SETTINGS_PARTS.includes(part) || DATA_PARTS.includes(part) ? maskChecked(mask, part) : mask?.[part] === true;

/**
 * The forms whose edits the working profile holds and the document last read or saved lacks:
 * "profile" for the sync mask, "apps" for the module settings. Both are compared as the forms
 * show them (a mask box as ticked, a module setting over its default, `frame` the active
 * workspace's values), so a box ticked and unticked again holds no edit.
 */
export function unsavedProfileForms(
  working: Doc | null,
  stored: Doc | null,
  frame: Record<string, Values> = {},
): Array<"profile" | "apps"> {
  if (!working || !stored) return [];
  const forms: Array<"profile" | "apps"> = [];
  const masks = [record(working.sync_mask), record(stored.sync_mask)];
  const parts = new Set(masks.flatMap((mask) => Object.keys(mask)));
  if ([...parts].some((part) => partOn(masks[0], part) !== partOn(masks[1], part))) forms.push("profile");
  // A field only one side holds (the chat's notification fields the apps tab carries along) is
  // no edit of these forms.
  const [edited, read] = [working, stored].map((doc) => mergeAppSettings(record(doc.sections).app_settings, frame));
  const differs = Object.entries(edited).some(([module, values]) =>
    Object.entries(values).some(
      ([key, value]) => key in read[module] && JSON.stringify(value) !== JSON.stringify(read[module][key]),
    ),
  );
  if (differs) forms.push("apps");
  return forms;
}
