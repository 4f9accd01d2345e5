import { act } from "react";
import { describe, expect, it, vi } from "vitest";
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

describe("TermsGate's actions", () => {
  const byId = (id: string) => dom.container.querySelector<HTMLInputElement>(`[data-testid="${id}"]`)!;

  it("accepts only with consent, hands on the start-offline choice and reads Saving… meanwhile", async () => {
    let finish = () => {};
    const onAccept = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
    drawTranslated(dom, <TermsGate onAccept={onAccept} />, "en");
    expect(byId("terms-accept").disabled).toBe(true);
    act(() => byId("terms-offline").click());
    act(() => byId("terms-consent").click());
    expect(byId("terms-accept").disabled).toBe(false);
    act(() => byId("terms-accept").click());
    expect(onAccept).toHaveBeenCalledWith(true);
    expect(byId("terms-accept").textContent).toBe("Saving…");
    expect(byId("terms-accept").disabled).toBe(true);
    await act(async () => finish());
    expect(byId("terms-accept").textContent).toBe("Accept and start");
  });

  it("shows a quit button only when its host gives a quit action", () => {
    drawTranslated(dom, <TermsGate onAccept={async () => {}} />, "en");
    expect(dom.container.querySelector('[data-testid="terms-quit"]')).toBeNull();
    const onQuit = vi.fn();
    drawTranslated(dom, <TermsGate onAccept={async () => {}} onQuit={onQuit} />, "en");
    act(() => byId("terms-quit").click());
    expect(onQuit).toHaveBeenCalledTimes(1);
  });
});
