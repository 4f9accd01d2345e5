import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { StudioButtons } from "./StudioButtons";

const dom = mountedRoot();

describe("StudioButtons", () => {
  it("draws the actions in order with their marks and runs only the one clicked", () => {
    const save = vi.fn();
    const drop = vi.fn();
    const png = vi.fn();
    act(() =>
      dom.root.render(
        <StudioButtons
          actions={[
            { testId: "png", label: "PNG", onClick: png },
            { testId: "save", label: "Save", onClick: save, primary: true },
            { label: "Delete", onClick: drop, danger: true },
          ]}
        />,
      ),
    );
    const buttons = [...dom.container.querySelectorAll("button")];
    expect(buttons.map((b) => [b.textContent, b.className, b.dataset.testid ?? null, b.disabled])).toEqual([
      ["PNG", "pj-btn", "png", false],
      ["Save", "pj-btn primary", "save", false],
      ["Delete", "pj-btn danger", null, false],
    ]);
    act(() => buttons[1].click());
    expect(save).toHaveBeenCalledTimes(1);
    expect(png).not.toHaveBeenCalled();
    expect(drop).not.toHaveBeenCalled();
  });

  it("turns every button off while disabled, so no click runs", () => {
    const capture = vi.fn();
    act(() =>
      dom.root.render(
        <StudioButtons
          disabled
          actions={[
            { label: "Display", onClick: capture },
            { label: "Region", onClick: capture },
          ]}
        />,
      ),
    );
    const buttons = [...dom.container.querySelectorAll("button")];
    expect(buttons.map((b) => b.disabled)).toEqual([true, true]);
    act(() => buttons.forEach((b) => b.click()));
    expect(capture).not.toHaveBeenCalled();
  });
});
