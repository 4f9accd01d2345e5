import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { I18nProvider } from "../../i18n/I18nProvider";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import Commander from "./Commander";

// No service answers: every pane shows its failure, which is all these tests need.
beforeEach(() => {
  vi.stubGlobal(
    "fetch",
    vi.fn(async () => new Response(JSON.stringify({ error: "does not answer" }), { status: 500 })),
  );
});
afterEach(() => {
  vi.unstubAllGlobals();
});
const dom = mountedRoot({ clearStorage: true, language: "en" });

describe("the commander's refresh", () => {
  it("a pane's refresh button also asks the frame for the volume list again", async () => {
    const asked = vi.fn();
    window.addEventListener("quendrial:volumes-changed", asked);
    try {
      await act(async () =>
        dom.root.render(
          <I18nProvider>
            <Commander moduleId="varmello" onHome={() => {}} showToast={() => {}} phone={false} popout={false} />
          </I18nProvider>,
        ),
      );
      const refresh = dom.container.querySelector<HTMLButtonElement>(
        "[data-testid=pane-left] [data-testid=fc-refresh]",
      )!;
      expect(asked).not.toHaveBeenCalled();
      await act(async () => refresh.click());
      expect(asked).toHaveBeenCalledTimes(1);
    } finally {
      window.removeEventListener("quendrial:volumes-changed", asked);
    }
  });
});
