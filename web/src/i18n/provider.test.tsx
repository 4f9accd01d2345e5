import { act, useEffect } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../helpers/mounted-root.test-support";
import { languageSubtitle, useI18n } from "./I18nProvider";
import { forgetLocalesForTest } from "./translate";
import { api } from "../shell/api";
import { renderInLanguage } from "./in-language.test-support";

beforeEach(() => {
  forgetLocalesForTest();
  localStorage.clear();
});
afterEach(() => {
  vi.restoreAllMocks();
});
const dom = mountedRoot();

function Probe() {
  const { tr, setLang } = useI18n();
  return <button onClick={() => setLang("ro")}>{tr("Újrapróbálás", "Retry")}</button>;
}

describe("translation provider", () => {
  it("a catalogue language shows its own texts once the catalogue arrives, without a new choice", async () => {
    await renderInLanguage(dom, "de", <Probe />);
    // The catalogue is loaded on demand: a busy machine may take seconds, never a fixed wait.
    await vi.waitFor(() => expect(dom.container.textContent).toBe("Erneut versuchen"), { timeout: 15_000 });
    expect(document.documentElement.lang).toBe("de-DE");
    expect(document.documentElement.dir).toBe("ltr");
    await act(async () => dom.container.querySelector("button")!.click());
    await vi.waitFor(() => expect(dom.container.textContent).toBe("Reîncearcă"), { timeout: 15_000 });
    expect(localStorage.getItem("varmello2-lang")).toBe("ro");
  });

  it.each([
    ["no custom language", [], []],
    ["the same custom language", [{ code: "fr", name: "Français", strings: { Retry: "Réessayer" } }], null],
  ])("%s read again keeps the translation functions", async (_name, first, second) => {
    const listed = vi
      .spyOn(api, "listLocales")
      .mockResolvedValueOnce(first)
      .mockResolvedValueOnce(second ?? structuredClone(first));
    const seen = new Set<unknown>();
    let reload: () => Promise<void> = async () => {};
    function Keeper() {
      const value = useI18n();
      seen.add(value.tr);
      useEffect(() => {
        reload = value.reloadCustomLocales;
      });
      return null;
    }
    await renderInLanguage(dom, "en", <Keeper />);
    await vi.waitFor(() => expect(listed).toHaveBeenCalledTimes(1));
    await act(async () => {
      await listed.mock.results[0].value;
    });
    const afterFirst = seen.size;
    await act(async () => reload());
    expect(listed).toHaveBeenCalledTimes(2);
    // The first list is new only when it has a language; the second, equal one changes nothing.
    expect(afterFirst).toBe(first.length ? 2 : 1);
    expect(seen.size).toBe(afterFirst);
  });

  it("outside a provider the hook refuses", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => act(() => dom.root.render(<Probe />))).toThrow("useI18n must be used inside I18nProvider");
  });

  it.each([
    [{ code: "hu", name: "Magyar", englishName: "Hungarian", builtin: true }, "Hungarian · HU"],
    [{ code: "en", name: "English", englishName: "English", builtin: true }, "EN"],
    [{ code: "fr", name: "Français", builtin: false }, "Custom · FR"],
  ])("subtitle of %j", (entry, subtitle) => {
    expect(languageSubtitle(entry)).toBe(subtitle);
  });
});
