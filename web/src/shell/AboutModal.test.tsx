import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { drawTranslated } from "../i18n/in-language.test-support";
import { mountedRoot } from "../helpers/mounted-root.test-support";
import AboutModal from "./AboutModal";
import { IDENTITY_SERVICE_URL, SOURCE_REPOSITORY_URL } from "./build-settings";

const dom = mountedRoot({ language: "en" });

describe("about dialog", () => {
  it("links the support address, the account service and the source repository; the backdrop closes it", () => {
    const close = vi.fn();
    drawTranslated(dom, <AboutModal onClose={close} />);
    const links = [...dom.container.querySelectorAll("a")].map((a) => [a.getAttribute("href"), a.target, a.rel]);
    expect(links).toContainEqual(["mailto:support@quendrial.eu", "_blank", "noopener noreferrer"]);
    expect(links).toContainEqual([IDENTITY_SERVICE_URL, "_blank", "noopener noreferrer"]);
    expect(links).toContainEqual([SOURCE_REPOSITORY_URL, "_blank", "noopener noreferrer"]);
    expect(dom.container.textContent).toContain("Source code");
    // the maker's details read in the page's language too
    expect(dom.container.textContent).toContain("Budapest, Hungary");
    expect(dom.container.textContent).not.toContain("ügyvezető");

    const dialog = dom.container.querySelector('[data-testid="about-modal"]')!;
    act(() => dialog.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
    expect(close).not.toHaveBeenCalled();
    act(() => dialog.parentElement!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
    expect(close).toHaveBeenCalledTimes(1);
  });
});
