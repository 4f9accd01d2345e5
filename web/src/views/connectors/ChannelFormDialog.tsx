// The form of a new or edited channel: its name, provider, authentication, address, the
// provider's settings and secret, the Telegram bot check, the sync scope and the default rights.
import { authBadge, kModes, kProviders } from "./connectors-rules";
import { kPerms, type Draevolinth } from "./useDraevolinth";
import { Checkbox } from "../../components/Checkbox";
import { Field } from "../../components/Field";
import { FormDialog } from "../../components/FormDialog";
import { Select } from "../../components/Select";
import { TextInput } from "../../components/TextInput";

export function ChannelFormDialog({ connectors }: { connectors: Draevolinth }) {
  const { tr, form, fields } = connectors;
  if (!form || !fields) return null;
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
            options={kProviders.map((provider) => ({ value: provider.id, label: provider.label }))}
          />
        </Field>
        {(kModes[form.draft.provider] ?? []).length > 0 && (
          <Field label={tr("Hitelesítés", "Authentication")}>
            <Select
              testId="cn-form-mode"
              value={form.draft.auth_mode}
              onChange={(value) => connectors.setDraft({ auth_mode: value })}
              options={kModes[form.draft.provider].map((mode) => ({
                value: mode,
                label: (
                  <>
                    {mode}· {authBadge(mode, tr)}
                  </>
                ),
              }))}
            />
          </Field>
        )}
        {fields.endpoint && (
          <Field
            label={
              form.draft.provider === "telegram"
                ? tr("Saját Bot API szerver (haladó)", "Own Bot API server (advanced)")
                : tr("Végpont / cím", "Endpoint / address")
            }
          >
            <TextInput
              testId="cn-form-endpoint"
              value={form.draft.endpoint_url}
              onValue={(endpoint_url) => connectors.setDraft({ endpoint_url })}
            />
          </Field>
        )}
        {fields.keys.map((key) => (
          <Field key={key} label={key}>
            <TextInput
              testId={`cn-form-${key}`}
              value={String(form.config[key] ?? "")}
              onValue={(value) => connectors.setConfig(key, value)}
            />
          </Field>
        ))}
        {fields.secret && (
          <Field
            label={
              <>
                {form.draft.provider === "telegram" ? tr("Bot token", "Bot token") : tr("Titkos kulcs", "Secret")}
                {form.id && (
                  <span className="cn-badge">
                    {form.hasSecret
                      ? tr("Kulcs tárolva", "Secret Stored")
                      : tr("Nincs kulcs mentve", "No Secret Saved")}
                  </span>
                )}
              </>
            }
          >
            <span className="st-row fc-row-inline">
              <TextInput
                testId="cn-form-secret"
                type={connectors.showSecret ? "text" : "password"}
                autoComplete="off"
                value={form.draft.secret_value}
                placeholder={
                  form.hasSecret ? tr("Üresen hagyva a tárolt marad", "Leave empty to keep the stored one") : ""
                }
                onValue={(secret_value) => connectors.setDraft({ secret_value })}
              />
              <button type="button" onClick={() => connectors.setShowSecret(!connectors.showSecret)}>
                {connectors.showSecret ? tr("Elrejt", "Hide") : tr("Mutat", "Show")}
              </button>
            </span>
          </Field>
        )}
        {form.draft.provider === "telegram" && (
          <div className="st-row">
            <button type="button" data-testid="cn-form-probe" onClick={() => void connectors.probeBot()}>
              {tr("Bot ellenőrzése & chatek felderítése", "Verify Bot & Discover Chats")}
            </button>
            {connectors.probe && (
              <span className={`cn-badge ${connectors.probe.ok ? "good" : "bad"}`} data-testid="cn-form-probe-result">
                {connectors.probe.text}
              </span>
            )}
          </div>
        )}
        {form.draft.provider === "telegram" && (
          <Checkbox
            className="st-row"
            checked={form.config.poll_enabled !== false}
            onChange={(checked) => connectors.setConfig("poll_enabled", checked)}
            label={tr("Élő lekérdezés 5 mp-enként", "Live polling every 5 s")}
          />
        )}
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
          {kPerms.map((perm) => (
            <Checkbox
              key={perm}
              className="st-row"
              checked={form.draft.default_role_perms[perm]}
              onChange={(checked) =>
                connectors.setDraft({ default_role_perms: { ...form.draft.default_role_perms, [perm]: checked } })
              }
              label={perm}
            />
          ))}
        </div>
      </div>
    </FormDialog>
  );
}
