import { act } from "react";
import { describe, expect, it } from "vitest";
import { drawTranslated } from "../i18n/in-language.test-support";
import { mountedRoot } from "../helpers/mounted-root.test-support";
import { TermsGate } from "./TermsGate";

const dom = mountedRoot({ language: "hu" });

const langButton = (name: string) =>
  [...dom.container.querySelectorAll<HTMLButtonElement>(".terms-langs button")].find(
    (button) => button.textContent === name,
  )!;
const title = () => dom.container.querySelector("#terms-title")!.textContent;

describe("TermsGate", () => {
  it("marks the page's language and switches the texts when the other one is chosen", () => {
    drawTranslated(dom, <TermsGate onAccept={async () => {}} />, "hu");
    expect(title()).toBe("Early Alpha Általános Szerződési Feltételek");
    expect(langButton("Magyar").className).toBe("active");
    expect(langButton("English").className).toBe("");
    act(() => langButton("English").click());
    expect(title()).toBe("Early Alpha Terms of Service");
    expect(langButton("English").className).toBe("active");
    expect(langButton("Magyar").className).toBe("");
  });
});
