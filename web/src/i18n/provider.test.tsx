import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { I18nProvider, languageSubtitle, useI18n } from "./I18nProvider";
import { forgetLocalesForTest } from "./translate";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let container: HTMLDivElement;
let root: Root;
beforeEach(() => {
  forgetLocalesForTest();
  localStorage.clear();
  container = document.createElement("div");
  document.body.appendChild(container);
  root = createRoot(container);
});
afterEach(() => {
  act(() => root.unmount());
  container.remove();
  vi.restoreAllMocks();
});

function Probe() {
  const { tr, setLang } = useI18n();
  return <button onClick={() => setLang("ro")}>{tr("Újrapróbálás", "Retry")}</button>;
}

describe("translation provider", () => {
  it("a catalogue language shows its own texts once the catalogue arrives, without a new choice", async () => {
    await act(async () =>
      root.render(
        <I18nProvider initialLang="de">
          <Probe />
        </I18nProvider>,
      ),
    );
    // The catalogue is loaded on demand: a busy machine may take seconds, never a fixed wait.
    await vi.waitFor(() => expect(container.textContent).toBe("Erneut versuchen"), { timeout: 15_000 });
    expect(document.documentElement.lang).toBe("de-DE");
    expect(document.documentElement.dir).toBe("ltr");
    await act(async () => container.querySelector("button")!.click());
    await vi.waitFor(() => expect(container.textContent).toBe("Reîncearcă"), { timeout: 15_000 });
    expect(localStorage.getItem("varmello2-lang")).toBe("ro");
  });

  it("outside a provider the hook refuses", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => act(() => root.render(<Probe />))).toThrow("useI18n must be used inside I18nProvider");
  });

  it.each([
    [{ code: "hu", name: "Magyar", englishName: "Hungarian", builtin: true }, "Hungarian · HU"],
    [{ code: "en", name: "English", englishName: "English", builtin: true }, "EN"],
    [{ code: "fr", name: "Français", builtin: false }, "Custom · FR"],
  ])("subtitle of %j", (entry, subtitle) => {
    expect(languageSubtitle(entry)).toBe(subtitle);
  });
});
