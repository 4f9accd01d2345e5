import { act } from "react";
import { describe, expect, it } from "vitest";
import { mountedRoot } from "./mounted-root.test-support";
import { HelpTip } from "./HelpTip";

const dom = mountedRoot();

const button = () => dom.container.querySelector<HTMLButtonElement>(".help-tip-button")!;
const tip = () => dom.container.querySelector<HTMLElement>("[role=tooltip]");

// Somewhere else on the page to press.
const away = () => dom.container.querySelector<HTMLElement>("[data-testid=away]")!;
function show(shortcut?: string) {
  act(() =>
    dom.root.render(
      <>
        <span data-testid="away">elsewhere</span>
        <HelpTip text="Copies the selection" shortcut={shortcut} />
      </>,
    ),
  );
}

describe("the help tip", () => {
  it("a click toggles it at once; Escape and a press outside close it", () => {
    show();
    act(() => button().click());
    expect(tip()).not.toBeNull();
    act(() => button().click());
    expect(tip()).toBeNull();
    act(() => button().click());
    act(() => void window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" })));
    expect(tip()).toBeNull();
    act(() => button().click());
    act(() => void away().dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
    expect(tip()).toBeNull();
  });

  it("shows its shortcut as a key label", () => {
    show("Zozuz");
    act(() => button().click());
    expect(tip()?.querySelector("kbd")?.textContent).toBe("Space");
  });
});
