import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { renderInLanguage } from "../../i18n/in-language.test-support";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { recentErrors, resetConnectionForTest } from "../../shell/connection";
import { stubServiceLinks } from "../../shell/service-stubs.test-support";
import { TalkPopoverBody } from "./TalkMiniPopover";
import { typeText } from "../../helpers/view-events.test-support";

const unhandled = vi.fn();

beforeEach(() => {
  resetConnectionForTest();
  unhandled.mockReset();
  // a listener of our own: a rejection nobody handled is counted here instead of ending the run
  process.on("unhandledRejection", unhandled);
  // the service is down: every request fails before an answer
  stubServiceLinks(async () => {
    throw new TypeError("Failed to fetch");
  });
});
afterEach(() => {
  process.off("unhandledRejection", unhandled);
  vi.unstubAllGlobals();
});
const dom = mountedRoot({ clearStorage: true, language: "en" });

/** Waits until each of `endpoints` has failed, then lets the rejections that followed be seen. */
async function failed(...endpoints: string[]) {
  await vi.waitFor(
    () => {
      const seen = recentErrors().map((entry) => entry.endpoint);
      for (const endpoint of endpoints) expect(seen).toContain(endpoint);
    },
    { timeout: 15_000 },
  );
  await new Promise((resolve) => setTimeout(resolve, 0));
}

describe("the chat popover with the service down", () => {
  it("its loads and a reply that could not be sent fail quietly, and the reply stays in the field", async () => {
    await renderInLanguage(
      dom,
      "en",
      <TalkPopoverBody embeddedMobile initialChannelId="chn_a" onOpenMainChannel={() => {}} />,
    );
    await failed("/api/talk/unread-summary?since_ms=0", "/api/talk/channels/chn_a/messages");
    expect(dom.container.querySelectorAll('[data-testid="talk-popover-message"]')).toHaveLength(0);

    const draft = dom.container.querySelector('[data-testid="talk-popover-draft"]') as HTMLInputElement;
    await typeText(draft, "hello");
    const errorsBefore = recentErrors().length;
    await act(async () => draft.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
    await vi.waitFor(() => expect(recentErrors().length).toBeGreaterThan(errorsBefore), { timeout: 15_000 });
    await failed("/api/talk/channels/chn_a/messages");
    expect(draft.value).toBe("hello");
    expect(unhandled).not.toHaveBeenCalled();
  });
});
