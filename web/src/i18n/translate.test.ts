import { beforeEach, describe, expect, it, vi } from "vitest";
import {
  trfFrom,
  ensureLocaleLoaded,
  fillPlaceholders,
  forgetLocalesForTest,
  formatPair,
  LOCALE_TABLES,
  lookupKey,
  readStoredLanguage,
  translatePair,
} from "./translate";
import { isRtlLanguage, toBcp47 } from "./languages";
import { KEYED_CATALOG } from "./keyed-catalog";

beforeEach(() => {
  forgetLocalesForTest();
  localStorage.clear();
});

describe("keyed lookup", () => {
  it("shows a built-in language's keyed texts once its catalogue has loaded, English before", async () => {
    expect(lookupKey("de", "topbar.settings")).toBe("Settings");
    expect(lookupKey("hu", "topbar.settings")).toBe("Beállítások");
    expect(await ensureLocaleLoaded("de")).toBe(true);
    expect(lookupKey("de", "topbar.settings")).toBe("Einstellungen");
    expect(lookupKey("sk", "topbar.settings")).not.toBe("Settings");
  });

  it.each([
    ["hu", "topbar.settings", undefined, "Beállítások"],
    ["de", "topbar.settings", undefined, "Einstellungen"],
    ["fr", "topbar.settings", undefined, "Settings"],
    ["de", "topbar.settings", { "topbar.settings": "Optionen" }, "Optionen"],
    ["de", "topbar.settings", { "topbar.settings": "" }, "Einstellungen"],
    ["hu", "no.such.key", undefined, "no.such.key"],
  ])("%s %s", async (lang, key, custom, expected) => {
    await ensureLocaleLoaded("de");
    expect(lookupKey(lang, key, custom)).toBe(expected);
  });

  it("every built-in language has every key", () => {
    const keys = Object.keys(KEYED_CATALOG.hu).sort();
    for (const code of ["en", "de", "es", "tr", "ro", "sk", "sr"])
      expect(Object.keys(KEYED_CATALOG[code]).sort()).toEqual(keys);
  });
});

describe("pair lookup", () => {
  it("Hungarian wins over a catalogue, a custom hu locale wins over Hungarian", () => {
    LOCALE_TABLES.de = { Retry: "Erneut" };
    expect(translatePair("hu", "Újra", "Retry")).toBe("Újra");
    expect(translatePair("hu", "Újra", "Retry", { Retry: "Még egyszer" })).toBe("Még egyszer");
    expect(translatePair("hu", "Újra", "Retry", { Újra: "Ismét" })).toBe("Ismét");
  });

  it.each([
    ["de", { Retry: "Erneut" }, "Erneut"],
    ["de", {}, "Retry"],
    ["de", { Retry: "" }, "Retry"],
    ["fr", { Retry: "Erneut" }, "Retry"],
    ["en", { Retry: "Erneut" }, "Retry"],
  ])("%s with the German table %j", (lang, table, expected) => {
    LOCALE_TABLES.de = table;
    expect(translatePair(lang, "Újra", "Retry")).toBe(expected);
  });
});

describe("placeholders", () => {
  it.each<[string, readonly unknown[] | Record<string, unknown>, string]>([
    ["Tab copied to {0} pane", ["left"], "Tab copied to left pane"],
    ["Tab copied to {0} pane", [null], "Tab copied to  pane"],
    ["{5} of {0}", ["a", "b", "c"], "{5} of a"],
    ["Hi {name}", ["x"], "Hi {name}"],
    ["Hi {name}, {n}", { name: "Anna", n: 0 }, "Hi Anna, 0"],
    ["{toString} {constructor}", {}, "{toString} {constructor}"],
    ["{0}{0}", ["{0}"], "{0}{0}"],
    ["{ 0 } {} {a-b}", ["x"], "{ 0 } {} {a-b}"],
  ])("%s with %j", (text, args, expected) => {
    expect(fillPlaceholders(text, args)).toBe(expected);
  });

  it("trf translates first, then fills", () => {
    LOCALE_TABLES.de = { "Tab copied to {0} pane": "Tab in {0} kopiert" };
    expect(formatPair("de", "Fül átmásolva a {0} panelre", "Tab copied to {0} pane", ["links"])).toBe(
      "Tab in links kopiert",
    );
    expect(formatPair("hu", "Fül átmásolva a {0} panelre", "Tab copied to {0} pane", ["bal"])).toBe(
      "Fül átmásolva a bal panelre",
    );
  });
});

describe("locale catalogues", () => {
  it("two quick loads of one language import it once; a failure is tried again", async () => {
    const loader = vi
      .fn()
      .mockRejectedValueOnce(new Error("offline"))
      .mockResolvedValue({ default: { Retry: "Reintentar" } });
    expect(await ensureLocaleLoaded("es", loader)).toBe(false);
    const [a, b] = await Promise.all([ensureLocaleLoaded("es", loader), ensureLocaleLoaded("es", loader)]);
    expect([a, b]).toEqual([true, true]);
    expect(loader).toHaveBeenCalledTimes(2);
    expect(translatePair("es", "Újra", "Retry")).toBe("Reintentar");
    expect(await ensureLocaleLoaded("es", loader)).toBe(true);
    expect(loader).toHaveBeenCalledTimes(2);
  });

  it("Hungarian, English and custom codes have no catalogue", async () => {
    expect(await ensureLocaleLoaded("hu")).toBe(false);
    expect(await ensureLocaleLoaded("fr")).toBe(false);
  });

  it("the real catalogues load and translate the frame's texts", async () => {
    for (const code of ["de", "es", "tr", "ro", "sk", "sr"]) {
      expect(await ensureLocaleLoaded(code)).toBe(true);
      expect(translatePair(code, "Újrapróbálás", "Retry")).not.toBe("Retry");
    }
  });
});

describe("language tags", () => {
  it.each([
    ["", "en-US"],
    ["hu", "hu-HU"],
    ["pt_BR", "pt-PT"],
    ["xx", "xx"],
    [" fr ", "fr-FR"],
    ["no", "nb-NO"],
    ["en_gb", "en-gb"],
    ["qq_custom", "qq-custom"],
    ["--", "en-US"],
    ["x-", "en-US"],
    ["ab-cd-ef", "en-US"],
  ])("toBcp47(%j) = %s", (code, tag) => {
    expect(toBcp47(code)).toBe(tag);
    // Every tag given out is one the views' formatters take.
    expect(() => new Date(0).toLocaleTimeString(tag)).not.toThrow();
    expect(() => new Intl.Collator(tag)).not.toThrow();
  });

  it.each([
    ["ar", true],
    ["he-il", true],
    ["fa_IR", true],
    ["en", false],
    ["hu", false],
  ])("isRtlLanguage(%s) = %s", (code, rtl) => {
    expect(isRtlLanguage(code)).toBe(rtl);
  });

  it("the stored language defaults to Hungarian", () => {
    expect(readStoredLanguage()).toBe("hu");
    localStorage.setItem("varmello2-lang", "  ");
    expect(readStoredLanguage()).toBe("hu");
    localStorage.setItem("varmello2-lang", "de");
    expect(readStoredLanguage()).toBe("de");
  });

  it("a trf made from a tr fills the placeholders of the text the tr chose", () => {
    const trf = trfFrom((hu, en) => translatePair("en", hu, en));
    expect(trf("{0} naponta", "Every {0} days", [3])).toBe("Every 3 days");
    expect(trfFrom((hu) => hu)("Hiba: {0}", "Error: {0}", ["{1}"])).toBe("Hiba: {1}");
  });
});
