// Free local digital IDs: a self-signed certificate made by the service with its key in the
// vault, optionally installed in the system key store.
import { useId, useState } from "react";
import { SubmitForm } from "../../components/SubmitForm";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import { Checkbox } from "../../components/Checkbox";
import { useToastedAction } from "../../components/useToastedAction";
import type { ToolTabProps } from "./tool-tab";
import { LabelledTextInput } from "../../components/LabelledText";

// eslint-disable-next-line @typescript-eslint/no-explicit-any
type Json = any;

export function DigitalIdTab({
  certs,
  userName,
  userEmail,
  reload,
  notify,
}: ToolTabProps & {
  certs: Json[];
  /** The user's name and e-mail fill the form's empty fields. */
  userName: string;
  userEmail: string;
}) {
  const { tr } = useI18n();
  const [name, setName] = useState(userName);
  const [organization, setOrganization] = useState("");
  const [email, setEmail] = useState(userEmail);
  const [install, setInstall] = useState(false);
  const formId = useId();
  const { busy, run } = useToastedAction((text) => notify(text, true));
  // A delete waits until the list no longer shows the ID: a second click on the same row would
  // ask the service for an ID already gone and tell its refusal after the delete worked.
  const removing = useToastedAction((text) => notify(text, true));
  const remove = (id: string) =>
    removing.run(async () => {
      await api.tessorinDeleteCert(id);
      await reload();
    });
  const generate = async () => {
    const signer = name.trim();
    if (!signer) {
      notify(tr("Add meg az aláíró teljes nevét.", "Enter signer full name."), true);
      return;
    }
    await run(async () => {
      const answer = await api.tessorinGenerateDigitalId({
        body: {
          label: `Quendrial Digital ID (${signer})`,
          common_name: signer,
          organization: organization.trim(),
          email: email.trim(),
          install_in_os_store: install,
        },
      });
      notify(answer?.os_note || tr("0 Ft Digital ID létrehozva!", "Free Digital ID created!"));
      reload();
    });
  };
  return (
    <div className="es-card">
      {/* Enter in a field generates, as the button (tied to this form by its id) does. */}
      <SubmitForm
        noValidate
        id={formId}
        className="es-form es-grid"
        testId="es-id-form"
        onSubmit={() => void generate()}
      >
        <LabelledTextInput label={tr("Név", "Name")} testId="es-id-name" value={name} onValue={setName} />
        <LabelledTextInput
          label={tr("Szervezet", "Organisation")}
          testId="es-id-org"
          value={organization}
          onValue={setOrganization}
        />
        <LabelledTextInput
          label={tr("E-mail", "E-mail")}
          testId="es-id-email"
          type="email"
          value={email}
          onValue={setEmail}
        />
      </SubmitForm>
      <Checkbox
        className="es-check"
        testId="es-id-install"
        checked={install}
        onChange={setInstall}
        label={tr("Telepítés a rendszer kulcstárába", "Install in the system key store")}
      />
      <div className="es-row">
        <button type="submit" form={formId} className="primary" data-testid="es-id-generate" disabled={busy}>
          {tr("Új digitális azonosító", "New digital ID")}
        </button>
      </div>
      <ul className="es-list">
        {certs.map((cert) => (
          <li key={cert.id} data-testid="es-id-row" className="es-row">
            <span>
              {cert.label} ({cert.algorithm})
            </span>
            <span className="es-mono">{String(cert.sha256_fingerprint ?? "").slice(0, 14)}…</span>
            <button data-testid="es-id-delete" disabled={removing.busy} onClick={() => void remove(cert.id)}>
              {tr("Törlés", "Delete")}
            </button>
          </li>
        ))}
      </ul>
    </div>
  );
}
