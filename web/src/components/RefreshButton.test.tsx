import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { drawTranslated } from "../i18n/in-language.test-support";
import { mountedRoot } from "../helpers/mounted-root.test-support";
import { RefreshButton } from "./RefreshButton";

describe("RefreshButton", () => {
  describe("in Hungarian", () => {
    const dom = mountedRoot({ language: "hu" });
    it("is named for the language and calls its action without submitting the form", () => {
      const onClick = vi.fn();
      const onSubmit = vi.fn((event: { preventDefault: () => void }) => event.preventDefault());
      drawTranslated(
        dom,
        <form onSubmit={onSubmit}>
          <RefreshButton testId="reload" className="pj-btn" onClick={onClick} />
        </form>,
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
      drawTranslated(dom, <RefreshButton onClick={() => {}} />);
      expect(dom.container.querySelector("button")!.getAttribute("aria-label")).toBe("Refresh");
    });
  });
});
