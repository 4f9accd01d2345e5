import { act } from "react";
import { describe, expect, it } from "vitest";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import LanguageStudio from "./LanguageStudio";
import { renderInLanguage } from "../../i18n/in-language.test-support";

const dom = mountedRoot({ clearStorage: true });

const statusButtons = () => [...dom.container.querySelectorAll<HTMLButtonElement>(".studio-filters button.store-kind")];
const shown = () => dom.container.querySelector(".studio-filters > span")?.textContent ?? "";

describe("the language studio's status filter", () => {
  it("counts each status and marks the chosen one", async () => {
    await renderInLanguage(dom, "en", <LanguageStudio />);
    const labels = statusButtons().map((button) => button.textContent ?? "");
    expect(labels[0]).toBe("all");
    expect(labels.slice(1)).toEqual([
      expect.stringMatching(/^missing \d+$/),
      expect.stringMatching(/^placeholder_error \d+$/),
      expect.stringMatching(/^hu_leak \d+$/),
      expect.stringMatching(/^modified \d+$/),
    ]);
    expect(statusButtons().filter((button) => button.classList.contains("active"))).toEqual([statusButtons()[0]]);
    const all = shown();

    await act(async () => statusButtons()[4].click());
    expect(statusButtons().filter((button) => button.classList.contains("active"))).toEqual([statusButtons()[4]]);
    // Nothing is edited yet: the modified filter shows no row.
    expect(statusButtons()[4].textContent).toBe("modified 0");
    expect(shown()).toBe("Showing: 0");
    expect(all).not.toBe("Showing: 0");
  });
});
