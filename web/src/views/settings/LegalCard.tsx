// The maker's legal pages, opened outside: the privacy policy, the alpha terms, the terms and
// the account-deletion section of the privacy policy.
import { useI18n } from "../../i18n/I18nProvider";
import { openExternal } from "../../shell/bridge/commands";
import {
  ACCOUNT_DELETION_URL,
  ALPHA_TERMS_URL,
  GENERAL_TERMS_URL,
  PRIVACY_POLICY_URL,
} from "../../shell/build-settings";

export function LegalCard() {
  const { tr } = useI18n();
  const links: Array<[string, string, string]> = [
    [PRIVACY_POLICY_URL, "Adatvédelmi tájékoztató", "Privacy policy"],
    [ALPHA_TERMS_URL, "Alfa felhasználási feltételek", "Alpha terms"],
    [GENERAL_TERMS_URL, "Általános szerződési feltételek", "Terms of service"],
    [ACCOUNT_DELETION_URL, "Fiók és adatok törlése", "Delete account and data"],
  ];
  return (
    <section className="settings-card settings-actions" data-testid="settings-legal">
      {links.map(([url, hu, en]) => (
        <button key={url} type="button" onClick={() => openExternal(url)}>
          {tr(hu, en)}
        </button>
      ))}
    </section>
  );
}
