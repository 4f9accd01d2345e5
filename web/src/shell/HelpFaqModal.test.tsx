import { act } from "react";
import { describe, expect, it } from "vitest";
import { drawTranslated } from "../i18n/in-language.test-support";
import { mountedRoot } from "../helpers/mounted-root.test-support";
import HelpFaqModal from "./HelpFaqModal";

const dom = mountedRoot({ language: "en" });

const tabs = () => [...dom.container.querySelectorAll<HTMLButtonElement>("[role=tab]")];
const chosen = () => tabs().map((tab) => tab.getAttribute("aria-selected"));

describe("HelpFaqModal", () => {
  it("starts on the questions and switches to the shortcut table and back", () => {
    drawTranslated(dom, <HelpFaqModal onOpenSupport={() => {}} onClose={() => {}} />, "en");
    expect(tabs().map((tab) => tab.textContent)).toEqual([
      expect.stringMatching(/^FAQ \(\d+\)$/),
      expect.stringMatching(/^Keyboard Shortcuts \(\d+\)$/),
    ]);
    expect(chosen()).toEqual(["true", "false"]);
    expect(dom.container.querySelector(".help-keys")).toBeNull();
    act(() => tabs()[1].click());
    expect(chosen()).toEqual(["false", "true"]);
    expect(dom.container.querySelector(".help-keys")).not.toBeNull();
    expect(dom.container.querySelector(".help-faq")).toBeNull();
    act(() => tabs()[0].click());
    expect(chosen()).toEqual(["true", "false"]);
    expect(dom.container.querySelector(".help-keys")).toBeNull();
  });
});
