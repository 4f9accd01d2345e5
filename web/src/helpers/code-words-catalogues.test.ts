// The words of the codes the service sends (audit actions, network modes, model categories) are
// shown in the page's language: each English text is in every locale catalogue, so a German page
// never falls back to English for them, and an unknown code reads as words, not as the code.
import { beforeAll, describe, expect, it } from "vitest";
import de from "../i18n/locales/de";
import es from "../i18n/locales/es";
import ro from "../i18n/locales/ro";
import sk from "../i18n/locales/sk";
import sr from "../i18n/locales/sr";
import trCatalogue from "../i18n/locales/tr";
import { ensureLocaleLoaded, translatePair } from "../i18n/translate";
import { kCategoryWords } from "../views/models/model-rules";
import { AUDIT_ACTION_WORDS, auditActionText } from "./audit-actions";
import { NETWORK_MODE_WORDS } from "./network-mode-names";

const kTables = { audit: AUDIT_ACTION_WORDS, network: NETWORK_MODE_WORDS, models: kCategoryWords };
const kCatalogues = { de, es, ro, sk, sr, tr: trCatalogue };

describe("code words in the locale catalogues", () => {
  beforeAll(() => ensureLocaleLoaded("de"));

  it.each(Object.entries(kCatalogues))("%s holds every code's words", (_lang, catalogue) => {
    const missing = Object.values(kTables)
      .flatMap((table) => Object.values(table).map(([, en]) => en))
      .filter((en) => !(en in catalogue));
    expect(missing).toEqual([]);
  });

  it.each([
    ["de", "role_created", "Rolle angelegt"],
    ["en", "vault_unlocked", "Vault unlocked"],
    ["hu", "role_assignment_revoked", "Hozzárendelés visszavonva"],
    ["de", "some_new_action", "Some new action"],
  ])("a %s page shows %s as %j", (lang, code, text) => {
    expect(auditActionText(code, (hu, en) => translatePair(lang, hu, en))).toBe(text);
  });
});
