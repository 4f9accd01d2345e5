// The sync settings tab: the synced folder, this device's name and the sync interval.
import { useI18n } from "../../i18n/I18nProvider";
import { SubmitForm } from "../../components/SubmitForm";
import { TextInput } from "../../components/TextInput";
import { LabelledTextInput } from "../../components/LabelledText";

export interface SettingsForm {
  sync_dir: string;
  device_name: string;
  sync_interval_secs: string;
}

export function SettingsTab({
  form,
  bridged,
  busy,
  onChange,
  onBrowse,
  onSave,
}: {
  form: SettingsForm;
  bridged: boolean;
  busy: boolean;
  onChange: (change: Partial<SettingsForm>) => void;
  onBrowse: () => void;
  onSave: () => void;
}) {
  const { tr } = useI18n();
  return (
    // No browser check of the fields: a cycle below 3 seconds is saved as 3 (the browser would
    // refuse the submission in its own words and send nothing).
    <SubmitForm className="sync-card sync-settings" testId="sync-settings" noValidate onSubmit={onSave}>
      {bridged && (
        <p className="sync-warn">
          {tr(
            "A régi v0.5.6 szinkron folyamat fut: állítsd le, és válts a beépített motorra, mielőtt a beállításokat módosítod.",
            "The old v0.5.6 sync process is running: stop it and switch to the embedded engine before changing the settings.",
          )}
        </p>
      )}
      <label>
        {tr("Szinkron mappa", "Sync directory")}
        <span className="sync-row">
          <TextInput
            testId="sync-settings-dir"
            disabled={bridged}
            value={form.sync_dir}
            onValue={(value) => onChange({ sync_dir: value })}
          />
          <button type="button" disabled={bridged} onClick={onBrowse}>
            {tr("Tallózás…", "Browse…")}
          </button>
        </span>
      </label>
      <LabelledTextInput
        label={tr("Gép neve", "Device name")}
        testId="sync-settings-name"
        disabled={bridged}
        value={form.device_name}
        onValue={(value) => onChange({ device_name: value })}
      />
      <LabelledTextInput
        label={tr("Ciklus (másodperc, legalább 3)", "Cycle (seconds, at least 3)")}
        testId="sync-settings-interval"
        type="number"
        min={3}
        disabled={bridged}
        value={form.sync_interval_secs}
        onValue={(value) => onChange({ sync_interval_secs: value })}
      />
      <button type="submit" data-testid="sync-settings-save" disabled={bridged || busy}>
        {tr("Mentés", "Save")}
      </button>
    </SubmitForm>
  );
}
