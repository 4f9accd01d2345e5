import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { drawTranslated } from "../i18n/in-language.test-support";
import { mountedRoot } from "../helpers/mounted-root.test-support";
import { quietOrb } from "./chat-orb.test-support";
import { ErrorBoundary } from "./ErrorBoundary";

// The sheet's chat script: missing (a page whose service has gone) until `state.missing` is off.
const state = vi.hoisted(() => ({ missing: true }));
vi.mock("../views/overlay/TalkMiniPopover", () => {
  if (state.missing) throw new TypeError("Failed to fetch dynamically imported module");
  return { TalkPopoverBody: () => <div data-testid="talk-popover" /> };
});

describe("the chat orb's quick sheet whose script could not be fetched", () => {
  const dom = mountedRoot({ clearStorage: true, language: "en" });

  it("leaves the page as it was, and shows its chat when opened again once the script arrives", async () => {
    // the failed fetch is logged: as a part left out, or by the page's boundary it reached
    const logged = vi.fn();
    vi.spyOn(console, "warn").mockImplementation(logged);
    vi.spyOn(console, "error").mockImplementation(logged);
    const page = () => (
      <ErrorBoundary scope="app">
        <div data-testid="page-content" />
        {quietOrb()}
      </ErrorBoundary>
    );
    drawTranslated(dom, page());
    const press = (testId: string) =>
      act(() => (dom.container.querySelector(`[data-testid="${testId}"]`) as HTMLButtonElement).click());
    press("chat-orb-open");
    await vi.waitFor(() => expect(logged).toHaveBeenCalled());
    expect(dom.container.querySelector(".error-panel")?.textContent ?? null).toBeNull();
    expect(dom.container.querySelector('[data-testid="page-content"]')).not.toBeNull();
    expect(dom.container.querySelector('[data-testid="chat-orb-sheet"]')).not.toBeNull();

    state.missing = false;
    // the page drawn anew (the orb shown again) opens the sheet with its chat
    drawTranslated(dom, <div />);
    drawTranslated(dom, page());
    press("chat-orb-open");
    await vi.waitFor(() => expect(dom.container.querySelector('[data-testid="talk-popover"]')).not.toBeNull());
  });
});
