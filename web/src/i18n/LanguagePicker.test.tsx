import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../helpers/mounted-root.test-support";
import { LanguagePicker } from "./LanguagePicker";
import { renderInLanguage } from "./in-language.test-support";

const dom = mountedRoot();

describe("the language picker's radio groups", () => {
  it.each([
    ["pills", "lang-pill"],
    ["cards", "lang-card"],
  ] as const)("the %s mark the chosen language and hand over the one pressed", async (variant, buttonClass) => {
    const onChange = vi.fn();
    await renderInLanguage(dom, "hu", <LanguagePicker variant={variant} value="en" onChange={onChange} />);
    const radios = [...dom.container.querySelectorAll<HTMLButtonElement>(`button.${buttonClass}[role=radio]`)];
    expect(radios.length).toBeGreaterThan(2);
    const checked = radios.filter((radio) => radio.getAttribute("aria-checked") === "true");
    expect(checked).toHaveLength(1);
    expect(checked[0].classList.contains("active")).toBe(true);
    expect(checked[0].textContent).toMatch(/English/);
    expect(radios.filter((radio) => radio.classList.contains("active"))).toHaveLength(1);

    const german = radios.find((radio) => /Deutsch/.test(radio.textContent ?? ""));
    await act(async () => german?.click());
    expect(onChange).toHaveBeenCalledWith("de");
  });
});

describe("the language picker's list", () => {
  const button = () => dom.container.querySelector<HTMLButtonElement>("[data-testid=language-picker]")!;
  it.each<[string, () => void]>([
    [
      "Escape in its search field",
      () => document.activeElement!.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })),
    ],
    [
      "a language chosen",
      () => dom.container.querySelector<HTMLButtonElement>('.lang-option[data-code="de"]')!.click(),
    ],
  ])("gives the focus back to its button when closed by %s", async (_how, close) => {
    await renderInLanguage(dom, "en", <LanguagePicker value="en" onChange={() => {}} />);
    await act(async () => button().click());
    expect(document.activeElement?.tagName).toBe("INPUT");
    await act(async () => close());
    expect(dom.container.querySelector(".lang-panel")).toBeNull();
    expect(document.activeElement).toBe(button());
  });
});
