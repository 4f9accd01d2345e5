import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { renderInLanguage } from "../i18n/in-language.test-support";
import { mountedRoot } from "../helpers/mounted-root.test-support";
import { FrameDialogs, type Dialog, type FrameDialogsProps } from "./FrameDialogs";
import type { AuthStatus } from "./account";

const dom = mountedRoot();

async function show(dialog: Dialog, authStatus: AuthStatus | null) {
  const props = {
    dialog,
    setDialog: vi.fn(),
    commands: [],
    open: vi.fn(),
    openModule: vi.fn(),
    market: {},
    storeEdition: false,
    settingsTab: "general",
    setSettingsTab: vi.fn(),
    theme: "light",
    chooseTheme: vi.fn(),
    authStatus,
    serviceVersion: null,
    applyProfile: vi.fn(),
    workspaces: {},
  } as unknown as FrameDialogsProps;
  await renderInLanguage(dom, "en", <FrameDialogs {...props} />);
  return props;
}

describe("the frame's dialogs", () => {
  it.each([
    [{ authenticated: true }, "Open Ticket (Quendrial ID)"],
    [{ authenticated: false }, "Feedback (GitHub)"],
    [null, "Feedback (GitHub)"],
  ])("help with the sign-in %j offers %s", async (status, label) => {
    await show("help", status);
    await vi.waitFor(() => expect(dom.container.textContent).toContain(label));
  });

  it("help's support button opens the settings on their support tab", async () => {
    const props = await show("help", null);
    const button = await vi.waitFor(() => {
      const found = [...dom.container.querySelectorAll("button")].find((b) => b.textContent === "Need more help?");
      expect(found).toBeDefined();
      return found!;
    });
    act(() => button.click());
    expect(props.setSettingsTab).toHaveBeenCalledWith("support");
    expect(props.setDialog).toHaveBeenCalledWith("settings");
  });

  it("the tour's last step knows the account is connected", async () => {
    await show("wizard", { authenticated: true });
    const next = () =>
      [...dom.container.querySelectorAll("button")].find((b) => /^(Next|Tovább)/.test(b.textContent ?? ""));
    await vi.waitFor(() => expect(dom.container.querySelector(".wizard-auth, [role=dialog]")).not.toBeNull());
    for (let step = 0; step < 20 && next(); step++) act(() => next()!.click());
    expect(dom.container.textContent).toContain("Your Quendrial ID account is connected");
  });

  it("the tour's sign-in opens the vault on its sign-in tab", async () => {
    const props = await show("wizard", { authenticated: false });
    const lastStep = await vi.waitFor(() => {
      const found = [...dom.container.querySelectorAll("button")].find(
        (b) => b.getAttribute("aria-label") === "Step 5",
      );
      expect(found).toBeDefined();
      return found!;
    });
    act(() => lastStep.click());
    act(() =>
      [...dom.container.querySelectorAll("button")].find((b) => b.textContent === "Sign in with Quendrial ID")!.click(),
    );
    expect(props.openModule).toHaveBeenCalledWith("vault", { tab: "quendrial" });
    expect(props.setDialog).toHaveBeenCalledWith(null);
  });
});
