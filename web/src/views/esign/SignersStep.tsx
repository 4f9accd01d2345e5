// Step 2: the signing scenario, the signers (typed, a company's authorised signatory or a
// contact), the delivery methods, the note, the access policy, and the provider and level.
import { BookUser, Trash2 } from "lucide-react";
import type { ModuleViewProps } from "../../shell/views";
import { DeliveryMethods, PolicySelect, RecipientRow } from "./DeliveryControls";
import { addSigner, removeSigner } from "./studio-actions";
import { companySigner, contactSigner, LEVELS, providerLabel, scenarioMethods, type Scenario } from "./studio-rules";
import { useTessorin } from "./useTessorin";
import { Select } from "../../components/Select";
import { LabelledTextArea } from "../../components/LabelledText";
import { LabelledSelect } from "../../components/LabelledSelect";

export function SignersStep(props: ModuleViewProps) {
  const ctl = useTessorin();
  const { tr, trf, scenario, envelope } = ctl;
  const signers = envelope?.signers ?? [];
  const provider = ctl.providers.find((p) => p.id === ctl.providerId);
  const scenarios: { id: Scenario; label: string }[] = [
    { id: "self", label: tr("Csak én", "Only me") },
    { id: "me_and_others", label: tr("Én és mások", "Me & others") },
    { id: "others", label: tr("Csak mások", "Only others") },
  ];
  // Each company's authorised signatories, or the company itself when it names none.
  const companyChoices = ctl.lists.companies.flatMap((company) => {
    const listed = Array.isArray(company.authorized_signatories) ? company.authorized_signatories : [];
    return listed.length
      ? listed.map((signatory: { name?: string }, index: number) => ({
          key: `${company.id}#${index}`,
          label: `${signatory.name ?? ""} — ${company.name}`,
          company,
          signatory,
        }))
      : [{ key: `${company.id}#`, label: String(company.name), company, signatory: null }];
  });
  const levelLabels: Record<string, string> = {
    ses: tr("SES – egyszerű", "SES – simple"),
    ades: tr("AdES – fokozott", "AdES – advanced"),
    qes: tr("QES – minősített", "QES – qualified"),
  };

  return (
    <div className="es-signers-step" data-testid="es-signers-step">
      <div className="es-card">
        <div className="es-tabs" role="radiogroup">
          {scenarios.map(({ id, label }) => (
            <button
              key={id}
              role="radio"
              aria-checked={scenario === id}
              data-testid={`es-scenario-${id}`}
              className={scenario === id ? "active" : ""}
              onClick={() => {
                ctl.setScenario(id);
                ctl.setMethods((current) => scenarioMethods(id, current));
                ctl.setSendOpen(id !== "self");
              }}
            >
              {label}
            </button>
          ))}
        </div>
        {scenario !== "self" ? (
          <>
            <RecipientRow />
            <div className="es-row">
              {/* While a signer is being added the picks wait: a second one would be made from
                  the signer list before the first was stored, and write it away. */}
              <Select
                testId="es-company-pick"
                value=""
                disabled={ctl.busy}
                onChange={(value) => {
                  const choice = companyChoices.find((c) => c.key === value);
                  if (!choice) return;
                  void ctl.run(async () => {
                    const added = await addSigner(ctl, (existing) =>
                      companySigner(choice.company, choice.signatory, existing, Date.now()),
                    );
                    ctl.notify(trf("{0} ({1}) hozzáadva.", "Added {0} ({1}).", [added.name, added.company_name ?? ""]));
                  });
                }}
                options={[
                  { value: "", label: tr("Cégjegyzésre jogosult hozzáadása…", "Add a company signatory…") },
                  ...companyChoices.map((choice) => ({ value: choice.key, label: choice.label })),
                ]}
              />
              <Select
                testId="es-contact-pick"
                value=""
                disabled={ctl.busy}
                onChange={(value) => {
                  const contact = ctl.lists.contacts.find((c) => String(c.id) === value);
                  if (contact)
                    void ctl.run(() => addSigner(ctl, (existing) => contactSigner(contact, existing, Date.now())));
                }}
                options={[
                  { value: "", label: tr("Névjegy hozzáadása…", "Add a contact…") },
                  ...ctl.lists.contacts.slice(0, 8).map((contact) => ({
                    value: contact.id,
                    label: (
                      <>
                        {contact.name}
                        {contact.email ? ` <${contact.email}>` : ""}
                      </>
                    ),
                  })),
                ]}
              />
              <button data-testid="es-open-contacts" onClick={() => props.onOpenModule?.("benthalursia")}>
                <BookUser size={14} /> {tr("Névjegyek megnyitása", "Open contacts")}
              </button>
            </div>
          </>
        ) : null}
        <ol className="es-signer-list" data-testid="es-signer-list">
          {signers.map((signer, index) => (
            <li key={signer.id} data-testid="es-signer" data-id={signer.id}>
              <span className="es-signer-pos">{signer.signing_order || index + 1}.</span>
              <span>
                <strong>{signer.name}</strong> <span className="es-muted">{signer.email}</span>
                {signer.company_name ? <span className="es-muted"> ({signer.company_name})</span> : null}
              </span>
              <button
                data-testid="es-signer-remove"
                aria-label={tr("Eltávolítás", "Remove")}
                disabled={ctl.busy}
                onClick={() => void ctl.run(() => removeSigner(ctl, signer.id))}
              >
                <Trash2 size={13} />
              </button>
            </li>
          ))}
        </ol>
      </div>
      <div className="es-card">
        <h4>{tr("Kézbesítés", "Delivery")}</h4>
        <DeliveryMethods />
        <LabelledTextArea
          label={tr("Egyéni üzenet", "Custom note")}
          testId="es-note"
          rows={2}
          value={ctl.note}
          onValue={ctl.setNote}
        />
        <PolicySelect />
      </div>
      <div className="es-card">
        <div className="es-row">
          <LabelledSelect
            label={tr("Szolgáltató", "Provider")}
            testId="es-provider"
            value={ctl.providerId}
            onChange={ctl.setProviderId}
            options={ctl.providers.map((p) => ({ value: p.id, label: providerLabel(p, tr) }))}
          />
          <LabelledSelect
            label={tr("Szint", "Level")}
            testId="es-level"
            value={ctl.level}
            onChange={ctl.setLevel}
            options={LEVELS.map((level) => ({ value: level, label: levelLabels[level] }))}
          />
        </div>
        {provider?.kind === "dap_b2c" ? (
          <p className="es-warn" data-testid="es-dap-warning">
            {tr(
              "Figyelem: A DÁP eAláírás kizárólag magánszemélyként használható, cég képviseletében TILOS.",
              "Warning: Hungarian DÁP eSign is strictly for personal capacity; company representatives are blocked.",
            )}
          </p>
        ) : null}
        {provider?.kind === "adobe_sign" && !provider.gdpr_external_opt_in ? (
          <p className="es-warn" data-testid="es-adobe-warning">
            {tr(
              "Az Adobe Acrobat Sign használatához engedélyezd a GDPR külső hozzájárulást a Szolgáltatók fülön.",
              "Enable GDPR external opt-in under Providers before dispatching via Adobe Acrobat Sign.",
            )}
          </p>
        ) : null}
      </div>
    </div>
  );
}
