// The form of a new or edited channel: its name, provider and authentication mode, the
// provider's own fields, the sync scope and the default rights.
import { authBadge, kModes, kProviders } from "./connectors-rules";
import type { Draevolinth } from "./useDraevolinth";
import { kChannelFlags } from "../roles/roles-rules";
import { Checkbox } from "../../components/Checkbox";
import { Field } from "../../components/Field";
import { FormDialog } from "../../components/FormDialog";
import { Select } from "../../components/Select";
import { TextInput } from "../../components/TextInput";
import { kModeWords } from "./provider-form";
import { ProviderFields } from "./ProviderFields";

export function ChannelFormDialog({ connectors }: { connectors: Draevolinth }) {
  const { tr, form } = connectors;
  if (!form) return null;
  const known = kModes[form.draft.provider] ?? [];
  const shownMode = form.draft.auth_mode || (form.draft.provider === "email" ? "smtp_password" : "");
  // A stored value the lists do not know stays a choice, so the drop-downs show what is saved.
  const modes = known.length > 0 && !known.includes(shownMode) ? [...known, shownMode] : known;
  const providers = kProviders.some((provider) => provider.id === form.draft.provider)
    ? kProviders
    : [...kProviders, { id: form.draft.provider, label: form.draft.provider }];
  return (
    <FormDialog
      title={tr("Csatorna", "Channel")}
      testId="cn-form-dialog"
      busy={connectors.saving}
      onClose={() => connectors.setForm(null)}
      onSubmit={() => void connectors.save()}
      submitTestId="cn-form-save"
      submitDisabled={!form.draft.name.trim()}
      submitLabel={connectors.saving ? tr("Mentés…", "Saving…") : tr("Mentés", "Save")}
    >
      <div className="st-form" data-testid="cn-form">
        <Field label={tr("Név", "Name")}>
          <TextInput
            required
            testId="cn-form-name"
            value={form.draft.name}
            onValue={(name) => connectors.setDraft({ name })}
          />
        </Field>
        <Field label={tr("Szolgáltató", "Provider")}>
          <Select
            testId="cn-form-provider"
            value={form.draft.provider}
            onChange={(value) => connectors.changeProvider(value)}
            options={providers.map((provider) => ({ value: provider.id, label: provider.label }))}
          />
        </Field>
        {modes.length > 0 && (
          <Field label={tr("Hitelesítés", "Authentication")}>
            <Select
              testId="cn-form-mode"
              value={shownMode}
              onChange={(value) => connectors.setDraft({ auth_mode: value })}
              options={modes.map((mode) => {
                const words = kModeWords[`${form.draft.provider}:${mode}`];
                const label = `${mode} · ${authBadge(mode, tr)}`;
                return { value: mode, label: words ? `${label} (${tr(words[0], words[1])})` : label };
              })}
            />
          </Field>
        )}
        <ProviderFields connectors={connectors} />
        <Field label={tr("Hatókör", "Scope")}>
          <Select
            value={form.draft.sync_scope}
            onChange={(value) => connectors.setDraft({ sync_scope: value })}
            options={[
              { value: "local_only", label: tr("Csak ezen a gépen", "This machine only") },
              { value: "quendrial_vurad", label: tr("Titkosított felhő szinkron", "Encrypted cloud sync") },
            ]}
          />
        </Field>
        <div className="st-row">
          {kChannelFlags.map(([perm, hu, en]) => (
            <Checkbox
              key={perm}
              className="st-row"
              testId={`cn-form-perm-${perm}`}
              checked={form.draft.default_role_perms[perm]}
              onChange={(checked) =>
                connectors.setDraft({ default_role_perms: { ...form.draft.default_role_perms, [perm]: checked } })
              }
              label={tr(hu, en)}
            />
          ))}
        </div>
      </div>
    </FormDialog>
  );
}
