import { act } from "react";
import { describe, expect, it } from "vitest";
import { mountedRoot } from "../helpers/mounted-root.test-support";
import { LanguageFlag } from "./LanguageFlag";

const dom = mountedRoot();
const drawn = (code: string) => {
  act(() => dom.root.render(<LanguageFlag code={code} />));
  return dom.container.firstElementChild!;
};

describe("LanguageFlag", () => {
  it.each([
    "hu",
    "en",
    "gb",
    "us",
    "es",
    "tr",
    "sk",
    "sr",
    "rs",
    "pl",
    "cz",
    "cs",
    "ua",
    "uk",
    "ja",
    "jp",
    "zh",
    "cn",
    "ko",
    "kr",
    "sv",
    "se",
    "fi",
    "da",
    "dk",
    "no",
    "nb",
    "el",
    "gr",
    "bg",
    "sl",
    "si",
    "pt",
    "ch",
    "pt-BR",
    "zh_TW",
  ])("draws a flag for %s", (code) => {
    const flag = drawn(code);
    expect(flag.tagName.toLowerCase()).toBe("svg");
    expect(flag.querySelectorAll("g > *").length).toBeGreaterThan(0);
  });

  it.each(["ru", "xx", "eo", ""])("shows the globe for %s", (code) => {
    expect(drawn(code).classList.contains("lang-flag-globe")).toBe(true);
  });

  it("draws the three stripes of Hungary from the top at the small size", () => {
    act(() => dom.root.render(<LanguageFlag code="hu" size="sm" />));
    const flag = dom.container.firstElementChild!;
    expect([flag.getAttribute("width"), flag.getAttribute("height")]).toEqual(["18", "13"]);
    expect(
      [...flag.querySelectorAll("g rect")].map((rect) => [rect.getAttribute("y"), rect.getAttribute("fill")]),
    ).toEqual([
      ["0", "#CD2A3E"],
      ["6", "#FFFFFF"],
      ["12", "#436F4D"],
    ]);
  });
});
