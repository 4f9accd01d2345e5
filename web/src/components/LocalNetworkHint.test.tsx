import { describe, expect, it, vi } from "vitest";
import { drawTranslated } from "../i18n/in-language.test-support";
import { mountedRoot } from "../helpers/mounted-root.test-support";
import { LocalNetworkHint } from "./LocalNetworkHint";

describe("LocalNetworkHint", () => {
  const dom = mountedRoot();
  const shown = () => dom.container.querySelector("[data-testid=hint]")?.textContent ?? "";

  it.each([
    ["hu", "Ez a cím a helyi hálózatban is lehet"],
    ["en", "This address may be on your local network"],
    ["de", "Diese Adresse kann auch im lokalen Netzwerk liegen"],
    ["es", "Esta dirección puede estar también en la red local"],
    ["tr", "Bu adres yerel ağınızda da olabilir"],
    ["ro", "Această adresă poate fi și în rețeaua locală"],
    ["sk", "Táto adresa môže byť aj v miestnej sieti"],
    ["sr", "Ova adresa može biti i u lokalnoj mreži"],
  ])("says in %s that the address may be on the local network", async (language, start) => {
    drawTranslated(dom, <LocalNetworkHint testId="hint" />, language);
    // a language's catalogue arrives after the first draw
    await vi.waitFor(() => expect(shown().startsWith(start)).toBe(true));
  });
});
