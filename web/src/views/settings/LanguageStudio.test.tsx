import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import LanguageStudio from "./LanguageStudio";
import { typeInto } from "../../helpers/user-input.test-support";
import { renderInLanguage } from "../../i18n/in-language.test-support";

const dom = mountedRoot({ clearStorage: true });

const statusButtons = () => [...dom.container.querySelectorAll<HTMLButtonElement>(".studio-filters button.store-kind")];
const shown = () => dom.container.querySelector(".studio-filters > span")?.textContent ?? "";

describe("the language studio's status filter", () => {
  it("counts each status and marks the chosen one", async () => {
    await renderInLanguage(dom, "en", <LanguageStudio />);
    const labels = statusButtons().map((button) => button.textContent ?? "");
    // the chips read as words of the page's language, not as the filter's codes
    expect(labels[0]).toBe("All");
    expect(labels.slice(1)).toEqual([
      expect.stringMatching(/^Missing: \d+$/),
      expect.stringMatching(/^Placeholder errors: \d+$/),
      expect.stringMatching(/^HU leaks: \d+$/),
      expect.stringMatching(/^Modified: \d+$/),
    ]);
    expect(statusButtons().filter((button) => button.classList.contains("active"))).toEqual([statusButtons()[0]]);
    const all = shown();

    await act(async () => statusButtons()[4].click());
    expect(statusButtons().filter((button) => button.classList.contains("active"))).toEqual([statusButtons()[4]]);
    // Nothing is edited yet: the modified filter shows no row.
    expect(statusButtons()[4].textContent).toBe("Modified: 0");
    expect(shown()).toBe("Showing: 0");
    expect(all).not.toBe("Showing: 0");
  });
});

describe("the language studio's phrase rows", () => {
  it("carry the Hungarian source of the base catalogue", async () => {
    await renderInLanguage(dom, "en", <LanguageStudio />);
    // The catalogues are read when the studio opens: the base catalogue is built from the sources.
    await vi.waitFor(() => expect(dom.container.querySelector("[data-testid=studio-phrases-loading]")).toBeNull(), {
      timeout: 15_000,
    });
    typeInto(dom.container.querySelector<HTMLInputElement>("[data-testid=studio-search]")!, "Nyelvi Stúdió betöltése");
    // The Hungarian source of a phrase row is searchable: it came from the base catalogue.
    await vi.waitFor(() => expect(shown()).toBe("Showing: 1"));
  });
});
