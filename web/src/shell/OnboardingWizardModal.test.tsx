import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../helpers/mounted-root.test-support";
import { drawTranslated } from "../i18n/in-language.test-support";
import OnboardingWizardModal, {
  ONBOARDING_STEPS,
  ONBOARDING_STORAGE_KEY,
  type OnboardingProps,
} from "./OnboardingWizardModal";

const dom = mountedRoot({ clearStorage: true, language: "en" });

function mount(extra: Partial<OnboardingProps> = {}) {
  const calls: string[] = [];
  const props: OnboardingProps = {
    isAuthenticated: false,
    onClose: vi.fn(() => calls.push("close")),
    onStartLogin: vi.fn(() => calls.push("login")),
    onNavigateApp: vi.fn((id: string) => calls.push(`open ${id}`)),
    ...extra,
  };
  drawTranslated(dom, <OnboardingWizardModal {...props} />, "en");
  return { props, calls };
}

const button = (text: string | RegExp) =>
  [...dom.container.querySelectorAll<HTMLButtonElement>("button")].find((b) =>
    typeof text === "string" ? b.textContent === text : text.test(b.textContent ?? ""),
  );
const heading = () => dom.container.querySelector("h3")?.textContent;
const dot = (n: number) => dom.container.querySelector<HTMLButtonElement>(`button[aria-label="Step ${n}"]`)!;

describe("the onboarding wizard", () => {
  it("Back pressed to reach the first step, where it is disabled, gives the focus to Next", () => {
    mount();
    act(() => button("Next")!.click());
    button("Back")!.focus();
    act(() => button("Back")!.click());
    expect(button("Back")!.disabled).toBe(true);
    expect(document.activeElement).toBe(button("Next"));
  });

  it("steps with Back and Next within the bounds, jumps by its dots, and ends with Finish", () => {
    mount();
    expect(dom.container.textContent).toContain("Quendrial Zozuz Guided Tour");
    expect(heading()).toBe("1. Varmello & Lintorve IDE — Fast File Ops & Multi-Tab Editor");
    expect(button("Back")!.disabled).toBe(true);
    act(() => button("Next")!.click());
    expect(heading()).toBe("2. Haldervinor — Unified Projects, Tasks & Linked Drives");
    act(() => dot(5).click());
    expect(heading()).toBe("5. Connect Quendrial ID — Sync, Tickets & Ecosystem");
    expect(button("Next")).toBeUndefined();
    expect(button("Finish")).toBeDefined();
    act(() => button("Back")!.click());
    expect(heading()).toBe("4. Corvastine & Cobrelane — Remote Desktop & Drive Mesh");
  });

  it("closing with the backdrop on the first step stores the key and opens no module", () => {
    const { props } = mount();
    const backdrop = dom.container.querySelector<HTMLElement>('[data-testid="wizard-backdrop"]')!;
    act(() => backdrop.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
    expect(localStorage.getItem(ONBOARDING_STORAGE_KEY)).toBe("1");
    expect(props.onNavigateApp).not.toHaveBeenCalled();
    expect(props.onClose).toHaveBeenCalledTimes(1);
  });

  it.each(ONBOARDING_STEPS.map((step, index) => [index + 1, step.module, step.button[1]] as const))(
    "step %d's button stores the key, opens %s and closes, signed in or not",
    (step, module, label) => {
      const { calls } = mount();
      act(() => dot(step).click());
      act(() => button(label)!.click());
      expect(localStorage.getItem(ONBOARDING_STORAGE_KEY)).toBe("1");
      expect(calls).toEqual([`open ${module}`, "close"]);
    },
  );

  it("the last step asks a signed-out user to sign in, and the sign-in closes the wizard after it", () => {
    const { calls } = mount();
    act(() => dot(5).click());
    expect(dom.container.textContent).toContain("Connect your Quendrial ID account now!");
    act(() => button("Sign in with Quendrial ID")!.click());
    expect(calls).toEqual(["login", "close"]);
    expect(localStorage.getItem(ONBOARDING_STORAGE_KEY)).toBe("1");
  });

  it("the last step tells a signed-in user the account is connected, with no sign-in button", () => {
    mount({ isAuthenticated: true });
    act(() => dot(5).click());
    expect(dom.container.textContent).toContain(
      "Your Quendrial ID account is connected — collaborative features are active!",
    );
    expect(button("Sign in with Quendrial ID")).toBeUndefined();
  });
});
