import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { I18nProvider } from "../i18n/I18nProvider";
import { mountedRoot } from "../helpers/mounted-root.test-support";
import { RefreshButton } from "./RefreshButton";

describe("RefreshButton", () => {
  describe("in Hungarian", () => {
    const dom = mountedRoot({ language: "hu" });
    it("is named for the language and calls its action without submitting the form", () => {
      const onClick = vi.fn();
      const onSubmit = vi.fn((event: { preventDefault: () => void }) => event.preventDefault());
      act(() =>
        dom.root.render(
          <I18nProvider>
            <form onSubmit={onSubmit}>
              <RefreshButton testId="reload" className="pj-btn" onClick={onClick} />
            </form>
          </I18nProvider>,
        ),
      );
      const button = dom.container.querySelector<HTMLButtonElement>("[data-testid=reload]")!;
      expect(button.getAttribute("aria-label")).toBe("Frissítés");
      expect(button.className).toBe("pj-btn");
      act(() => button.click());
      expect(onClick).toHaveBeenCalledTimes(1);
      expect(onSubmit).not.toHaveBeenCalled();
    });
  });

  describe("in English", () => {
    const dom = mountedRoot({ language: "en" });
    it("is named Refresh", () => {
      act(() =>
        dom.root.render(
          <I18nProvider>
            <RefreshButton onClick={() => {}} />
          </I18nProvider>,
        ),
      );
      expect(dom.container.querySelector("button")!.getAttribute("aria-label")).toBe("Refresh");
    });
  });
});
