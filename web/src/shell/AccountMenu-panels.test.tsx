import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../helpers/mounted-root.test-support";
import { renderInLanguage } from "../i18n/in-language.test-support";
import { AccountMenu } from "./AccountMenu";
import { ErrorBoundary } from "./ErrorBoundary";
import { stubServiceLinks } from "./service-stubs.test-support";

// The menu's panels script: missing (a page whose service has gone) until `state.missing` is off.
const state = vi.hoisted(() => ({ missing: true }));
vi.mock("./AccountPanels", () => {
  if (state.missing) throw new TypeError("Failed to fetch dynamically imported module");
  const none = () => null;
  return {
    SignedOutPanel: () => <div data-testid="signed-out-panel" />,
    NotificationsPanel: none,
    SignedInPanel: none,
    DataLocationCards: none,
    ProfileSwitcher: none,
  };
});

describe("the account menu whose panels script could not be fetched", () => {
  const dom = mountedRoot({ clearStorage: true });

  it("leaves the page as it was, and shows the panel when opened again once the script arrives", async () => {
    stubServiceLinks(async () => new Response("{}"));
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => new Response("{}")),
    );
    // the failed fetch is logged: as a part left out, or by the page's boundary it reached
    const logged = vi.fn();
    vi.spyOn(console, "warn").mockImplementation(logged);
    vi.spyOn(console, "error").mockImplementation(logged);
    await renderInLanguage(
      dom,
      "en",
      <ErrorBoundary scope="app">
        <div data-testid="page-content" />
        <AccountMenu status={{ authenticated: false }} phone={false} onStatus={() => {}} showToast={() => {}} />
      </ErrorBoundary>,
    );
    const menuButton = () => dom.container.querySelector<HTMLElement>('[data-testid="account-button"]')!;
    await act(async () => menuButton().click());
    await vi.waitFor(() => expect(logged).toHaveBeenCalled());
    expect(dom.container.querySelector(".error-panel")?.textContent ?? null).toBeNull();
    expect(dom.container.querySelector('[data-testid="page-content"]')).not.toBeNull();

    state.missing = false;
    await act(async () => menuButton().click()); // closes the menu
    await act(async () => menuButton().click());
    await vi.waitFor(() => expect(dom.container.querySelector('[data-testid="signed-out-panel"]')).not.toBeNull());
    vi.unstubAllGlobals();
  });
});
