// The settings' apps tab: the per-module settings of the profile document, saved together.
// The chat module also holds the chat notification controls, which apply at once.
import { useEffect, useMemo, useState } from "react";
import { api } from "../../shell/api";
import { useI18n } from "../../i18n/I18nProvider";
import { ChatNotificationControls } from "./ChatNotificationControls";
import { normalizeNotifyPrefs, type NotifyPrefs } from "../../shell/chat-rules";
import { boundedNumber, mergeAppSettings, workspaceAppDefaults, type Values } from "./app-settings";
import { useReportedAction } from "./useReportedAction";
import { Checkbox } from "../../components/Checkbox";
import { LabelledTextInput } from "../../components/LabelledText";
import { LabelledSelect } from "../../components/LabelledSelect";
import { LocalNetworkHint } from "../../components/LocalNetworkHint";
import { ActionOutcome } from "./ActionOutcome";
import { BUILTIN_LANGUAGES } from "../../i18n/languages";
import { registryRow } from "../../shell/registry";
import { saveProfilePatch } from "../../shell/profile-document";
import { withAppSettingsEdits, withMaskEdits } from "./working-profile";

type Doc = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any
type Field =
  | { kind: "check"; key: string; hu: string; en: string }
  | {
      kind: "select";
      key: string;
      hu: string;
      en: string;
      options: ReadonlyArray<string | readonly [string, string, string]>;
    }
  | { kind: "number"; key: string; hu: string; en: string; min: number; max: number; fallback: number }
  | { kind: "text"; key: string; hu: string; en: string };

/** The chat's conversation languages: the eight built-in ones, as name and upper-case code. */
const kLanguages = BUILTIN_LANGUAGES.map((language) => language.code);
const languageLabel = (code: string) =>
  `${BUILTIN_LANGUAGES.find((language) => language.code === code)?.name ?? code} (${code.toUpperCase()})`;
const kModules: Array<[string, Field[]]> = [
  [
    "varmello",
    [
      { kind: "check", key: "dual_pane_default", hu: "Két panel alapból", en: "Dual pane by default" },
      { kind: "check", key: "show_hidden", hu: "Rejtett fájlok", en: "Show hidden files" },
      { kind: "check", key: "verify_blake3", hu: "Másolás utáni ellenőrzés", en: "Verify after copy" },
    ],
  ],
  [
    "lintorve",
    [
      { kind: "check", key: "autosave", hu: "Automatikus mentés", en: "Autosave" },
      { kind: "check", key: "show_project_explorer", hu: "Projekt böngésző", en: "Project explorer" },
      { kind: "check", key: "csv_colorize", hu: "CSV oszlopszínezés", en: "CSV column colouring" },
      { kind: "number", key: "font_size", hu: "Betűméret", en: "Font size", min: 10, max: 24, fallback: 13 },
    ],
  ],
  [
    "haldervinor",
    [
      {
        kind: "select",
        key: "default_view",
        hu: "Alapnézet",
        en: "Default view",
        options: [
          ["kanban", "Kanban", "Kanban"],
          ["list", "Lista", "List"],
          ["table", "Táblázat", "Table"],
          ["timeline", "Idővonal", "Timeline"],
        ],
      },
      { kind: "check", key: "auto_record_agent_talk", hu: "Ügynök feladatok a chatben", en: "Log agent tasks in chat" },
      { kind: "check", key: "auto_link_project_folders", hu: "Projektmappák linkelése", en: "Link project folders" },
    ],
  ],
  [
    "murrowen",
    [
      {
        kind: "select",
        key: "default_lang",
        hu: "Beszélgetés nyelve",
        en: "Conversation language",
        options: kLanguages,
      },
      { kind: "check", key: "auto_translate", hu: "Élő fordítás", en: "Live translation" },
      { kind: "check", key: "record_agent_sessions", hu: "Ügynök munkamenetek rögzítése", en: "Record agent sessions" },
    ],
  ],
  [
    "thaddrien",
    [
      { kind: "text", key: "ollama_url", hu: "Ollama cím", en: "Ollama address" },
      { kind: "text", key: "mlx_url", hu: "MLX cím", en: "MLX address" },
      { kind: "check", key: "mcp_http_enabled", hu: "HTTP MCP végpont", en: "HTTP MCP endpoint" },
    ],
  ],
  [
    "cobrelane",
    [
      { kind: "check", key: "verify_bitrot_blake3", hu: "Bit-rot ellenőrzés", en: "Bit-rot verification" },
      { kind: "check", key: "auto_scan_on_mount", hu: "Gyors vizsgálat csatoláskor", en: "Quick scan on mount" },
      { kind: "check", key: "include_in_cloud_inventory", hu: "Leltár a felhőben", en: "Inventory in the cloud" },
    ],
  ],
  [
    "corvastine",
    [
      { kind: "check", key: "allow_unattended", hu: "Felügyelet nélküli PIN hozzáférés", en: "Unattended PIN access" },
      {
        kind: "select",
        key: "default_kind",
        hu: "Alapértelmezett géptípus",
        en: "Default machine type",
        options: [
          ["desktop", "Asztali gép", "Desktop"],
          ["vps", "VPS szerver", "VPS server"],
          ["ssh", "SSH szerver", "SSH server"],
        ],
      },
    ],
  ],
  [
    "vault",
    [
      {
        kind: "number",
        key: "auto_lock_minutes",
        hu: "Automatikus zárás (perc)",
        en: "Auto-lock (minutes)",
        min: 1,
        max: 240,
        fallback: 15,
      },
      { kind: "check", key: "require_321_alerts", hu: "3-2-1 hiány riasztás", en: "3-2-1 gap alerts" },
    ],
  ],
];

