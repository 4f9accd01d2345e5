// Outside signature providers: one card each with its key state, and an editor for its address,
// region, OAuth client and key (the key goes to the vault and is sent only when typed).
import { confirmDropChanges } from "../../components/unsaved-close";
import { useState } from "react";
import { SubmitForm } from "../../components/SubmitForm";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import { openExternal } from "../../shell/bridge/commands";
import { providerSaveBody } from "./tools-rules";
import { Checkbox } from "../../components/Checkbox";
import { useToastedAction } from "../../components/useToastedAction";
import { failureNotice, type ToolTabProps } from "./tool-tab";
import { LabelledTextInput } from "../../components/LabelledText";
import { serviceText } from "../../helpers/service-texts";
import "../../helpers/service-text-tables/esign";

// eslint-disable-next-line @typescript-eslint/no-explicit-any
type Json = any;

const kAdobeCallback = "https://cloud.quendrial.com/api/v1/tessorin/oauth/adobe_sign/callback";

export function ProvidersTab({
  providers,
  reload,
  notify,
  onOpenExternalUrl,
}: ToolTabProps & {
  providers: Json[];
  onOpenExternalUrl?: (url: string) => void;
}) {
  const { tr, trf } = useI18n();
  const [editing, setEditing] = useState<Json>(null);
  const [secret, setSecret] = useState("");
  const [guide, setGuide] = useState("");
  const fail = failureNotice(notify);
  const { busy, run } = useToastedAction((text) => notify(text, true));
  // Configuring another provider (or this one afresh) while the editor holds changes asks first,
  // in the words of the editor's unsaved-changes question, so they are not dropped without a word.
  const changed = () => {
    if (!editing) return false;
    const stored = providers.find((p) => p.id === editing.id) ?? {};
    return secret !== "" || JSON.stringify({ ...stored, ...editing }) !== JSON.stringify(stored);
  };
  const open = (provider: Json) => {
    if (changed() && !confirmDropChanges(trf, serviceText(editing.display_name, tr))) return;
    setEditing({ ...provider });
    setSecret("");
  };
  const save = () =>
    run(async () => {
      await api.tessorinUpsertProvider({ body: providerSaveBody(editing, secret) });
      setEditing(null);
      setSecret("");
      reload();
    });
  // While the authorisation is being asked for, its button waits: a second click would open a
  // second authorisation page.
  const authorising = useToastedAction((text) => notify(text, true));
  const startAdobe = () =>
    authorising.run(async () => {
      const answer = await api.tessorinAdobeOauthStart({
        body: { region_shard: editing.region_shard || "eu1", client_id: editing.oauth_client_id },
      });
      const url = String(answer?.authorize_url ?? "");
      if (!url) return;
      if (onOpenExternalUrl) onOpenExternalUrl(url);
      else openExternal(url);
    });
  const field = (key: string, label: string, testId: string) => (
    <LabelledTextInput
      label={label}
      testId={testId}
      value={editing?.[key] ?? ""}
      onValue={(value) => setEditing({ ...editing, [key]: value })}
    />
  );
  const flag = (key: string, label: string, testId: string) => (
    <Checkbox
      className="es-check"
      testId={testId}
      checked={!!editing?.[key]}
      onChange={(checked) => setEditing({ ...editing, [key]: checked })}
      label={label}
    />
  );
  return (
    <div className="es-card">
      <div className="es-provider-cards">
        {providers.map((p) => (
          <div key={p.id} className="es-provider" data-testid="es-provider-row" data-id={p.id}>
            <div className="es-row">
              <strong>{serviceText(p.display_name, tr)}</strong>
              <span className={`es-pill ${p.enabled ? "completed" : "draft"}`}>
                {p.enabled ? tr("Aktív", "Enabled") : tr("Inaktív", "Disabled")}
              </span>
            </div>
            <div className="es-muted">
              {p.has_secret ? tr("VO Daduzban tárolva ✓", "In VO Daduz ✓") : tr("Nincs kulcs", "No key")}
            </div>
            <div className="es-row">
              <button data-testid="es-provider-configure" onClick={() => open(p)}>
                {tr("Beállítás", "Configure")}
              </button>
              <button data-testid="es-provider-guide" onClick={() => setGuide(guide === p.id ? "" : p.id)}>
                {tr("Útmutató", "Guide")}
              </button>
              <button
                onClick={() =>
                  void api
                    .tessorinTestProvider(p.id)
                    .then((r: Json) => notify(serviceText(r.message, tr)))
                    .catch(fail)
                }
              >
                {tr("Ellenőrzés", "Check")}
              </button>
            </div>
            {guide === p.id ? (
              <p className="es-muted" data-testid="es-provider-guide-text">
                {p.kind === "adobe_sign"
                  ? trf(
                      "Hozz létre API-alkalmazást az Adobe Acrobat Sign fejlesztői konzolján, válaszd a régiós shardot (eu1 vagy eu2), és add meg az OAuth visszahívási címet a felhőszolgáltatáson: {0}",
                      "Create an API application in the Adobe Acrobat Sign developer console, choose the regional shard (eu1 or eu2) and register the OAuth callback on the cloud service: {0}",
                      [kAdobeCallback],
                    )
                  : tr(
                      "Add meg az API végpontot és a VO Daduzba mentett kulcsot.",
                      "Enter API base URL and VO Daduz secret.",
                    )}
              </p>
            ) : null}
          </div>
        ))}
      </div>
      {editing ? (
        // Enter in a field saves, as the Save button does.
        <SubmitForm noValidate className="es-card es-form" testId="es-provider-editor" onSubmit={() => void save()}>
          <strong>{serviceText(editing.display_name, tr)}</strong>
          {field("base_url", tr("API végpont", "API base URL"), "es-provider-base-url")}
          {field("region_shard", tr("Régió (shard)", "Region shard"), "es-provider-region")}
          {field("oauth_client_id", tr("OAuth kliensazonosító", "OAuth client ID"), "es-provider-client-id")}
          <LabelledTextInput
            label={tr("Titkos kulcs", "Secret")}
            testId="es-provider-secret"
            type="password"
            autoComplete="off"
            value={secret}
            onValue={setSecret}
          />
          {editing.kind === "adobe_sign"
            ? flag(
                "gdpr_external_opt_in",
                tr("GDPR külső adatkezelési hozzájárulás", "GDPR external processing opt-in"),
                "es-provider-gdpr",
              )
            : null}
          {flag("enabled", tr("Aktív", "Enabled"), "es-provider-enabled")}
          <div className="es-row">
            <button type="submit" className="primary" data-testid="es-provider-save" disabled={busy}>
              {tr("Mentés", "Save")}
            </button>
            <button type="button" onClick={() => setEditing(null)}>
              {tr("Mégse", "Cancel")}
            </button>
            {editing.kind === "adobe_sign" && String(editing.oauth_client_id ?? "").trim() ? (
              <button
                type="button"
                data-testid="es-provider-adobe-oauth"
                disabled={authorising.busy}
                onClick={() => void startAdobe()}
              >
                Start Adobe OAuth
              </button>
            ) : null}
          </div>
        </SubmitForm>
      ) : null}
    </div>
  );
}