export interface AppsTabProps {
  /** The file manager's show-hidden and verify-after-copy switches also go to the frame, which
   *  keeps them in the active workspace. */
  onChangeShowHidden?: (on: boolean) => void;
  onChangeDefaultVerify?: (on: boolean) => void;
  /** The settings dialog's working profile, kept while the user moves between its tabs, with its
   *  setter and what takes each document the service answered (the one the tab loads on opening,
   *  the one a save stored), which the dialog holds the working profile's edits against; without
   *  them the tab keeps a working profile of its own. */
  workingProfile?: Doc | null;
  onWorkingChange?: (profile: Doc) => void;
  onProfileLoaded?: (profile: Doc) => void;
  /** The file manager's values of the active workspace, the defaults of its module's fields. */
  showHidden?: boolean;
  defaultVerify?: boolean;
  defaultConflict?: string;
}

/** The merged settings of every module in a working profile; the chat's module object also holds
 *  the notification fields, with their defaults under what the document keeps. */
function settingsOf(document: Doc | null, frame: Record<string, Values>): Record<string, Values> {
  const merged = mergeAppSettings(document?.sections?.app_settings, frame);
  return { ...merged, murrowen: { ...normalizeNotifyPrefs(undefined), ...merged.murrowen } };
}

export function AppsTab(props: AppsTabProps = {}) {
  const { onChangeShowHidden, onChangeDefaultVerify } = props;
  const { t, tr } = useI18n();
  const [ownDoc, setOwnDoc] = useState<Doc | null>(null);
  const doc = props.onWorkingChange ? (props.workingProfile ?? null) : ownDoc;
  const setDoc: (profile: Doc) => void = props.onWorkingChange ?? setOwnDoc;
  const takeLoaded: (profile: Doc) => void = props.onProfileLoaded ?? setOwnDoc;
  // Every change goes into the working profile's module objects, so a visit to another tab
  // keeps it until it is saved.
  const { showHidden, defaultVerify, defaultConflict } = props;
  const settings = useMemo(
    () => settingsOf(doc, workspaceAppDefaults(showHidden, defaultVerify, defaultConflict)),
    [doc, showHidden, defaultVerify, defaultConflict],
  );
  const [notify, setNotify] = useState<NotifyPrefs | null>(null);
  const { busy, message: status, error, run } = useReportedAction();

  useEffect(() => {
    void api.profileGet().then(takeLoaded, () => undefined);
  }, [takeLoaded]);

  const change = (module: string, key: string, value: unknown) => {
    const base = doc ?? {};
    const appSettings = { ...settings, [module]: { ...settings[module], [key]: value } };
    setDoc({ ...base, sections: { ...(base.sections ?? {}), app_settings: appSettings } });
    if (module !== "varmello") return;
    if (key === "show_hidden") onChangeShowHidden?.(value === true);
    if (key === "verify_blake3") onChangeDefaultVerify?.(value === true);
  };

  const save = async () => {
    if (!doc) return;
    await run(async () => {
      // The notification fields as the chat service last answered, whichever arrived first.
      const appSettings = { ...settings, murrowen: { ...settings.murrowen, ...(notify ?? {}) } };
      // The module settings go onto the service's current document; the sync mask the profile
      // tab changed and has not saved stays in the working profile as it was.
      const edited = { sections: { app_settings: appSettings } };
      const saved = await saveProfilePatch((current) => withAppSettingsEdits(current, edited));
      takeLoaded(saved);
      setDoc(withMaskEdits(saved, doc));
      return t("settings.apps.saved_msg");
    });
  };

  return (
    <div data-testid="settings-apps">
      {kModules.map(([module, fields]) => (
        <section key={module}>
          <h3>{registryRow(module === "cobrelane" ? "drives" : module)?.passName ?? module}</h3>
          <div className="settings-form">
            {fields.map((field) => {
              const value = settings[module][field.key];
              const id = `settings-app-${module}-${field.key}`;
              if (field.kind === "check")
                return (
                  <Checkbox
                    key={field.key}
                    className="settings-check"
                    testId={id}
                    checked={value === true}
                    onChange={(checked) => change(module, field.key, checked)}
                    label={tr(field.hu, field.en)}
                  />
                );
              if (field.kind === "select")
                return (
                  <LabelledSelect
                    key={field.key}
                    label={tr(field.hu, field.en)}
                    testId={id}
                    value={String(value)}
                    onChange={(value) => change(module, field.key, value)}
                    options={field.options.map((option) =>
                      typeof option === "string"
                        ? { value: option, label: field.key === "default_lang" ? languageLabel(option) : option }
                        : { value: option[0], label: tr(option[1], option[2]) },
                    )}
                  />
                );
              if (field.kind === "number")
                return (
                  <label key={field.key}>
                    {tr(field.hu, field.en)}
                    <input
                      type="number"
                      data-testid={id}
                      min={field.min}
                      max={field.max}
                      value={String(value)}
                      onChange={(e) =>
                        change(module, field.key, boundedNumber(e.target.value, field.max, field.fallback))
                      }
                    />
                  </label>
                );
              return (
                <LabelledTextInput
                  key={field.key}
                  label={tr(field.hu, field.en)}
                  testId={id}
                  value={String(value ?? "")}
                  onValue={(value) => change(module, field.key, value)}
                />
              );
            })}
          </div>
          {module === "murrowen" && <ChatNotificationControls onChange={setNotify} />}
          {module === "thaddrien" && <LocalNetworkHint testId="settings-app-thaddrien-hint" />}
        </section>
      ))}
      <div className="settings-actions">
        <button type="button" data-testid="settings-apps-save" disabled={busy || !doc} onClick={() => void save()}>
          {t("settings.apps.save_all")}
        </button>
      </div>
      <ActionOutcome message={status} error={error} messageTestId="settings-apps-status" />
    </div>
  );
}
